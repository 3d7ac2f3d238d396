#pragma once
// Paths and narrow text. Paths hold bytes here, so narrowing and widening pass them unchanged.
// Extension and stem are taken by our own rules (Boost.Filesystem versions disagree on ".txt").

#include <string>

#include <boost/filesystem/path.hpp>

namespace cmn {

inline std::string PathToNarrow(const boost::filesystem::path& path) { return path.string(); }
inline boost::filesystem::path NarrowToPath(const std::string& text) { return boost::filesystem::path(text); }

// The last element of the path (its file name, extension included).
std::string PathFileName(const boost::filesystem::path& path);
// From the file name's last dot to its end, dot included; empty without a dot and for "." and "..".
std::string PathExtension(const boost::filesystem::path& path);
// The file name up to its last dot; the whole name without a dot and for "." and "..".
std::string PathStem(const boost::filesystem::path& path);
// The path with every backslash turned into a forward slash.
std::string PathGenericText(const boost::filesystem::path& path);

}  // namespace cmn
