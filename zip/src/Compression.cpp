/*
 * Ties ZIP method ids to the codecs that handle them and limits encoder settings to accepted
 * ranges. A caller passes an id to the factory at the end, which compares it with the static codes
 * and builds the matching method object. That object's constructor creates an idle encoder and
 * decoder pair, whose stream buffers are allocated only when a codec is started.
 */
#include "zip/Compression.h"

#include <algorithm>

#include "Codecs.h"

// Out-of-range levels move to the nearest bound, so -1, which zlib itself reads as its default
// level, becomes 0, no compression.
void deflate_encoder_properties::clamp_to_range() { level = std::clamp(level, 0, 9); }

void bzip2_encoder_properties::clamp_to_range() {
    blockSize = std::clamp(blockSize, 1, 9);
    workFactor = std::clamp(workFactor, 0, 4);
}

// ---- Store -----------------------------------------------------------------------------------

StoreMethod::StoreMethod() {
    encoder = std::make_shared<store_encoder>();
    decoder = std::make_shared<store_decoder>();
}

const ZipMethodCodes& StoreMethod::Codes() {
    // Built once on first use and never destroyed before program exit, so the returned reference
    // can be kept.
    static const ZipMethodCodes codes{0, 10};
    return codes;
}

// ---- Deflate ---------------------------------------------------------------------------------

DeflateMethod::DeflateMethod() {
    encoder = std::make_shared<deflate_encoder>();
    decoder = std::make_shared<deflate_decoder>();
}

const ZipMethodCodes& DeflateMethod::Codes() {
    static const ZipMethodCodes codes{8, 20};
    return codes;
}

// ---- bzip2 -----------------------------------------------------------------------------------

Bzip2Method::Bzip2Method() {
    encoder = std::make_shared<bzip2_encoder>();
    decoder = std::make_shared<bzip2_decoder>();
}

const ZipMethodCodes& Bzip2Method::Codes() {
    static const ZipMethodCodes codes{12, 46};
    return codes;
}

// ---- LZMA ------------------------------------------------------------------------------------

LzmaMethod::LzmaMethod() {
    // Cheap even for LZMA: the SDK encoder and its worker thread are created in start_with, not
    // here.
    encoder = std::make_shared<lzma_encoder>();
    decoder = std::make_shared<lzma_decoder>();
}

const ZipMethodCodes& LzmaMethod::Codes() {
    static const ZipMethodCodes codes{14, 63};
    return codes;
}

// Each call returns a new object with its own codecs, so stream state is not shared between
// results. An unmatched id, such as 99, gives null, which callers must check.
std::shared_ptr<ICompressionMethod> MakeCompressionMethod(std::uint16_t methodId) {
    if (methodId == StoreMethod::Codes().methodId) return std::make_shared<StoreMethod>();
    if (methodId == DeflateMethod::Codes().methodId) return std::make_shared<DeflateMethod>();
    if (methodId == Bzip2Method::Codes().methodId) return std::make_shared<Bzip2Method>();
    if (methodId == LzmaMethod::Codes().methodId) return std::make_shared<LzmaMethod>();
    return nullptr;
}
