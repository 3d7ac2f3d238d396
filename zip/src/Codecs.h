#pragma once
// The codecs behind the compression methods. Private: the codec libraries' headers stay here.

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include <bzlib.h>
#include <zlib.h>

#include "zip/Compression.h"

// A buffer size the codec libraries can count in their unsigned int fields, and never 0.
inline std::size_t UsableBufferSize(std::size_t requested) {
    return std::clamp<std::size_t>(requested, 1, UINT_MAX);
}

// The codec's own properties, or its defaults when props belong to another codec.
template <typename Props, typename Base>
Props PropsOrDefault(const Base& props) {
    const auto* own = dynamic_cast<const Props*>(&props);
    return own ? *own : Props{};
}

// ---- What the codecs share -------------------------------------------------------------------

// The state of the deflate, bzip2 and LZMA decoders: the input stream, an input and an output
// buffer of bufferSize bytes each, and the totals.
template <typename CharT>
class basic_buffered_decoder : public compression_decoder_interface_basic<CharT> {
public:
    using typename compression_decoder_interface_basic<CharT>::istream_type;

    bool is_ready() const override { return inBuffer != nullptr && outBuffer != nullptr; }
    std::uint64_t total_in() const override { return totalIn; }
    std::uint64_t total_out() const override { return totalOut; }
    CharT* buffer_begin() override { return outBuffer.get(); }
    CharT* buffer_end() override { return outBuffer.get() + produced; }

protected:
    // Attaches the input and makes fresh buffers; nothing read or produced yet.
    void reset(istream_type& in, std::size_t requestedBufferSize) {
        input = &in;
        totalIn = totalOut = 0;
        produced = 0;
        bufferSize = UsableBufferSize(requestedBufferSize);
        inBuffer = std::make_unique<CharT[]>(bufferSize);
        outBuffer = std::make_unique<CharT[]>(bufferSize);
    }

    // Reads up to bufferSize bytes into the input buffer; returns how many arrived.
    std::size_t read_input() {
        input->read(inBuffer.get(), static_cast<std::streamsize>(bufferSize));
        const auto count = static_cast<std::size_t>(input->gcount());
        totalIn += count;
        return count;
    }

    istream_type* input = nullptr;
    std::size_t bufferSize = 0;
    std::size_t produced = 0;  // bytes in the output buffer from the last call
    std::unique_ptr<CharT[]> inBuffer;
    std::unique_ptr<CharT[]> outBuffer;
    std::uint64_t totalIn = 0;
    std::uint64_t totalOut = 0;
};

// The state every encoder has: the output stream, the input buffer the writer fills, and the totals.
template <typename CharT>
class basic_buffered_encoder : public compression_encoder_interface_basic<CharT> {
public:
    using typename compression_encoder_interface_basic<CharT>::ostream_type;

    bool is_ready() const override { return output != nullptr; }
    std::uint64_t total_in() const override { return totalIn; }
    std::uint64_t total_out() const override { return totalOut; }
    CharT* buffer_begin() override { return inBuffer.get(); }
    CharT* buffer_end() override { return inBuffer.get() + bufferSize; }

protected:
    // Attaches the output and makes a fresh input buffer; nothing taken or written yet.
    void reset(ostream_type& out, std::size_t requestedBufferSize) {
        output = &out;
        totalIn = totalOut = 0;
        bufferSize = UsableBufferSize(requestedBufferSize);
        inBuffer = std::make_unique<CharT[]>(bufferSize);
    }

    ostream_type* output = nullptr;
    std::size_t bufferSize = 0;
    std::unique_ptr<CharT[]> inBuffer;
    std::uint64_t totalIn = 0;
    std::uint64_t totalOut = 0;
};

// The deflate and bzip2 decoders: one read-and-decode loop over the library's stream record (zlib's
// z_stream, bzip2's bz_stream), whose buffer fields both libraries name alike.
template <typename CharT, typename Stream>
class basic_stream_record_decoder : public basic_buffered_decoder<CharT> {
public:
    using typename basic_buffered_decoder<CharT>::istream_type;

    std::size_t decode_chunk() override;

protected:
    // What one call of the library came to.
    enum class Step { Continue, End, Failed };

    // Attaches the input and makes fresh buffers and a fresh stream record; the library is then
    // initialised on the record.
    void begin(istream_type& in, std::size_t requestedBufferSize);
    // Calls the library once on the record.
    virtual Step decode_step() = 0;

    Stream stream{};
    bool started = false;  // the library is initialised on the record

private:
    using base = basic_buffered_decoder<CharT>;
    using base::input, base::bufferSize, base::produced, base::inBuffer, base::outBuffer, base::totalOut;

    bool inputExhausted = false;
    std::size_t lastRead = 0;
};

// The deflate and bzip2 encoders: one compress-and-write loop over the library's stream record.
template <typename CharT, typename Stream>
class basic_stream_record_encoder : public basic_buffered_encoder<CharT> {
public:
    using typename basic_buffered_encoder<CharT>::ostream_type;

    void encode_chunk(std::size_t length) override;
    void finish() override {}

protected:
    // What one call of the library came to. Ok: more output follows only when it filled the
    // output buffer; OutputPending: more output follows in any case.
    enum class Step { Ok, OutputPending, Failed };

    // Attaches the output and makes fresh buffers and a fresh stream record; the library is then
    // initialised on the record.
    void begin(ostream_type& out, std::size_t requestedBufferSize);
    // Calls the library once on the record; last asks it to finish the stream.
    virtual Step encode_step(bool last) = 0;

    Stream stream{};
    bool started = false;  // the library is initialised on the record

private:
    using base = basic_buffered_encoder<CharT>;
    using base::output, base::bufferSize, base::inBuffer, base::totalIn, base::totalOut;

    bool ended = false;  // the last chunk was taken
    std::unique_ptr<CharT[]> outBuffer;
};

// ---- Store -----------------------------------------------------------------------------------

// Reads into one buffer, which is also its output.
template <typename CharT>
class basic_store_decoder final : public compression_decoder_interface_basic<CharT> {
public:
    using typename compression_decoder_interface_basic<CharT>::istream_type;

    bool is_ready() const override { return buffer != nullptr; }
    std::uint64_t total_in() const override { return totalIn; }
    std::uint64_t total_out() const override { return totalOut; }
    CharT* buffer_begin() override { return buffer.get(); }
    CharT* buffer_end() override { return buffer.get() + lastRead; }
    void start_with(istream_type& input, const compression_decoder_properties_interface& props) override;
    void start(istream_type& input) override { start_with(input, store_decoder_properties{}); }
    std::size_t decode_chunk() override;

private:
    istream_type* input = nullptr;
    std::size_t bufferSize = 0;
    std::size_t lastRead = 0;
    std::unique_ptr<CharT[]> buffer;
    std::uint64_t totalIn = 0;
    std::uint64_t totalOut = 0;
};

template <typename CharT>
class basic_store_encoder final : public basic_buffered_encoder<CharT> {
public:
    using typename basic_buffered_encoder<CharT>::ostream_type;

    void start_with(ostream_type& output, const compression_encoder_properties_interface& props) override;
    void start(ostream_type& output) override { start_with(output, store_encoder_properties{}); }
    void encode_chunk(std::size_t length) override;
    void finish() override {}

private:
    // The shared state, by name.
    using base = basic_buffered_encoder<CharT>;
    using base::output, base::bufferSize, base::inBuffer, base::totalIn, base::totalOut;
};

// ---- Deflate (raw deflate streams, no zlib header or trailer) --------------------------------

template <typename CharT>
class basic_deflate_decoder final : public basic_stream_record_decoder<CharT, z_stream> {
public:
    using typename basic_stream_record_decoder<CharT, z_stream>::istream_type;

    ~basic_deflate_decoder() override;
    void start_with(istream_type& input, const compression_decoder_properties_interface& props) override;
    void start(istream_type& input) override { start_with(input, deflate_decoder_properties{}); }

private:
    using base = basic_stream_record_decoder<CharT, z_stream>;
    using typename base::Step;
    using base::stream, base::started;

    Step decode_step() override;

    int lastResult = Z_OK;
};

template <typename CharT>
class basic_deflate_encoder final : public basic_stream_record_encoder<CharT, z_stream> {
public:
    using typename basic_stream_record_encoder<CharT, z_stream>::ostream_type;

    ~basic_deflate_encoder() override;
    void start_with(ostream_type& output, const compression_encoder_properties_interface& props) override;
    void start(ostream_type& output) override { start_with(output, deflate_encoder_properties{}); }

private:
    using base = basic_stream_record_encoder<CharT, z_stream>;
    using typename base::Step;
    using base::stream, base::started;

    Step encode_step(bool last) override;
};

// ---- bzip2 -----------------------------------------------------------------------------------

template <typename CharT>
class basic_bzip2_decoder final : public basic_stream_record_decoder<CharT, bz_stream> {
public:
    using typename basic_stream_record_decoder<CharT, bz_stream>::istream_type;

    ~basic_bzip2_decoder() override;
    void start_with(istream_type& input, const compression_decoder_properties_interface& props) override;
    void start(istream_type& input) override { start_with(input, bzip2_decoder_properties{}); }

private:
    using base = basic_stream_record_decoder<CharT, bz_stream>;
    using typename base::Step;
    using base::stream, base::started;

    Step decode_step() override;

    int lastResult = BZ_OK;
};

template <typename CharT>
class basic_bzip2_encoder final : public basic_stream_record_encoder<CharT, bz_stream> {
public:
    using typename basic_stream_record_encoder<CharT, bz_stream>::ostream_type;

    ~basic_bzip2_encoder() override;
    void start_with(ostream_type& output, const compression_encoder_properties_interface& props) override;
    void start(ostream_type& output) override;

private:
    using base = basic_stream_record_encoder<CharT, bz_stream>;
    using typename base::Step;
    using base::stream, base::started;

    Step encode_step(bool last) override;
};

// ---- LZMA (ZIP method 14: a 9-byte header, then a raw LZMA stream) ----------------------------

// The SDK's decoder state, kept opaque so that the SDK's headers (and their True/False macros)
// stay inside the codec's source file.
struct ZipLzmaDecoderState;
struct ZipLzmaEncoderState;

template <typename CharT>
class basic_lzma_decoder final : public basic_buffered_decoder<CharT> {
public:
    using typename basic_buffered_decoder<CharT>::istream_type;

    basic_lzma_decoder();
    ~basic_lzma_decoder() override;
    void start_with(istream_type& input, const compression_decoder_properties_interface& props) override;
    void start(istream_type& input) override { start_with(input, lzma_decoder_properties{}); }
    std::size_t decode_chunk() override;

private:
    // The shared state, by name.
    using base = basic_buffered_decoder<CharT>;
    using base::input, base::bufferSize, base::produced, base::inBuffer, base::outBuffer, base::totalIn, base::totalOut;

    void refill();

    std::unique_ptr<ZipLzmaDecoderState> state;
    bool decoding = false;  // properties accepted and the end not yet reached
    std::size_t inPosition = 0;
    std::size_t inLength = 0;
    bool inputEnded = false;
};

// Runs the SDK's encoder on a worker thread: the SDK pulls its input through a read callback, so
// the caller and the worker take turns on the input buffer. The caller fills the buffer and hands
// it over in encode_chunk; the worker copies it into the SDK's buffer and hands the turn back when
// it wants more. A short chunk is the last; the worker then sees the end and flushes.
template <typename CharT>
class basic_lzma_encoder final : public basic_buffered_encoder<CharT> {
public:
    using typename basic_buffered_encoder<CharT>::ostream_type;

    basic_lzma_encoder();
    ~basic_lzma_encoder() override;
    void start_with(ostream_type& output, const compression_encoder_properties_interface& props) override;
    void start(ostream_type& output) override { start_with(output, lzma_encoder_properties{}); }
    void encode_chunk(std::size_t length) override;
    void finish() override;

    // The SDK's stream callbacks (the worker's side).
    static int read_callback(void* self, void* buffer, std::size_t* size);
    static std::size_t write_callback(void* self, const void* buffer, std::size_t size);

private:
    // The shared state, by name.
    using base = basic_buffered_encoder<CharT>;
    using base::output, base::bufferSize, base::inBuffer, base::totalIn, base::totalOut;

    enum class Turn { Caller, Worker };

    int take_input(void* buffer, std::size_t* size);
    std::size_t write_output(const void* buffer, std::size_t size);
    void run_worker();
    void stop_worker();

    std::unique_ptr<ZipLzmaEncoderState> state;
    bool ended = false;  // the last chunk was handed over (or the worker stopped)

    std::thread worker;
    std::mutex mutex;
    std::condition_variable turnChanged;
    // Guarded by mutex.
    Turn turn = Turn::Caller;
    bool workerAsked = false;  // the worker has asked for input at least once
    bool workerDone = false;
    std::size_t chunkLength = 0;
    std::size_t chunkPosition = 0;
    bool lastChunk = false;
    bool abandoned = false;  // destroyed before finish: no more output
    int encodeResult = 0;
};

using store_decoder = basic_store_decoder<char>;
using store_encoder = basic_store_encoder<char>;
using deflate_decoder = basic_deflate_decoder<char>;
using deflate_encoder = basic_deflate_encoder<char>;
using bzip2_decoder = basic_bzip2_decoder<char>;
using bzip2_encoder = basic_bzip2_encoder<char>;
using lzma_decoder = basic_lzma_decoder<char>;
using lzma_encoder = basic_lzma_encoder<char>;
