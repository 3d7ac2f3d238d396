#pragma once

#include <optional>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>
#include <rapidjson/document.h>

// The run settings, from the command line or "params.json".
struct Params {
    std::string InputPath;
    std::optional<std::string> OutputDir;
    std::optional<bool> SaveResultTxt;
    std::optional<std::vector<std::string>> FileMasks;
    std::optional<bool> ReplaceSpaces;
};

Params LoadParams(const boost::filesystem::path& path);
Params ParseParams(std::string& text);  // parses in place
void FillParams(const rapidjson::Value& root, Params& params);
bool JsonToBool(const rapidjson::Value& value);
