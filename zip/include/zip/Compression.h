#pragma once
// Compression methods of the ZIP library: the method table, the codec interface through which the
// entry streams drive a codec, and the properties of each codec. The codecs themselves (over zlib,
// bzip2 and the LZMA SDK) are private to the library.

#include <cstddef>
#include <cstdint>
#include <istream>
#include <memory>
#include <ostream>

// Identity of a ZIP compression method: its id in the headers and the version needed to extract it.
struct ZipMethodCodes {
    std::uint16_t methodId;
    std::uint16_t versionNeeded;
};

// ---- Properties ------------------------------------------------------------------------------

// Codec settings. Never deleted through the base: each method owns its properties by value.
class compression_properties_interface {
public:
    virtual void clamp_to_range() = 0;

protected:
    ~compression_properties_interface() = default;
};

class compression_encoder_properties_interface : public compression_properties_interface {
protected:
    ~compression_encoder_properties_interface() = default;
};

class compression_decoder_properties_interface : public compression_properties_interface {
protected:
    ~compression_decoder_properties_interface() = default;
};

inline constexpr std::size_t kZipCodecBufferSize = 0x8000;

struct store_encoder_properties final : compression_encoder_properties_interface {
    std::size_t bufferSize = kZipCodecBufferSize;
    void clamp_to_range() override {}
};

struct store_decoder_properties final : compression_decoder_properties_interface {
    std::size_t bufferSize = kZipCodecBufferSize;
    void clamp_to_range() override {}
};

struct deflate_encoder_properties final : compression_encoder_properties_interface {
    std::size_t bufferSize = kZipCodecBufferSize;
    int level = 6;
    void clamp_to_range() override;
};

struct deflate_decoder_properties final : compression_decoder_properties_interface {
    std::size_t bufferSize = kZipCodecBufferSize;
    void clamp_to_range() override {}
};

struct bzip2_encoder_properties final : compression_encoder_properties_interface {
    std::size_t bufferSize = kZipCodecBufferSize;
    int blockSize = 6;
    int workFactor = 30;
    void clamp_to_range() override;
};

struct bzip2_decoder_properties final : compression_decoder_properties_interface {
    std::size_t bufferSize = kZipCodecBufferSize;
    void clamp_to_range() override {}
};

struct lzma_encoder_properties final : compression_encoder_properties_interface {
    bool multithreaded = true;
    int level = 5;
    void clamp_to_range() override;
};

// The dictionary an LZMA stream declares is a claim of the file: a hostile entry can ask for 4 GiB.
// No entry needs a dictionary larger than its own output, and none of the documents we read needs more
// than four times the 64 MiB that 7-Zip picks at its highest level.
inline constexpr std::uint32_t kMaxLzmaDictionary = 256u << 20;
// The LZMA SDK's own smallest dictionary.
inline constexpr std::uint32_t kMinLzmaDictionary = 1u << 12;

struct lzma_decoder_properties final : compression_decoder_properties_interface {
    std::size_t bufferSize = kZipCodecBufferSize;
    // The largest dictionary the decoder allocates; a larger declared one is cut down to this (the
    // opener sets it to the entry's uncompressed size).
    std::uint32_t dictionaryLimit = kMaxLzmaDictionary;
    void clamp_to_range() override {}
};

// ---- Codec interface -------------------------------------------------------------------------

template <typename CharT>
class compression_interface_basic {
public:
    using char_type = CharT;
    virtual ~compression_interface_basic() = default;
    // Decoder: both buffers allocated. Encoder: an output stream is attached.
    virtual bool is_ready() const = 0;
    // Decoder: bytes read from the input stream. Encoder: bytes taken from the input buffer.
    virtual std::uint64_t total_in() const = 0;
    // Decoder: bytes produced. Encoder: compressed bytes written.
    virtual std::uint64_t total_out() const = 0;
    // Decoder: its output buffer. Encoder: its input buffer, which the writer fills.
    virtual char_type* buffer_begin() = 0;
    // Decoder: output buffer + bytes of the last call. Encoder: input buffer + its size.
    virtual char_type* buffer_end() = 0;
};

template <typename CharT>
class compression_decoder_interface_basic : public compression_interface_basic<CharT> {
public:
    using istream_type = std::basic_istream<CharT>;
    // Properties of another codec's type are ignored in favour of the defaults.
    virtual void start_with(istream_type& input, const compression_decoder_properties_interface& props) = 0;
    virtual void start(istream_type& input) = 0;
    // Decodes the next piece into the output buffer; returns its length, 0 at the end of the data
    // (which also covers every error).
    virtual std::size_t decode_chunk() = 0;
};

template <typename CharT>
class compression_encoder_interface_basic : public compression_interface_basic<CharT> {
public:
    using ostream_type = std::basic_ostream<CharT>;
    virtual void start_with(ostream_type& output, const compression_encoder_properties_interface& props) = 0;
    virtual void start(ostream_type& output) = 0;
    // Compresses the first length bytes of the input buffer; a length below the buffer's size marks
    // the last chunk.
    virtual void encode_chunk(std::size_t length) = 0;
    virtual void finish() = 0;
};

using compression_decoder_interface = compression_decoder_interface_basic<char>;
using compression_encoder_interface = compression_encoder_interface_basic<char>;

// ---- Methods ---------------------------------------------------------------------------------

// One ZIP compression method: an encoder and a decoder (neither started) and their properties.
// Always made by std::make_shared of the concrete class, never deleted through this base.
class ICompressionMethod {
public:
    virtual compression_encoder_properties_interface& NormalizedEncoderProps() = 0;
    virtual compression_decoder_properties_interface& NormalizedDecoderProps() = 0;
    virtual const ZipMethodCodes& MethodCodes() const = 0;

    const std::shared_ptr<compression_encoder_interface>& Encoder() const { return encoder; }
    const std::shared_ptr<compression_decoder_interface>& Decoder() const { return decoder; }

protected:
    ~ICompressionMethod() = default;

    std::shared_ptr<compression_encoder_interface> encoder;
    std::shared_ptr<compression_decoder_interface> decoder;
};

// A method's own properties, handed out normalised.
template <typename EncoderProps, typename DecoderProps>
class CompressionMethodWithProps : public ICompressionMethod {
public:
    compression_encoder_properties_interface& NormalizedEncoderProps() override {
        encoderProps.clamp_to_range();
        return encoderProps;
    }
    compression_decoder_properties_interface& NormalizedDecoderProps() override {
        decoderProps.clamp_to_range();
        return decoderProps;
    }

    EncoderProps encoderProps;
    DecoderProps decoderProps;

protected:
    ~CompressionMethodWithProps() = default;
};

class StoreMethod final : public CompressionMethodWithProps<store_encoder_properties, store_decoder_properties> {
public:
    StoreMethod();
    static const ZipMethodCodes& Codes();
    const ZipMethodCodes& MethodCodes() const override { return Codes(); }
};

class DeflateMethod final : public CompressionMethodWithProps<deflate_encoder_properties, deflate_decoder_properties> {
public:
    DeflateMethod();
    static const ZipMethodCodes& Codes();
    const ZipMethodCodes& MethodCodes() const override { return Codes(); }
};

class Bzip2Method final : public CompressionMethodWithProps<bzip2_encoder_properties, bzip2_decoder_properties> {
public:
    Bzip2Method();
    static const ZipMethodCodes& Codes();
    const ZipMethodCodes& MethodCodes() const override { return Codes(); }
};

class LzmaMethod final : public CompressionMethodWithProps<lzma_encoder_properties, lzma_decoder_properties> {
public:
    LzmaMethod();
    static const ZipMethodCodes& Codes();
    const ZipMethodCodes& MethodCodes() const override { return Codes(); }
};

// The method with that id (store 0, deflate 8, bzip2 12, LZMA 14), or an empty pointer.
std::shared_ptr<ICompressionMethod> MakeCompressionMethod(std::uint16_t methodId);
