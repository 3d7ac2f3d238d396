#pragma once
// Helpers of the reader tests: their fixtures and running one reader or a registry chain on a file.

#include <cstdint>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include "Common/File.h"
#include "ContentProvider/IContentProvider.h"
#include "ReaderSupport.h"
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

// A reader's text cap at every byte of a text: read(text, cap) appends to `start` what a reader gives
// under that cap. Below the whole text's size each read keeps the text cut at its cap (never inside a
// UTF-8 sequence) and stops with the budget's error; at the size it reads everything.
template <typename Read>
void ExpectCutAtEveryCap(const std::string& start, Read read) {
    std::string whole = start;
    read(whole, ~std::uint64_t{0});
    ASSERT_GT(whole.size(), start.size());
    const std::uint64_t size = whole.size() - start.size();
    for (std::uint64_t cap = 0; cap <= size; ++cap) {
        SCOPED_TRACE(cap);
        std::string text = start;
        std::string error;
        try {
            read(text, cap);
        } catch (const cntpvdr::impl::BudgetStop& e) {
            error = e.what();
        }
        std::string expected = whole;
        cntpvdr::impl::CutUtf8(expected, start.size() + cap);
        EXPECT_EQ(text, expected);
        EXPECT_EQ(error, cap == size ? "" : "Stopped at the text budget of " + std::to_string(cap) +
                                                 " bytes: the rest of the document is not read");
    }
}

}  // namespace readertest
