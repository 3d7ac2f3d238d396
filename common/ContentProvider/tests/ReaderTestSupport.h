#pragma once
// Helpers of the reader tests: their fixtures and running one reader or a registry chain on a file.

#include <memory>
#include <string>

#include <boost/filesystem.hpp>

#include "Common/File.h"
#include "ContentProvider/IContentProvider.h"
#include "TestSupport/TestSupport.h"

namespace readertest {

namespace fs = boost::filesystem;
using namespace ts;

inline fs::path ReaderFixture(const std::string& relative) {
    return FixturePath("common/ContentProvider/tests/fixtures/" + relative);
}

// Runs one provider on a fresh file holding bytes, starting from text.
template <typename Provider>
std::string RunProvider(const TempDir& dir, const std::string& name, const std::string& bytes, std::string text = {}) {
    Provider provider(std::make_shared<cmn::FSFile>(dir.Put(name, bytes)));
    provider.getTextContent(text);
    return text;
}

// Runs a registry factory's chain on the file and returns its text.
template <typename Factory>
std::string ChainText(Factory factory, const fs::path& file) {
    std::string text;
    factory(std::make_shared<cmn::FSFile>(file))->getTextContent(text);
    return text;
}

}  // namespace readertest
