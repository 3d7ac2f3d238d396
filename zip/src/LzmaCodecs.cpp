#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "Codecs.h"
#include "Common/ByteCursor.h"

extern "C" {
#include <lzma/LzmaDec.h>
#include <lzma/LzmaEnc.h>
}

namespace {

void* ZipLzmaAlloc(void*, size_t size) { return std::malloc(size); }
void ZipLzmaFree(void*, void* address) { std::free(address); }
ISzAlloc zipLzmaAllocator = {ZipLzmaAlloc, ZipLzmaFree};

// The ZIP LZMA header: 2 version bytes, a u16 properties size, the 5 property bytes.
constexpr std::size_t kZipLzmaHeaderSize = 4 + LZMA_PROPS_SIZE;
// The version bytes written in front of the properties (those of the SDK we build with).
constexpr unsigned char kLzmaSdkMajor = 9;
constexpr unsigned char kLzmaSdkMinor = 22;

// The SDK's stream interfaces pass a pointer to the interface record itself; the record leads a
// struct that also knows its owner.
struct InAdapter {
    ISeqInStream vt;
    void* owner;
};
struct OutAdapter {
    ISeqOutStream vt;
    void* owner;
};

}  // namespace

struct ZipLzmaDecoderState {
    CLzmaDec decoder;
    bool allocated = false;
};

struct ZipLzmaEncoderState {
    CLzmaEncHandle handle = nullptr;
    InAdapter input{};
    OutAdapter output{};
};

// ---- Properties ------------------------------------------------------------------------------

void lzma_encoder_properties::clamp_to_range() {
    CLzmaEncProps props;
    LzmaEncProps_Init(&props);
    props.level = level;
    props.numThreads = multithreaded ? 2 : 1;
    LzmaEncProps_Normalize(&props);
    level = props.level;
    multithreaded = props.numThreads != 1;
}

// ---- Decoder ---------------------------------------------------------------------------------

template <typename CharT>
basic_lzma_decoder<CharT>::basic_lzma_decoder() : state(std::make_unique<ZipLzmaDecoderState>()) {
    LzmaDec_Construct(&state->decoder);
}

template <typename CharT>
basic_lzma_decoder<CharT>::~basic_lzma_decoder() {
    if (state->allocated) LzmaDec_Free(&state->decoder, &zipLzmaAllocator);
}

template <typename CharT>
void basic_lzma_decoder<CharT>::start_with(istream_type& in, const compression_decoder_properties_interface& props) {
    const auto settings = PropsOrDefault<lzma_decoder_properties>(props);
    this->reset(in, settings.bufferSize);
    inPosition = inLength = 0;
    inputEnded = false;
    decoding = false;
    if (state->allocated) {
        LzmaDec_Free(&state->decoder, &zipLzmaAllocator);
        state->allocated = false;
    }

    unsigned char header[kZipLzmaHeaderSize];
    in.read(reinterpret_cast<char*>(header), kZipLzmaHeaderSize);
    totalIn += static_cast<std::uint64_t>(in.gcount());
    if (static_cast<std::size_t>(in.gcount()) != kZipLzmaHeaderSize) return;

    // The declared dictionary is allocated whole, so it is cut to what the entry can use. The
    // property bytes are rewritten because the SDK checks match distances against them.
    unsigned char* properties = header + 4;
    const std::uint32_t limit =
        std::clamp(settings.dictionaryLimit, kMinLzmaDictionary, kMaxLzmaDictionary);
    if (cmn::LoadLE<std::uint32_t>(properties + 1) > limit) cmn::StoreLE(properties + 1, limit);

    if (LzmaDec_Allocate(&state->decoder, properties, LZMA_PROPS_SIZE, &zipLzmaAllocator) != SZ_OK) return;
    state->allocated = true;
    LzmaDec_Init(&state->decoder);
    decoding = true;
}

template <typename CharT>
void basic_lzma_decoder<CharT>::refill() {
    inLength = this->read_input();
    inPosition = 0;
    if (inLength < bufferSize) inputEnded = true;
}

template <typename CharT>
std::size_t basic_lzma_decoder<CharT>::decode_chunk() {
    produced = 0;
    if (!decoding) return 0;
    // The SDK may take a short tail of input into its own buffer and produce nothing, asking for
    // more: keep feeding it until it produces, finishes, fails, or the input is gone.
    for (;;) {
        if (inPosition == inLength && !inputEnded) refill();
        SizeT outSize = bufferSize;
        SizeT inSize = inLength - inPosition;
        ELzmaStatus status = LZMA_STATUS_NOT_SPECIFIED;
        const SRes result = LzmaDec_DecodeToBuf(&state->decoder, reinterpret_cast<Byte*>(outBuffer.get()), &outSize,
                                                reinterpret_cast<const Byte*>(inBuffer.get()) + inPosition, &inSize,
                                                LZMA_FINISH_ANY, &status);
        inPosition += inSize;
        produced = outSize;
        totalOut += outSize;
        if (result != SZ_OK || status == LZMA_STATUS_FINISHED_WITH_MARK) decoding = false;
        if (outSize != 0) return outSize;
        if (!decoding) return 0;
        const bool inputLeft = inPosition < inLength || !inputEnded;
        // No input left, or a call that neither consumed nor produced anything: the data ends.
        if (!inputLeft || (inSize == 0 && inPosition < inLength)) {
            decoding = false;
            return 0;
        }
    }
}

// ---- Encoder ---------------------------------------------------------------------------------

template <typename CharT>
basic_lzma_encoder<CharT>::basic_lzma_encoder() : state(std::make_unique<ZipLzmaEncoderState>()) {}

template <typename CharT>
basic_lzma_encoder<CharT>::~basic_lzma_encoder() {
    // A stream never finished is abandoned: the worker stops without touching the output, which
    // may already be gone.
    if (worker.joinable()) {
        std::lock_guard lock(mutex);
        abandoned = true;
    }
    stop_worker();
    if (state->handle) LzmaEnc_Destroy(state->handle, &zipLzmaAllocator, &zipLzmaAllocator);
}

template <typename CharT>
void basic_lzma_encoder<CharT>::start_with(ostream_type& out, const compression_encoder_properties_interface& props) {
    stop_worker();
    const auto settings = PropsOrDefault<lzma_encoder_properties>(props);
    this->reset(out, kZipCodecBufferSize);
    ended = true;  // until the worker runs, chunks are ignored

    // The SDK's state is made per start (and only when an encoder is started): reading archives
    // never pays for it.
    if (state->handle) LzmaEnc_Destroy(state->handle, &zipLzmaAllocator, &zipLzmaAllocator);
    state->handle = LzmaEnc_Create(&zipLzmaAllocator);
    if (!state->handle) return;
    CLzmaEncProps encProps;
    LzmaEncProps_Init(&encProps);
    encProps.level = settings.level;
    encProps.numThreads = settings.multithreaded ? 2 : 1;
    if (LzmaEnc_SetProps(state->handle, &encProps) != SZ_OK) return;
    unsigned char header[kZipLzmaHeaderSize] = {kLzmaSdkMajor, kLzmaSdkMinor, LZMA_PROPS_SIZE, 0};
    SizeT propsSize = LZMA_PROPS_SIZE;
    if (LzmaEnc_WriteProperties(state->handle, header + 4, &propsSize) != SZ_OK) return;
    out.write(reinterpret_cast<const char*>(header), kZipLzmaHeaderSize);
    totalOut += kZipLzmaHeaderSize;

    state->input.vt.Read = [](void* p, void* buffer, size_t* size) -> SRes {
        return read_callback(static_cast<InAdapter*>(p)->owner, buffer, size);
    };
    state->input.owner = this;
    state->output.vt.Write = [](void* p, const void* buffer, size_t size) -> size_t {
        return write_callback(static_cast<OutAdapter*>(p)->owner, buffer, size);
    };
    state->output.owner = this;

    {
        std::lock_guard lock(mutex);
        turn = Turn::Caller;
        workerAsked = workerDone = false;
        chunkLength = chunkPosition = 0;
        lastChunk = false;
        encodeResult = SZ_OK;
    }
    worker = std::thread(&basic_lzma_encoder::run_worker, this);
    std::unique_lock lock(mutex);
    turnChanged.wait(lock, [this] { return workerAsked || workerDone; });
    ended = workerDone;
}

template <typename CharT>
void basic_lzma_encoder<CharT>::run_worker() {
    const SRes result = LzmaEnc_Encode(state->handle, &state->output.vt, &state->input.vt, nullptr,
                                       &zipLzmaAllocator, &zipLzmaAllocator);
    std::lock_guard lock(mutex);
    encodeResult = result;
    workerDone = true;
    turn = Turn::Caller;
    turnChanged.notify_all();
}

template <typename CharT>
int basic_lzma_encoder<CharT>::read_callback(void* self, void* buffer, std::size_t* size) {
    return static_cast<basic_lzma_encoder*>(self)->take_input(buffer, size);
}

template <typename CharT>
std::size_t basic_lzma_encoder<CharT>::write_callback(void* self, const void* buffer, std::size_t size) {
    return static_cast<basic_lzma_encoder*>(self)->write_output(buffer, size);
}

template <typename CharT>
int basic_lzma_encoder<CharT>::take_input(void* buffer, std::size_t* size) {
    std::unique_lock lock(mutex);
    for (;;) {
        if (turn == Turn::Worker) {
            if (abandoned) return SZ_ERROR_READ;
            if (chunkPosition < chunkLength) {
                const std::size_t n = std::min(*size, chunkLength - chunkPosition);
                std::memcpy(buffer, inBuffer.get() + chunkPosition, n);
                chunkPosition += n;
                *size = n;
                return SZ_OK;
            }
            if (lastChunk) {
                *size = 0;  // the end of the input
                return SZ_OK;
            }
            // This chunk is used up: give the turn back and wait for the next.
            turn = Turn::Caller;
        }
        workerAsked = true;
        turnChanged.notify_all();
        turnChanged.wait(lock, [this] { return turn == Turn::Worker; });
    }
}

template <typename CharT>
std::size_t basic_lzma_encoder<CharT>::write_output(const void* buffer, std::size_t size) {
    if (abandoned) return 0;
    output->write(static_cast<const CharT*>(buffer), static_cast<std::streamsize>(size));
    if (!output->good()) return 0;  // the SDK then stops with a write error
    totalOut += size;
    return size;
}

template <typename CharT>
void basic_lzma_encoder<CharT>::encode_chunk(std::size_t length) {
    if (ended || !worker.joinable()) return;
    length = std::min(length, bufferSize);
    std::unique_lock lock(mutex);
    if (workerDone) {
        ended = true;
        return;
    }
    chunkLength = length;
    chunkPosition = 0;
    lastChunk = length < bufferSize;
    turn = Turn::Worker;
    turnChanged.notify_all();
    turnChanged.wait(lock, [this] { return turn == Turn::Caller || workerDone; });
    totalIn += length;
    if (lastChunk || workerDone) ended = true;
}

template <typename CharT>
void basic_lzma_encoder<CharT>::finish() {
    stop_worker();
}

template <typename CharT>
void basic_lzma_encoder<CharT>::stop_worker() {
    if (!worker.joinable()) return;
    {
        // A caller that never sent a short chunk still ends the stream cleanly.
        std::lock_guard lock(mutex);
        if (!workerDone) {
            chunkLength = chunkPosition = 0;
            lastChunk = true;
            turn = Turn::Worker;
            turnChanged.notify_all();
        }
    }
    worker.join();
    ended = true;
}

template class basic_lzma_decoder<char>;
template class basic_lzma_encoder<char>;
