// The compound-file reader over an in-memory file, opened the way the binary Office readers open it:
// load the container, then read the streams they ask for (by exact name and by the readers' lookup in
// any letter case) and a few other members to their ends.

#include <exception>
#include <initializer_list>
#include <memory>
#include <string_view>

#include <boost/iostreams/stream.hpp>

#include "Common/StreamDevice.h"
#include "FuzzSupport.h"
#include "xls/CompoundFile.h"

namespace {

// Every member may read the whole file again; a handful is enough to reach the reading code.
constexpr int MaxMembersRead = 16;

void ReadToEnd(CompoundFile::Container& file, const CompoundFile::DirectoryEntry& entry) {
    try {
        CompoundFile::Stream stream = file.openStream(entry);
        while (true) {
            stream.readByte();
            if (stream.atEnd()) break;
        }
        int value = 0;
        stream.seek(0, 0);
        stream.readValue(value);
        stream.seek(-1, 2);
        stream.seek(3, 1);
    } catch (const std::exception&) {
        // A damaged stream is an expected outcome; the next one is read all the same.
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > fuzz::MaxInput) return 0;
    try {
        boost::iostreams::stream<cmn::IStreamDevice<char>> in(
            cmn::IStreamDevice<char>(std::make_shared<ts::MemoryStream>(ts::Bytes(data, data + size))));
        CompoundFile::Container file(&in, "fuzz.xls");
        for (const char16_t* name : {u"Workbook", u"Book", u"WordDocument", u"PowerPoint Document", u"0Table",
                                     u"1Table", u"Current User"}) {
            try {
                ReadToEnd(file, file.findEntry(name));
            } catch (const std::exception&) {
            }
        }
        // The readers' lookups, in any letter case.
        for (const auto& names : {std::initializer_list<std::u16string_view>{u"Workbook", u"Book"},
                                  std::initializer_list<std::u16string_view>{u"WordDocument"},
                                  std::initializer_list<std::u16string_view>{u"PowerPoint Document"}}) {
            try {
                ReadToEnd(file, file.findStream(names));
            } catch (const std::exception&) {
            }
        }
        int members = 0;
        for (const auto& [index, entry] : file.directory) {
            if (++members > MaxMembersRead) break;
            ReadToEnd(file, entry);
        }
    } catch (const std::exception&) {
        // Our own errors are expected outcomes; a crash, a hang, a leak or a sanitizer report is a finding.
    }
    return 0;
}
