// The PowerPoint record walk over the fuzzer's bytes taken as the presentation stream itself, without
// a compound file around them: every input reaches the walk.

#include <algorithm>
#include <cstdint>
#include <exception>
#include <string>

#include "FuzzSupport.h"
#include "PptContentProvider.h"
#include "xls/ExcelStream.h"

namespace {

// Bytes read one at a time as a compound-file stream reads them: a filler byte past the end, after
// which atEnd() is true, and seeks clamped to the end.
class BytesRecordStream : public Excel::Stream {
public:
    BytesRecordStream(const std::uint8_t* data, int size) : data(data), size(size) {}

    char readByte() override {
        if (pos >= size) {
            pos = size + 1;
            return static_cast<char>(0xFF);
        }
        return static_cast<char>(data[pos++]);
    }
    bool atEnd() const override { return pos > size; }
    void seek(int offset, int origin) override {
        const std::int64_t base = origin == 0 ? 0 : origin == 1 ? std::min(pos, size) : size;
        const std::int64_t target = base + offset;
        pos = target < 0 || target >= size ? size : static_cast<int>(target);
    }
    int tell() const override { return atEnd() ? -1 : pos; }

private:
    const std::uint8_t* data;
    int size;
    int pos = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > fuzz::MaxInput) return 0;
    BytesRecordStream stream(data, static_cast<int>(size));
    std::string text;
    try {
        cntpvdr::impl::ExtractPptText(stream, static_cast<std::uint32_t>(size), text);
    } catch (const std::exception&) {
        // The walk's own errors are expected outcomes.
    }
    return 0;
}
