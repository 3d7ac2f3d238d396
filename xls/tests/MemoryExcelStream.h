#pragma once
// An Excel::Stream over bytes in memory that ends and seeks as a compound-file stream does: a read
// past the end returns 0xFF and sets the end state, a seek at or past the size (or to a negative
// offset from the start) lands at the size.

#include <cstdint>
#include <string>

#include "xls/ExcelStream.h"

namespace bifftest {

class MemoryExcelStream : public Excel::Stream {
public:
    explicit MemoryExcelStream(std::string bytes) : bytes(std::move(bytes)) {}

    char readByte() override {
        const auto size = static_cast<std::int64_t>(bytes.size());
        if (pos >= size) {
            if (pos == size) pos = size + 1;
            return static_cast<char>(0xFF);
        }
        ++read;
        return bytes[static_cast<std::size_t>(pos++)];
    }
    bool atEnd() const override { return pos > static_cast<std::int64_t>(bytes.size()); }
    void seek(int offset, int origin) override {
        const auto size = static_cast<std::int64_t>(bytes.size());
        std::int64_t target = origin == 0 ? (offset < 0 ? size : offset) : origin == 1 ? pos + offset : size + offset;
        pos = target >= size ? size : target;
    }
    int tell() const override { return atEnd() ? -1 : static_cast<int>(pos); }

    std::uint64_t read = 0;  // bytes delivered so far, re-reads included

private:
    std::string bytes;
    std::int64_t pos = 0;
};

}  // namespace bifftest
