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
// A body paragraph, table or content control: its text outside drawings, tracked deletions and field
// instructions; words split only at paragraphs, cells, breaks, tabs and carriage returns, and where a
// text with xml:space="preserve" holds whitespace.
void DocxParagraphHandler(cmn::XmlContext& context, const cmn::XmlEntry& entry, std::u16string& text);
// A slide paragraph: the text of its runs, joined as written; line breaks and fields separate words.
void SlideParagraphHandler(cmn::XmlContext& context, const cmn::XmlEntry& entry, std::u16string& text);
// A shared-string item: its plain text, or the text of its runs joined as written.
void SharedStringHandler(cmn::XmlContext& context, const cmn::XmlEntry& entry, std::u16string& text);
// OpenDocument text: every element boundary separates words, except those of the elements that only
// format or mark a stretch of a paragraph (spans, links, bookmarks...), across which a word runs on.
void OdfTextHandler(cmn::XmlContext& context, const cmn::XmlEntry& entry, std::u16string& text);
// An OpenDocument table: its "table:name", then its text.
void OdsTableHandler(cmn::XmlContext& context, const cmn::XmlEntry& entry, std::u16string& text);

// True from the start of a cell with t="s" to just before its end.
bool TrackSharedStringCell(cmn::XmlContext& context, const cmn::XmlEntry& entry);
// True when whitespace right before the entry lies inside an element with xml:space="preserve" (the
// element's own end included, its start not).
bool TrackSpacePreserve(cmn::XmlContext& context, const cmn::XmlEntry& entry);

}  // namespace cntpvdr::impl
