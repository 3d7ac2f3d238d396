/*
 * Checks the ZIP compression methods by running their encoders and decoders in memory, with
 * strings holding the compressed bytes. A method object made from a numeric id carries the
 * settings and gives out an encoder and a decoder, which are started on a stream and then driven
 * chunk by chunk. DecodeAll is the shared reading path: it starts a decoder, gathers chunks until
 * an empty one arrives, and returns the data with figures on how it was split. Tests build on it
 * with round trips, tiny buffers, and streams that are cut, corrupt or declare too much memory.
 * Many sizes are chosen around the 0x8000-byte buffer.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include <sys/resource.h>
#include <string>

#include <zlib.h>

#include "ZipTestSupport.h"
#include "zip/Compression.h"

using namespace ziptest;

namespace {

// The call figures let a test check how output was split as well as what it was. The empty call
// that ends the stream is not counted.
struct Decoded {
    std::string data;
    std::size_t calls = 0;
    std::size_t largestCall = 0;
};

// Runs a decoder to its end over the given compressed bytes.
Decoded DecodeAll(compression_decoder_interface& decoder, const std::string& compressed,
                  const compression_decoder_properties_interface* props = nullptr) {
    // This stream ends with the function, so a decoder has to be started again before it can
    // decode anything more.
    std::istringstream in(compressed);
    if (props)
        decoder.start_with(in, *props);
    else
        decoder.start(in);
    Decoded out;
    for (;;) {
        // Zero is the end signal for damaged input too, so a caller learns of a bad stream only by
        // comparing the data it got.
        const std::size_t n = decoder.decode_chunk();
        if (n == 0) break;
        EXPECT_EQ(decoder.buffer_end() - decoder.buffer_begin(), static_cast<std::ptrdiff_t>(n));
        out.data.append(decoder.buffer_begin(), n);
        ++out.calls;
        out.largestCall = std::max(out.largestCall, n);
    }
    // The end stays the end.
    EXPECT_EQ(decoder.decode_chunk(), 0u);
    return out;
}

// Makes a new method for each call, so no state from an earlier stream can influence the result.
std::string Decode(std::uint16_t methodId, const std::string& compressed) {
    auto method = MakeCompressionMethod(methodId);
    return DecodeAll(*method->Decoder(), compressed).data;
}

// Negative window bits give bare deflate data without the zlib header and trailer, which is the
// form a ZIP entry holds. With Z_FULL_FLUSH the output ends on a byte boundary and has no final
// block, so a test can append a block of its own.
std::string RawDeflate(const std::string& data, int flush) {
    z_stream s{};
    deflateInit2(&s, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // The single deflate call below must fit all its output here. The extra 64 bytes leave room
    // for the marker a flush adds.
    std::string out(deflateBound(&s, data.size()) + 64, '\0');
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    s.avail_in = static_cast<uInt>(data.size());
    s.next_out = reinterpret_cast<Bytef*>(out.data());
    s.avail_out = static_cast<uInt>(out.size());
    deflate(&s, flush);
    out.resize(out.size() - s.avail_out);
    deflateEnd(&s);
    return out;
}

}  // namespace

TEST(ZipMethods, KnownIdsMakeTheirMethodAndOthersNone) {
    const struct {
        std::uint16_t id;
        std::uint16_t versionNeeded;
    } known[] = {{0, 10}, {8, 20}, {12, 46}, {14, 63}};
    for (const auto& k : known) {
        auto method = MakeCompressionMethod(k.id);
        ASSERT_NE(method, nullptr) << k.id;
        EXPECT_EQ(method->MethodCodes().methodId, k.id);
        EXPECT_EQ(method->MethodCodes().versionNeeded, k.versionNeeded);
        EXPECT_NE(method->Encoder(), nullptr);
        EXPECT_NE(method->Decoder(), nullptr);
        // Creating a method does not start its coders; they become ready only once given a stream.
        EXPECT_FALSE(method->Encoder()->is_ready());
        EXPECT_FALSE(method->Decoder()->is_ready());
    }
    // An unsupported id gives null rather than a fallback method, so callers must check the
    // result.
    for (std::uint16_t id : {1, 9, 93, 98, 99, 0xFFFF}) EXPECT_EQ(MakeCompressionMethod(id), nullptr) << id;
}

TEST(ZipMethods, PropertiesClampToTheirRanges) {
    deflate_encoder_properties deflate;
    deflate.level = -3;
    deflate.clamp_to_range();
    EXPECT_EQ(deflate.level, 0);
    deflate.level = 12;
    deflate.clamp_to_range();
    EXPECT_EQ(deflate.level, 9);

    bzip2_encoder_properties bzip2;
    bzip2.blockSize = 0;
    bzip2.clamp_to_range();
    EXPECT_EQ(bzip2.blockSize, 1);
    EXPECT_EQ(bzip2.workFactor, 4);

    lzma_encoder_properties lzma;
    lzma.clamp_to_range();
    EXPECT_EQ(lzma.level, 5);
    EXPECT_TRUE(lzma.multithreaded);
    // Unlike the deflate level, which moves to the nearest bound (-3 to 0, 12 to 9), an LZMA level
    // of -1 becomes the default 5.
    lzma.level = -1;
    lzma.multithreaded = false;
    lzma.clamp_to_range();
    EXPECT_EQ(lzma.level, 5);
    EXPECT_FALSE(lzma.multithreaded);

    Bzip2Method method;
    // The returned properties are ignored on purpose: the check below reads the method's own field
    // after normalizing.
    method.NormalizedEncoderProps();
    EXPECT_EQ(method.encoderProps.workFactor, 4);
}

// Every encoder round-trips through its decoder, across the buffer boundaries that matter.
TEST(ZipCodecs, EveryEncoderRoundTripsThroughItsDecoder) {
    const std::string inputs[] = {
        "",
        "x",
        SampleText(0x8000),               // exactly one buffer: the last chunk is empty
        SampleText(0x8000 * 3 + 17),      // several buffers and a tail
        NoiseBytes(150000),               // incompressible: output larger than a buffer per call
        SampleText(400000) + NoiseBytes(70000),
    };
    for (std::uint16_t id : {0, 8, 12, 14}) {
        for (const auto& input : inputs) {
            auto encoding = MakeCompressionMethod(id);
            const std::string compressed = Encode(*encoding, input);
            // An encoder still reports ready after its stream is finished, and its totals stay
            // readable. For LZMA, total_out must include the header bytes as well.
            EXPECT_TRUE(encoding->Encoder()->is_ready());
            EXPECT_EQ(encoding->Encoder()->total_in(), input.size()) << id;
            EXPECT_EQ(encoding->Encoder()->total_out(), compressed.size()) << id;

            auto decoding = MakeCompressionMethod(id);
            const Decoded decoded = DecodeAll(*decoding->Decoder(), compressed);
            // Comparing inside EXPECT_TRUE keeps a failure from printing hundreds of kilobytes;
            // the message names the method and size instead.
            EXPECT_TRUE(decoded.data == input) << "method " << id << ", size " << input.size();
            EXPECT_LE(decoded.largestCall, 0x8000u);
            EXPECT_EQ(decoding->Decoder()->total_out(), input.size());
        }
    }
}

TEST(ZipCodecs, EncodersIgnoreChunksAfterTheLastOne) {
    for (std::uint16_t id : {8, 12, 14}) {
        auto method = MakeCompressionMethod(id);
        std::ostringstream out;
        auto encoder = method->Encoder();
        encoder->start(out);
        std::memcpy(encoder->buffer_begin(), "abc", 3);
        // Three bytes are fewer than a full 0x8000 buffer, which marks this chunk as the last. The
        // later encode_chunk and finish calls must therefore add nothing.
        encoder->encode_chunk(3);
        const std::string first = out.str();
        encoder->encode_chunk(3);
        encoder->finish();
        EXPECT_EQ(out.str(), first) << id;
        EXPECT_EQ(Decode(id, first), "abc") << id;
    }
}

TEST(ZipCodecs, LzmaEncoderWritesTheZipHeaderAndRunsEitherThreadSetting) {
    const std::string input = SampleText(200000);
    for (bool multithreaded : {true, false}) {
        for (int level : {0, 5, 9}) {
            LzmaMethod method;
            method.encoderProps.multithreaded = multithreaded;
            method.encoderProps.level = level;
            const std::string compressed = Encode(method, input);
            ASSERT_GE(compressed.size(), 9u);
            // The explicit length 4 is needed because the literal contains a zero byte, where a
            // plain C string would stop. Five property bytes follow these four, which gives the
            // minimum of 9 checked above.
            EXPECT_EQ(compressed.substr(0, 4), std::string("\x09\x16\x05\x00", 4));
            EXPECT_EQ(Decode(14, compressed), input);
        }
    }
}

TEST(ZipCodecs, LzmaEncoderFinishesAStreamWhoseLastChunkWasFull) {
    LzmaMethod method;
    std::ostringstream out;
    auto encoder = method.Encoder();
    encoder->start(out);
    const std::string input = SampleText(0x8000 * 2);
    for (int i = 0; i < 2; ++i) {
        std::memcpy(encoder->buffer_begin(), input.data() + i * 0x8000, 0x8000);
        // A full chunk says that more may follow, so after two of them the encoder still has an
        // open stream.
        encoder->encode_chunk(0x8000);
    }
    encoder->finish();  // no short chunk was sent: the end is sent for the caller
    EXPECT_EQ(Decode(14, out.str()), input);

    // An encoder destroyed in the middle of a stream does not hang, and writes nothing more.
    std::ostringstream sink;
    std::size_t written = 0;
    {
        LzmaMethod abandoned;
        abandoned.Encoder()->start(sink);
        abandoned.Encoder()->encode_chunk(0x8000);
        // Measured while the encoder is still alive. The sink is declared outside the block, so
        // anything the destructor wrote would show up in the comparison after it.
        written = sink.str().size();
    }
    EXPECT_EQ(sink.str().size(), written);
}

TEST(ZipCodecs, DecodersSurviveTinyInputBuffers) {
    // Input arriving in awkward pieces must not end any stream early; for LZMA this is the case of
    // a short tail that the SDK takes in without producing anything.
    const std::string input = SampleText(90000) + NoiseBytes(5000);
    for (std::uint16_t id : {8, 12, 14}) {
        auto encoding = MakeCompressionMethod(id);
        const std::string compressed = Encode(*encoding, input);
        // Sizes 1 to 7 are smaller than the nine-byte LZMA header, so even the header does not fit
        // in one buffer.
        for (std::size_t size : {1, 2, 3, 5, 7, 13, 21, 4099}) {
            auto method = MakeCompressionMethod(id);
            deflate_decoder_properties deflateProps;
            bzip2_decoder_properties bzip2Props;
            lzma_decoder_properties lzmaProps;
            // All three property objects get the same size, so only the pointer below depends on
            // the method.
            deflateProps.bufferSize = bzip2Props.bufferSize = lzmaProps.bufferSize = size;
            const compression_decoder_properties_interface* props = &deflateProps;
            if (id == 12) props = &bzip2Props;
            if (id == 14) props = &lzmaProps;
            const Decoded decoded = DecodeAll(*method->Decoder(), compressed, props);
            EXPECT_TRUE(decoded.data == input) << "method " << id << ", buffer " << size;
        }
    }
}

TEST(ZipCodecs, DeflateCutOffGivesWhatCouldBeDecoded) {
    const std::string input = SampleText(300000);
    DeflateMethod method;
    const std::string compressed = Encode(method, input);
    // Missing input is treated as an early end: what was decoded before the cut is kept, and it
    // must be an exact prefix of the original.
    const std::string decoded = Decode(8, compressed.substr(0, compressed.size() / 2));
    EXPECT_FALSE(decoded.empty());
    EXPECT_LT(decoded.size(), input.size());
    EXPECT_EQ(decoded, input.substr(0, decoded.size()));
}

TEST(ZipCodecs, DeflateCorruptBlockDropsTheFailingCallsOutput) {
    // Good blocks, then a block of the reserved type 3: the call that meets it loses its output.
    const std::string input = SampleText(100000);
    // The low three bits of 0x07 are the final flag 1 and the block type 3.
    const std::string compressed = RawDeflate(input, Z_FULL_FLUSH) + std::string("\x07\x00\x00", 3);
    const std::string decoded = Decode(8, compressed);
    // 100000 bytes are three full calls of 32768, or 98304, plus 1696. The fourth call decodes
    // those 1696 bytes, then meets the bad block and returns nothing.
    EXPECT_EQ(decoded.size(), 3u * 0x8000);
    EXPECT_EQ(decoded, input.substr(0, decoded.size()));
}

TEST(ZipCodecs, Bzip2FirstCallReadsSeveralInputChunks) {
    const std::string input = NoiseBytes(200000) + SampleText(300000);
    Bzip2Method encoding;
    // Block size 9 means 900000 bytes, so all 500000 input bytes share one block. The decoder
    // needs that whole block before it can output anything, which forces several reads in the
    // first call.
    encoding.encoderProps.blockSize = 9;
    const std::string compressed = Encode(encoding, input);
    ASSERT_GT(compressed.size(), 0x8000u * 2);

    Bzip2Method decoding;
    std::istringstream in(compressed);
    decoding.Decoder()->start(in);
    ASSERT_GT(decoding.Decoder()->decode_chunk(), 0u);
    EXPECT_GT(decoding.Decoder()->total_in(), 0x8000u);
    // Restarts the same decoder in mid-stream; nothing left over from the first stream may leak
    // into the second.
    EXPECT_EQ(DecodeAll(*decoding.Decoder(), compressed).data, input);
}

TEST(ZipCodecs, LzmaBadHeaderYieldsNoData) {
    LzmaMethod encoding;
    const std::string good = Encode(encoding, SampleText(1000));
    std::string badProperties = good;
    // The byte packs (pb * 5 + lp) * 9 + lc, whose largest valid value is (4 * 5 + 4) * 9 + 8 =
    // 224, so 225 is the first invalid one.
    badProperties[4] = static_cast<char>(225);  // lc/lp/pb beyond the format
    EXPECT_EQ(Decode(14, badProperties), "");
    // Eight bytes are one short of the full header.
    EXPECT_EQ(Decode(14, good.substr(0, 8)), "");
    EXPECT_EQ(Decode(14, ""), "");
    EXPECT_EQ(Decode(14, good), SampleText(1000));
}

TEST(ZipCodecs, LzmaHugeDeclaredDictionaryIsCutDown) {
    // A stream that declares a 4 GiB dictionary still decodes: only what the entry can use is
    // allocated, and the distances stay within it.
    const std::string input = SampleText(300000);
    LzmaMethod encoding;
    std::string compressed = Encode(encoding, input);
    // Bytes 5 to 8 hold the dictionary size in little-endian order, after the four fixed bytes and
    // the lc/lp/pb byte.
    for (int i = 5; i < 9; ++i) compressed[i] = static_cast<char>(0xFF);
    LzmaMethod decoding;
    // No match can reach back further than the data already produced, so a dictionary as large as
    // the entry is enough.
    decoding.decoderProps.dictionaryLimit = static_cast<std::uint32_t>(input.size());
    EXPECT_TRUE(DecodeAll(*decoding.Decoder(), compressed, &decoding.NormalizedDecoderProps()).data == input);
    // The default limit applies when none is given.
    EXPECT_TRUE(Decode(14, compressed) == input);

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // With an address space too small for the declared dictionary, decoding still succeeds.
    const auto decodeInSmallAddressSpace = [&] {
        const rlimit limit{2ul << 30, 2ul << 30};
        // The limit covers the whole process and the hard limit is lowered too, so this must run
        // only in the death test's child, which reports its result through the exit code.
        setrlimit(RLIMIT_AS, &limit);
        const bool whole = DecodeAll(*decoding.Decoder(), compressed, &decoding.NormalizedDecoderProps()).data == input;
        std::exit(whole ? 0 : 1);
    };
    // This style starts the test program afresh for the child instead of continuing from a bare
    // fork, which matters when other threads may exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(decodeInSmallAddressSpace(), ::testing::ExitedWithCode(0), "");
#endif
}

TEST(ZipCodecs, StoreDecoderHandsOutItsInputInBufferSizedPieces) {
    const std::string input = NoiseBytes(0x8000 * 2 + 5);
    StoreMethod method;
    const Decoded decoded = DecodeAll(*method.Decoder(), input);
    EXPECT_EQ(decoded.data, input);
    // 65541 bytes come out as 32768, 32768 and 5.
    EXPECT_EQ(decoded.calls, 3u);
}
