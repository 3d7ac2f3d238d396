#include "Common/PathText.h"

#include <algorithm>

namespace cmn {

std::string PathFileName(const boost::filesystem::path& path) {
    const std::string& text = path.native();
    const std::size_t slash = text.find_last_of('/');
    return slash == std::string::npos ? text : text.substr(slash + 1);
}

std::string PathExtension(const boost::filesystem::path& path) {
    const std::string name = PathFileName(path);
    if (name == "." || name == "..") return {};
    const std::size_t dot = name.find_last_of('.');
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
