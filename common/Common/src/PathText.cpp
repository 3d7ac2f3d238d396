/*
 * Handles paths and messages as plain text, without touching the file system. One half makes text
 * printable by escaping control bytes, also inside Boost error messages. The other cuts a path at
 * its last slash and the name at its last dot, so stem and extension joined give the name back.
 */
#include "Common/PathText.h"

#include <algorithm>

#include <boost/filesystem/exception.hpp>

namespace cmn {

// A line feed becomes \x0A. Bytes from 0x80 up pass unchanged, which keeps UTF-8 text readable.
std::string TextForDisplay(std::string_view text) {
    const auto isControl = [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; };
    if (std::none_of(text.begin(), text.end(), isControl)) return std::string(text);
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() + 16);
    for (const char c : text) {
        if (!isControl(c)) {
            out += c;
            continue;
        }
        const auto byte = static_cast<unsigned char>(c);
        out += "\\x";
        out += Hex[byte >> 4];
        out += Hex[byte & 0x0F];
    }
    return out;
}

std::string ErrorForDisplay(const std::exception& error) {
    const auto* fsError = dynamic_cast<const boost::filesystem::filesystem_error*>(&error);
    if (!fsError) return error.what();
    std::string text = fsError->what();
    for (const boost::filesystem::path* path : {&fsError->path1(), &fsError->path2()}) {
        const std::string raw = "\"" + path->native() + "\"";
        const std::string shown = "\"" + PathForDisplay(*path) + "\"";
        if (raw == shown) continue;
        // The search goes on after the inserted text, so a replacement is not scanned again.
        for (std::size_t at = text.find(raw); at != std::string::npos; at = text.find(raw, at + shown.size()))
            text.replace(at, raw.size(), shown);
    }
    return text;
}

std::string PathFileName(const boost::filesystem::path& path) {
    const std::string& text = path.native();
    const std::size_t slash = text.find_last_of('/');
    return slash == std::string::npos ? text : text.substr(slash + 1);
}

std::string PathExtension(const boost::filesystem::path& path) {
    const std::string name = PathFileName(path);
    if (name == "." || name == "..") return {};
    const std::size_t dot = name.find_last_of('.');
    // The dot stays with the extension: "a.tar.gz" gives ".gz" and the stem "a.tar", while ".rc"
    // is all extension with an empty stem.
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

std::string PathStem(const boost::filesystem::path& path) {
    const std::string name = PathFileName(path);
    if (name == "." || name == "..") return name;
    const std::size_t dot = name.find_last_of('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string PathGenericText(const boost::filesystem::path& path) {
    std::string text = path.native();
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

}  // namespace cmn
