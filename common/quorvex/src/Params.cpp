/*
 * Turns JSON text into a Params: LoadParams reads the whole file into a string, ParseParams parses
 * that string in place, and FillParams copies the recognised keys over. Read, syntax and type
 * errors leave as std::runtime_error. An absent key leaves its field as it was and a null clears
 * it, so an optional field can tell "not set" from an explicit value. Unknown keys are ignored.
 */
#include "Params.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <stdexcept>

#include <boost/algorithm/string/split.hpp>

#include "Common/PathText.h"

namespace {

// The first member with this exact key (a repeated key does not override it).
const rapidjson::Value* FindMember(const rapidjson::Value& object, const char* key) {
    const auto it = object.FindMember(key);
    return it == object.MemberEnd() ? nullptr : &it->value;
}

// String values count up to their first NUL.
std::string StringValue(const rapidjson::Value& value, const char* key) {
    if (!value.IsString()) throw std::runtime_error(std::string("params.json: \"") + key + "\" must be a string");
    return std::string(value.GetString());
}

std::vector<std::string> SplitMasks(const std::string& text) {
    // Runs of ";" count as one separator; an empty piece survives only at either end.
    std::vector<std::string> masks;
    // "*.pdf;;*.docx" gives two masks, ";*.pdf" gives "" and "*.pdf", and an empty text gives one
    // empty mask.
    boost::algorithm::split(masks, text, [](char c) { return c == ';'; }, boost::algorithm::token_compress_on);
    return masks;
}

}  // namespace

bool JsonToBool(const rapidjson::Value& value) {
    if (value.IsNull()) return false;
    // Holds only for whole numbers that fit a 32-bit int; 2147483648 and 1.0 fall through to the
    // final throw.
    if (value.IsInt()) return value.GetInt() != 0;
    if (value.IsBool()) return value.GetBool();
    if (value.IsString()) {
        const std::string text = value.GetString();
        if (text == "true") return true;
        if (text == "false") return false;
        throw std::runtime_error("Unexpected string value (" + text + ") for bool type");
    }
    throw std::runtime_error("Unexpected type for bool value");
}

void FillParams(const rapidjson::Value& root, Params& params) {
    if (!root.IsObject()) throw std::runtime_error("params.json: the root value must be an object");
    if (const auto* v = FindMember(root, "InputPath")) params.InputPath = v->IsNull() ? std::string() : StringValue(*v, "InputPath");
    if (const auto* v = FindMember(root, "OutputDir")) {
        if (v->IsNull())
            params.OutputDir.reset();
        else
            params.OutputDir = StringValue(*v, "OutputDir");
    }
    if (const auto* v = FindMember(root, "SaveResultTxt")) {
        if (v->IsNull())
            params.SaveResultTxt.reset();
        else
            params.SaveResultTxt = JsonToBool(*v);
    }
    if (const auto* v = FindMember(root, "FileMasks")) {
        if (v->IsNull()) {
            params.FileMasks.reset();
        } else {
            // Built aside and moved in at the end, so a bad element throws with the old masks
            // still in place. A number, bool or object adds nothing and leaves a present but empty
            // list.
            std::vector<std::string> masks;
            if (v->IsArray()) {
                for (const auto& element : v->GetArray())
                    masks.push_back(element.IsNull() ? std::string() : StringValue(element, "FileMasks"));
            } else if (v->IsString()) {
                masks = SplitMasks(v->GetString());
            }
            params.FileMasks = std::move(masks);
        }
    }
    if (const auto* v = FindMember(root, "ReplaceSpaces")) {
        if (v->IsNull())
            params.ReplaceSpaces.reset();
        else
            params.ReplaceSpaces = JsonToBool(*v);
    }
}

Params ParseParams(std::string& text) {
    rapidjson::Document document;
    // In-place parsing overwrites text, and the document's strings point into it, so text must
    // outlive the document. FillParams copies the strings out, which keeps the returned Params
    // independent of both.
    document.ParseInsitu(text.data());
    if (document.HasParseError())
        throw std::runtime_error("Invalid json -- err: " + std::to_string(static_cast<int>(document.GetParseError())) +
                                 " offs: " + std::to_string(document.GetErrorOffset()));
    Params params;
    FillParams(document, params);
    return params;
}

Params LoadParams(const boost::filesystem::path& path) {
    // One message serves a failed open, a path that is no regular file, and a read error.
    const std::string missing = cmn::PathForDisplay(path) + " does not exists";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd == -1) throw std::runtime_error(missing);
    struct stat st {};
    // Opening a directory for reading succeeds, so the type must be checked. Asking the open
    // descriptor, not the path, means the file checked is the file read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw std::runtime_error(missing);
    }
    std::string text;
    char chunk[65536];
    for (;;) {
        const ssize_t r = ::read(fd, chunk, sizeof chunk);
        // A signal that arrives before any data is not a failure; the same read is tried again.
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            ::close(fd);
            throw std::runtime_error(missing);
        }
        // Zero bytes means end of file. Short reads are simply appended, so the chunk size sets no
        // limit on the file.
        if (r == 0) break;
        text.append(chunk, static_cast<std::size_t>(r));
    }
    ::close(fd);
    return ParseParams(text);
}
