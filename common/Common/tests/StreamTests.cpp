/*
 * Checks the stream classes from the bottom up: FileStream and FSFile on real files,
 * StdSerialInputStream over a standard stream, and IStreamDevice, which puts a standard iostream
 * on top of such a stream. Reads and writes take a buffer, a size and an offset, and return the
 * number of bytes moved. Several checks depend on the position left by the call before them, so
 * their order matters.
 */
#include <gtest/gtest.h>

#include <sstream>

#include <boost/iostreams/stream.hpp>

#include "Common/File.h"
#include "Common/StreamDevice.h"
#include "TestSupport/ErrorText.h"
#include "TestSupport/Files.h"

namespace {

using ts::TempDir;
using ts::WriteFile;

// Given as the offset, it asks for a transfer at the position where the stream stands.
constexpr std::uint64_t Current = cmn::IStream::CurrentPosition;

TEST(FileStream, ReadsAtOffsetsAndAtTheDescriptorPosition) {
    TempDir dir;
    WriteFile(dir / "f", "0123456789");
    auto stream = cmn::FileStream::Open(dir / "f");
    char buf[16] = {};
    // Reading 3 bytes at offset 2 leaves the position at 5, where the next read picks up "56".
    EXPECT_EQ(stream->Read(buf, 3, 2), 3);
    EXPECT_EQ(std::string(buf, 3), "234");
    EXPECT_EQ(stream->Read(buf, 2, Current), 2);  // continues after the previous transfer
    EXPECT_EQ(std::string(buf, 2), "56");
    EXPECT_EQ(stream->Read(buf, 16, 7), 3);  // short at the end
    EXPECT_EQ(stream->Read(buf, 4, 10), 0);  // exactly at the end
    EXPECT_EQ(stream->Read(buf, 4, 50), 0);  // past the end
    EXPECT_EQ(stream->GetSize(), 10u);
    // Had GetSize moved the position back to the start, this would return 1.
    EXPECT_EQ(stream->Read(buf, 1, Current), 0);  // GetSize left the position where it was
}

TEST(FileStream, WritesResizesAndSharesTheFileBetweenOpens) {
    TempDir dir;
    WriteFile(dir / "f", "abc");
    cmn::FSFile file(dir / "f");
    auto one = file.Open();
    auto two = file.Open();
    // Two bytes at offset 1 turn "abc" into "aXY". The second stream sees them while the first is
    // still open, so nothing may be held back in a buffer.
    EXPECT_EQ(one->Write("XY", 2, 1), 2);
    char buf[8] = {};
    EXPECT_EQ(two->Read(buf, 8, 0), 3);
    EXPECT_EQ(std::string(buf, 3), "aXY");
    EXPECT_EQ(one->Resize(6), 0);
    EXPECT_EQ(two->Read(buf, 8, 0), 6);
    // Growing the file fills it with zero bytes; the length is passed because the literal contains
    // NULs.
    EXPECT_EQ(std::string(buf, 6), std::string("aXY\0\0\0", 6));
    EXPECT_EQ(one->Resize(0), 0);
    EXPECT_EQ(two->GetSize(), 0u);
}

TEST(FileStream, OpenFailuresNameThePath) {
    TempDir dir;
    // A folder is refused with the same message as a missing file.
    for (const auto& path : {dir / "missing.txt", dir.path}) {
        EXPECT_EQ(ts::ErrorText<std::runtime_error>([&] { cmn::FileStream::Open(path); }),
                  "Failed to open file " + path.string());
    }
}

TEST(FSFile, ReportsPathSizeAndInfo) {
    TempDir dir;
    WriteFile(dir / "f.txt", "12345");
    cmn::FSFile file(dir / "f.txt");
    EXPECT_EQ(file.GetPath(), dir / "f.txt");
    EXPECT_EQ(file.GetSize(), 5u);
    const auto info = file.GetInfo();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->size, 5u);
    EXPECT_TRUE(info->flag4);
    // For a missing file GetInfo returns an empty result, while GetSize throws.
    EXPECT_FALSE(cmn::FSFile(dir / "none").GetInfo());
    EXPECT_THROW(cmn::FSFile(dir / "none").GetSize(), boost::filesystem::filesystem_error);
    // The two UTF-8 bytes become one UTF-16 unit. The conversion needs only the path, as the test
    // creates no such file.
    EXPECT_EQ(cmn::FSFile("d/\xc3\xa9.txt").GetPathString(), u"d/\u00e9.txt");
}

TEST(StdSerialInputStream, IsStrictlySequentialAndReadOnly) {
    std::istringstream source("abcdefgh");
    cmn::StdSerialInputStream stream(source, 10);  // claims more than the source holds
    char buf[8];
    EXPECT_EQ(stream.Read(buf, 3, 0), 3);
    EXPECT_EQ(stream.Read(buf, 2, 3), 2);
    // After 5 bytes only offset 5 is accepted. Going back is refused, and so is the
    // current-position value.
    EXPECT_THROW(stream.Read(buf, 1, 0), std::runtime_error);
    EXPECT_THROW(stream.Read(buf, 1, Current), std::runtime_error);
    // The refused reads took nothing from the source, so the rest, "fgh", is still there.
    EXPECT_EQ(stream.Read(buf, 8, 5), 3);  // the source ends early
    EXPECT_EQ(stream.Read(buf, 8, 8), 0);  // then delivers nothing
    EXPECT_EQ(stream.GetSize(), 10u);
    // The position is 8, so skipping ahead to 9 is refused as well.
    EXPECT_EQ(ts::ErrorText<std::runtime_error>([&] { stream.Read(buf, 1, 9); }),
              "[StdSerialInputStream] can't provide random access.");
    EXPECT_THROW(stream.Write("x", 1, 8), std::runtime_error);
    EXPECT_THROW(stream.Resize(1), std::runtime_error);

    std::istringstream full("xyz");
    cmn::StdSerialInputStream exact(full, 3);
    EXPECT_EQ(exact.Read(buf, 3, 0), 3);
    // A read at the stated size gives -1, unlike the 0 above, where the source ran dry before its
    // stated size.
    EXPECT_EQ(exact.Read(buf, 1, 3), -1);  // at the size
}

TEST(IStreamDevice, SeeksClampToTheSize) {
    TempDir dir;
    WriteFile(dir / "f", std::string(100, 'z'));
    cmn::IStreamDevice<char> device(cmn::OpenFileStream(dir / "f"));
    EXPECT_EQ(device.seek(150, std::ios_base::beg), std::streampos(100));
    EXPECT_EQ(device.seek(-10, std::ios_base::end), std::streampos(90));
    EXPECT_EQ(device.seek(50, std::ios_base::beg), std::streampos(50));
    // From 50 this aims at -150. A target before the start also ends at the size, not at 0.
    EXPECT_EQ(device.seek(-200, std::ios_base::cur), std::streampos(100));
}

TEST(IStreamDevice, GivesAnIostreamOverAnyStream) {
    TempDir dir;
    WriteFile(dir / "f", "line one\nline two\n");
    boost::iostreams::stream<cmn::IStreamDevice<char>> in(cmn::IStreamDevice<char>(cmn::OpenFileStream(dir / "f")));
    std::string first, second, third;
    std::getline(in, first);
    std::getline(in, second);
    EXPECT_EQ(first, "line one");
    EXPECT_EQ(second, "line two");
    EXPECT_FALSE(std::getline(in, third));
    // The failed getline left the end and fail flags set, and seekg does nothing until they are
    // cleared. Offset 5 is just past "line ".
    in.clear();
    in.seekg(5);
    in >> third;
    EXPECT_EQ(third, "one");
}

}  // namespace
