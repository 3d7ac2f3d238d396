#pragma once

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "Common/Stream.h"

namespace cmn {

// Reads the stream (its first maxSize bytes when maxSize is not 0) into out, chunk by chunk.
void StreamToBin(IStream& stream, std::vector<std::uint8_t>& out, std::uint64_t maxSize, std::uint64_t chunkSize);

// Writes size bytes as the whole content of the file at path.
void BinToFile(const char* data, std::size_t size, const boost::filesystem::path& path);

// The process's private memory in bytes: its anonymous memory, resident or swapped out (RssAnon +
// VmSwap); 0 when it cannot be read.
std::uint64_t GetPrivateMemoryUsage();

namespace detail {
inline void AppendPiece(std::string& out, const char* text) { out += text ? text : ""; }
inline void AppendPiece(std::string& out, const std::string& text) { out += text; }
inline void AppendPiece(std::string& out, std::string_view text) { out += text; }
template <typename N, typename = std::enable_if_t<std::is_integral_v<N>>>
void AppendPiece(std::string& out, N number) {
    out += std::to_string(number);
}
}  // namespace detail

// Builds a runtime_error from text and number pieces. Narrow text passes through as bytes.
template <typename... Pieces>
std::runtime_error MakeRuntimeError(const Pieces&... pieces) {
    std::string text;
    (detail::AppendPiece(text, pieces), ...);
    return std::runtime_error(text);
}

}  // namespace cmn
