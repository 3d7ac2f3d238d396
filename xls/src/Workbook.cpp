#include "xls/Workbook.h"

#include <algorithm>
#include <unordered_set>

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
        std::vector<SheetEntry> sheets;
        readGlobals(sheets, stream, storage);
        ReadBudget budget(static_cast<std::uint64_t>(std::max(entry.size, 0)));
        // A worksheet listed twice (several BOUNDSHEET records at one BOF) is read once.
        std::unordered_set<int> read;
        for (std::size_t i = 0; i < sheets.size(); ++i) {
            const SheetEntry& sheet = sheets[i];
            if (sheet.sheetType != 0 || !read.insert(sheet.bofPosition).second) continue;
            storage.addSheet(i, sheet.name);
            readWorksheet(i, sheet, stream, storage, budget);
        }
    } catch (const CompoundFile::Exception& e) {
        throw Exception(e.whatAsWString());
    }
}

}  // namespace Excel
