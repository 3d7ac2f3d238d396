#include "xls/Workbook.h"

#include <algorithm>

#include "xls/BiffRecords.h"
#include "xls/CompoundFile.h"

namespace Excel {

namespace {

// The "Workbook" stream in any spelling before any "Book" (a BIFF5 workbook, which a file saved for Excel 95
// as well holds beside its BIFF8 "Workbook"): Excel reads the Workbook stream whenever there is one. None:
// "There is no such directory : Book".
CompoundFile::DirectoryEntry WorkbookEntry(const CompoundFile::Container& container) {
    return container.findStream({u"Workbook", u"Book"});
}

}  // namespace

void readWorkbook(std::istream* in, IStorage& storage, const std::string& name) {
    try {
        const CompoundFile::Container container(in, name);
        const CompoundFile::DirectoryEntry entry = WorkbookEntry(container);
        CompoundFile::Stream stream = container.openStream(entry);
        readWorkbookStream(stream, storage, static_cast<std::uint64_t>(std::max(entry.size, 0)));
    } catch (const CompoundFile::Exception& e) {
        throw Exception(e.whatAsWString());
    }
}

}  // namespace Excel
