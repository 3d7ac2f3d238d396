#pragma once
// Builds the streams of binary Word and PowerPoint documents inside compound files, and runs a reader
// over such a file held in memory.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "Common/ByteCursor.h"
#include "TestSupport/CompoundFileWriter.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/MemoryStream.h"

namespace officetest {

// A compound file whose root storage holds one stream.
inline ts::CompoundFileImage CompoundFileWith(const std::u16string& name, std::string data,
                                              ts::CompoundFileOptions options = {}) {
    ts::CompoundFileWriter writer(options);
    writer.AddStream(name, std::move(data));
    return writer.Build();
}

inline std::string LE32(std::uint32_t value) {
    std::string bytes(4, '\0');
    cmn::StoreLE(bytes.data(), value);
    return bytes;
}

// A "WordDocument" stream: the 32-byte header with the text's offsets, then the text.
inline std::string WordStream(const std::string& textBytes) {
    const auto begin = std::uint32_t{32};
    return std::string(24, '\0') + LE32(begin) + LE32(begin + static_cast<std::uint32_t>(textBytes.size())) +
           textBytes;
}

// A record of the presentation stream; `length` overrides the body's true length.
inline std::string Record(std::uint16_t type, const std::string& body, std::int64_t length = -1,
                          std::uint16_t verInstance = 0) {
    std::string header(8, '\0');
    cmn::StoreLE(header.data(), verInstance);
    cmn::StoreLE(header.data() + 2, type);
    cmn::StoreLE(header.data() + 4, static_cast<std::uint32_t>(length < 0 ? body.size() : length));
    return header + body;
}

inline std::string Utf16(const std::u16string& text) {
    std::string bytes;
    for (const char16_t unit : text) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    return bytes;
}

// Record types the walk knows.
enum : std::uint16_t {
    Document = 1000,      // a container
    DocumentAtom = 1001,  // skipped
    TextChars = 4000,     // UTF-16 text
    TextBytes = 4008,     // 8-bit text
};

// Containers nested `levels` deep around `inner`.
inline std::string Nested(int levels, std::string inner) {
    for (int i = 0; i < levels; ++i) inner = Record(Document, inner);
    return inner;
}

// How often piece occurs in text.
inline std::size_t CountOf(const std::string& text, const std::string& piece) {
    std::size_t n = 0;
    for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
}

struct ReaderRun {
    std::string text;
    std::string log;
};

// Runs one reader over the bytes as a file named doc.bin, starting from `text`.
template <typename Reader>
ReaderRun RunReader(const std::string& bytes, std::string text = {}) {
    ts::LogCapture log;
    Reader reader(std::make_shared<ts::MemoryFile>("doc.bin", bytes));
    reader.getTextContent(text);
    return {text, log.Text()};
}

}  // namespace officetest
