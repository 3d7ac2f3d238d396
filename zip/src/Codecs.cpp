/*
 * Packs and unpacks stored, deflate and bzip2 data one buffer at a time. The deflate and bzip2
 * classes supply only set-up, clean-up and a single library call (decode_step or encode_step); the
 * two shared loops handle the buffers around that call for both libraries. A decoder pulls from
 * its input stream on demand and returns 0 from decode_chunk at the end of the data, while an
 * encoder is handed blocks by its caller. Starting comes first, and after a failed library
 * initialisation the chunk calls do nothing.
 */
#include "Codecs.h"

#include <algorithm>

namespace {

// Reads up to count bytes; returns how many arrived.
template <typename CharT>
std::size_t ReadSome(std::basic_istream<CharT>& input, CharT* buffer, std::size_t count) {
    // A short read sets the stream's eof and fail bits, but gcount still counts the bytes that
    // came, so the last partial block is kept; the read after it yields 0.
    input.read(buffer, static_cast<std::streamsize>(count));
    return static_cast<std::size_t>(input.gcount());
}

}  // namespace

// ---- The deflate and bzip2 loops ---------------------------------------------------------------

template <typename CharT, typename Stream>
void basic_stream_record_decoder<CharT, Stream>::begin(istream_type& in, std::size_t requestedBufferSize) {
    this->reset(in, requestedBufferSize);
    lastRead = 0;
    inputExhausted = false;
    // Null allocator fields make both libraries use their default allocators. Clearing also
    // forgets the previous library state, so a started record must be ended before begin runs.
    stream = Stream{};
    // Non-zero free output space makes the first call read input.
    stream.avail_out = 0xFFFFFFFFu;
}

// Returns 0 only at the end, since the stream buffer above takes 0 as end of data; a step that
// consumes input without output therefore loops again. Output space left over means the codec used
// up its input, while a full buffer means it may hold more and is called again without reading.
// With 32768-byte buffers and 40000 stored bytes, the reads bring 32768 and then 7232, which marks
// the input exhausted.
template <typename CharT, typename Stream>
std::size_t basic_stream_record_decoder<CharT, Stream>::decode_chunk() {
    // The library's own pointer and count types for its buffer fields.
    using Bytes = decltype(stream.next_out);
    using Count = decltype(stream.avail_out);
    if (!started) return 0;
    for (;;) {
        if (stream.avail_out != 0) {
            // The codec stopped for want of input (or this is the first call).
            if (inputExhausted) return 0;
            lastRead = this->read_input();
            // The short block is still decoded below. If the input is an exact multiple of the
            // buffer, one further read brings 0 bytes and the loop ends on its next turn.
            if (lastRead < bufferSize) inputExhausted = true;
            stream.next_in = reinterpret_cast<Bytes>(inBuffer.get());
            stream.avail_in = static_cast<Count>(lastRead);
        }
        stream.next_out = reinterpret_cast<Bytes>(outBuffer.get());
        stream.avail_out = static_cast<Count>(bufferSize);
        const Step step = decode_step();
        if (step == Step::Failed) {
            // A codec error ends the data; this call's output is dropped.
            produced = 0;
            inputExhausted = true;
            // Together with the flag above, free space sends later calls to the early return; a
            // value of 0 would skip that check and run the failed codec again.
            stream.avail_out = 1;
            return 0;
        }
        produced = bufferSize - stream.avail_out;
        totalOut += produced;
        // Input behind the codec's end mark is ignored.
        if (step == Step::End) inputExhausted = true;
        if (produced != 0) return produced;
    }
}

template <typename CharT, typename Stream>
void basic_stream_record_encoder<CharT, Stream>::begin(ostream_type& out, std::size_t requestedBufferSize) {
    this->reset(out, requestedBufferSize);
    ended = false;
    outBuffer = std::make_unique<CharT[]>(bufferSize);
    stream = Stream{};
}

// A block shorter than the buffer finishes the data, so callers must fill the buffer for all
// blocks but the last. With a 32768-byte buffer, 70000 bytes go in as 32768, 32768 and 4464; 65536
// bytes need a third call with length 0. Calls after the last block are ignored.
template <typename CharT, typename Stream>
void basic_stream_record_encoder<CharT, Stream>::encode_chunk(std::size_t length) {
    // The library's own pointer and count types for its buffer fields.
    using Bytes = decltype(stream.next_out);
    using Count = decltype(stream.avail_out);
    if (!started || ended) return;
    length = std::min(length, bufferSize);
    const bool last = length < bufferSize;
    // Set once, outside the loop: the library advances both fields itself as it consumes the block
    // over several rounds.
    stream.next_in = reinterpret_cast<Bytes>(inBuffer.get());
    stream.avail_in = static_cast<Count>(length);
    Step step = Step::Ok;
    do {
        stream.next_out = reinterpret_cast<Bytes>(outBuffer.get());
        stream.avail_out = static_cast<Count>(bufferSize);
        step = encode_step(last);
        if (step == Step::Failed) break;
        const std::size_t have = bufferSize - stream.avail_out;
        output->write(outBuffer.get(), static_cast<std::streamsize>(have));
        totalOut += have;
    } while (stream.avail_out == 0 || step == Step::OutputPending);
    totalIn += length;
    ended = last;
}

// ---- Store -----------------------------------------------------------------------------------

template <typename CharT>
void basic_store_decoder<CharT>::start_with(istream_type& in, const compression_decoder_properties_interface& props) {
    input = &in;
    bufferSize = UsableBufferSize(PropsOrDefault<store_decoder_properties>(props).bufferSize);
    buffer = std::make_unique<CharT[]>(bufferSize);
    lastRead = 0;
    totalIn = totalOut = 0;
}

// Stored data has no end mark, so it ends where the input stream ends; that stream must be bounded
// to the entry.
template <typename CharT>
std::size_t basic_store_decoder<CharT>::decode_chunk() {
    if (!input || !buffer) return 0;
    lastRead = ReadSome(*input, buffer.get(), bufferSize);
    totalIn += lastRead;
    totalOut += lastRead;
    return lastRead;
}

template <typename CharT>
void basic_store_encoder<CharT>::start_with(ostream_type& out, const compression_encoder_properties_interface& props) {
    this->reset(out, PropsOrDefault<store_encoder_properties>(props).bufferSize);
}

// Unlike the codec loop, a short block ends nothing here, and length 0 writes nothing.
template <typename CharT>
void basic_store_encoder<CharT>::encode_chunk(std::size_t length) {
    if (!output) return;
    length = std::min(length, bufferSize);
    output->write(inBuffer.get(), static_cast<std::streamsize>(length));
    totalIn += length;
    totalOut += length;
}

// ---- Deflate ---------------------------------------------------------------------------------

template <typename CharT>
basic_deflate_decoder<CharT>::~basic_deflate_decoder() {
    if (started) inflateEnd(&stream);
}

template <typename CharT>
void basic_deflate_decoder<CharT>::start_with(istream_type& in, const compression_decoder_properties_interface& props) {
    // Must precede begin, which clears the record and would leak the old state.
    if (started) inflateEnd(&stream);
    this->begin(in, PropsOrDefault<deflate_decoder_properties>(props).bufferSize);
    // Negative window bits select raw deflate, the form ZIP stores: no zlib header and no trailing
    // checksum for inflate to verify.
    lastResult = inflateInit2(&stream, -MAX_WBITS);
    // A failed initialisation leaves nothing to end; every call then reports the end of the data.
    started = lastResult == Z_OK;
}

template <typename CharT>
auto basic_deflate_decoder<CharT>::decode_step() -> Step {
    lastResult = inflate(&stream, Z_NO_FLUSH);
    if (lastResult == Z_STREAM_END) return Step::End;
    // Z_BUF_ERROR only says that no progress was possible.
    if (lastResult < 0 && lastResult != Z_BUF_ERROR) return Step::Failed;
    return Step::Continue;
}

template <typename CharT>
basic_deflate_encoder<CharT>::~basic_deflate_encoder() {
    if (started) deflateEnd(&stream);
}

template <typename CharT>
void basic_deflate_encoder<CharT>::start_with(ostream_type& out, const compression_encoder_properties_interface& props) {
    if (started) deflateEnd(&stream);
    auto own = PropsOrDefault<deflate_encoder_properties>(props);
    this->begin(out, own.bufferSize);
    // A level outside zlib's range fails here, and encode_chunk then writes nothing.
    started = deflateInit2(&stream, own.level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK;
}

// Z_BUF_ERROR must not count as failure: when output exactly fills the buffer, the loop calls once
// more and deflate may have nothing left to do.
template <typename CharT>
auto basic_deflate_encoder<CharT>::encode_step(bool last) -> Step {
    return deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH) == Z_STREAM_ERROR ? Step::Failed : Step::Ok;
}

// ---- bzip2 -----------------------------------------------------------------------------------

template <typename CharT>
basic_bzip2_decoder<CharT>::~basic_bzip2_decoder() {
    if (started) BZ2_bzDecompressEnd(&stream);
}

template <typename CharT>
void basic_bzip2_decoder<CharT>::start_with(istream_type& in, const compression_decoder_properties_interface& props) {
    if (started) BZ2_bzDecompressEnd(&stream);
    this->begin(in, PropsOrDefault<bzip2_decoder_properties>(props).bufferSize);
    lastResult = BZ2_bzDecompressInit(&stream, 0, 0);
    started = lastResult == BZ_OK;
}

// Lack of input is reported as BZ_OK, so unlike inflate no negative code needs an exception.
template <typename CharT>
auto basic_bzip2_decoder<CharT>::decode_step() -> Step {
    lastResult = BZ2_bzDecompress(&stream);
    if (lastResult == BZ_STREAM_END) return Step::End;
    if (lastResult < 0) return Step::Failed;
    return Step::Continue;
}

template <typename CharT>
basic_bzip2_encoder<CharT>::~basic_bzip2_encoder() {
    if (started) BZ2_bzCompressEnd(&stream);
}

template <typename CharT>
void basic_bzip2_encoder<CharT>::start(ostream_type& out) {
    start_with(out, bzip2_encoder_properties{});
}

template <typename CharT>
void basic_bzip2_encoder<CharT>::start_with(ostream_type& out, const compression_encoder_properties_interface& props) {
    if (started) BZ2_bzCompressEnd(&stream);
    auto own = PropsOrDefault<bzip2_encoder_properties>(props);
    this->begin(out, own.bufferSize);
    // The block size counts units of 100,000 bytes, from 1 to 9; other values fail and leave the
    // encoder unstarted.
    started = BZ2_bzCompressInit(&stream, own.blockSize, 0, own.workFactor) == BZ_OK;
}

template <typename CharT>
auto basic_bzip2_encoder<CharT>::encode_step(bool last) -> Step {
    const int result = BZ2_bzCompress(&stream, last ? BZ_FINISH : BZ_RUN);
    if (result < 0) return Step::Failed;
    // BZ_FINISH_OK: more compressed output is pending.
    return result == BZ_FINISH_OK ? Step::OutputPending : Step::Ok;
}

// The member templates are defined in this source file, so other sources can link only against the
// types instantiated here; a new character type or codec record needs its own lines.
template class basic_stream_record_decoder<char, z_stream>;
template class basic_stream_record_decoder<char, bz_stream>;
template class basic_stream_record_encoder<char, z_stream>;
template class basic_stream_record_encoder<char, bz_stream>;
template class basic_store_decoder<char>;
template class basic_store_encoder<char>;
template class basic_deflate_decoder<char>;
template class basic_deflate_encoder<char>;
template class basic_bzip2_decoder<char>;
template class basic_bzip2_encoder<char>;
