#pragma once
// The rule tables of the Office Open XML and OpenDocument families: which parts of a document's
// archive are parsed, and which element subtrees of each become text, with the handlers that do it.

#include <string>
#include <vector>

#include "ContentProvider/MsoXmlFileRule.h"
#include "xml/XmlReader.h"

namespace cntpvdr::impl {

// One table per family; the registry copies them into its rows.
extern const std::vector<MsoXmlFileRule> DocxFileRules;
extern const std::vector<MsoXmlFileRule> XlsxFileRules;
extern const std::vector<MsoXmlFileRule> PptxFileRules;
extern const std::vector<MsoXmlFileRule> OdtFileRules;
extern const std::vector<MsoXmlFileRule> OdsFileRules;
extern const std::vector<MsoXmlFileRule> OdpFileRules;

// A worksheet cell: its values, except shared-string indices and formulas.
void XlsxCellHandler(cmn::XmlContext& context, const cmn::XmlEntry& entry, std::u16string& text);
// A workbook's sheet element: its "name".
void SheetNameHandler(cmn::XmlContext& context, const cmn::XmlEntry& entry, std::u16string& text);
// A body paragraph: its text outside drawings, tracked deletions and field instructions; words split
// only at paragraphs, breaks, tabs, carriage returns and xml:space="preserve".
void DocxParagraphHandler(cmn::XmlContext& context, const cmn::XmlEntry& entry, std::u16string& text);
// An OpenDocument table: its "table:name", then its text.
void OdsTableHandler(cmn::XmlContext& context, const cmn::XmlEntry& entry, std::u16string& text);

// True from the start of a cell with t="s" to just before its end.
bool TrackSharedStringCell(cmn::XmlContext& context, const cmn::XmlEntry& entry);
// True while the entry's path extends the last element met with xml:space="preserve".
bool TrackSpacePreserve(cmn::XmlContext& context, const cmn::XmlEntry& entry);

}  // namespace cntpvdr::impl
