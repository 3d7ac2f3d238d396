// The ZIP entry walk over an in-memory archive, reading every entry's decoded data.

#include <algorithm>
#include <exception>
#include <memory>

#include "FuzzSupport.h"
#include "zip/ZipWalk.h"

namespace {

// Decoding is what is fuzzed, not the decoders' throughput: an entry stops after this much output,
// and the walk after this much in all, so a small bomb costs milliseconds.
constexpr std::uint64_t MaxEntryOutput = 1 << 20;
constexpr std::uint64_t MaxWalkOutput = 4 << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > fuzz::MaxInput) return 0;
    std::uint64_t total = 0;
    try {
        cmn::ForEachZipEntry(std::make_shared<ts::MemoryStream>(ts::Bytes(data, data + size)),
                             [&](const std::string&, std::uint64_t, cmn::ZipEntryStreamGetter openStream) {
                                 // A failed entry is an expected outcome; the walk goes on to the next one.
                                 try {
                                     std::istream& in = openStream();
                                     char buffer[16384];
                                     std::uint64_t entry = 0;
                                     while (entry < MaxEntryOutput && total < MaxWalkOutput) {
                                         in.read(buffer, sizeof buffer);
                                         const auto got = static_cast<std::uint64_t>(std::max<std::streamsize>(in.gcount(), 0));
                                         if (got == 0) break;
                                         entry += got;
                                         total += got;
                                     }
                                 } catch (const std::exception&) {
                                 }
                             });
    } catch (const std::exception&) {
        // Our own errors are expected outcomes; a crash, a hang, a leak or a sanitizer report is a finding.
    }
    return 0;
}
