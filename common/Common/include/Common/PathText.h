#pragma once
// Paths and narrow text. Paths hold bytes here, so narrowing and widening pass them unchanged.
// Extension and stem are taken by our own rules (Boost.Filesystem versions disagree on ".txt").

#include <exception>
#include <string>
#include <string_view>

#include <boost/filesystem/path.hpp>

namespace cmn {

inline std::string PathToNarrow(const boost::filesystem::path& path) { return path.string(); }
// Text for a log or console line: every byte below 0x20 and 0x7F becomes \xNN (two upper-case hex
// digits), so a file name holding a line feed cannot split a line or forge one. Other bytes pass.
std::string TextForDisplay(std::string_view text);
// The path narrowed for a message. Use it wherever a path goes into a log line, a console line or an
// error text; files are still opened and named with the raw bytes.
inline std::string PathForDisplay(const boost::filesystem::path& path) { return TextForDisplay(path.native()); }
// An exception's text for a line: Boost's filesystem errors quote their paths raw, so those paths
// are shown as PathForDisplay shows them; every other text is returned as it is.
std::string ErrorForDisplay(const std::exception& error);
inline boost::filesystem::path NarrowToPath(const std::string& text) { return boost::filesystem::path(text); }

// The last element of the path (its file name, extension included).
std::string PathFileName(const boost::filesystem::path& path);
// From the file name's last dot to its end, dot included; empty without a dot and for "." and "..".
std::string PathExtension(const boost::filesystem::path& path);
// The file name up to its last dot; the whole name without a dot and for "." and "..".
std::string PathStem(const boost::filesystem::path& path);
// A-Z as a-z, every other byte as it is: extensions and part names compare so, whatever the locale.
inline char FoldAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
inline std::string AsciiLower(std::string text) {
    for (char& c : text) c = FoldAscii(c);
    return text;
}
// The path with every backslash turned into a forward slash.
std::string PathGenericText(const boost::filesystem::path& path);

}  // namespace cmn
