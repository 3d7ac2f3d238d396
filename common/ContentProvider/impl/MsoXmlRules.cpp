#include "MsoXmlRules.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "ContentProvider/JoinText.h"

namespace cntpvdr::impl {

namespace {

bool IsStartOf(const cmn::XmlEntry& entry, const char* name) {
    return entry.type == cmn::XmlElementStart && cmn::XmlIsCurrentElement(*entry.path, name);
}

bool AttributeIs(const cmn::XmlEntry& entry, const char* name, const char* value) {
    return std::strcmp(cmn::XmlGetAttribute(entry.attributes, name), value) == 0;
}

// The path a handler keeps under key, made empty on first use.
std::string& NodePath(cmn::XmlContext& context, std::string_view key) {
    auto it = context.nodePaths.find(key);
    if (it == context.nodePaths.end()) it = context.nodePaths.emplace(std::string(key), std::string()).first;
    return it->second;
}

void JoinAttribute(const cmn::XmlEntry& entry, const char* name, std::u16string& text) {
    const char* value = cmn::XmlGetAttribute(entry.attributes, name);
    cmn::JoinUtf8AsUtf16(text, value, std::strlen(value));
}

// Elements whose subtree holds no body text of the paragraph: drawings, the text of a tracked deletion
// and a field's instructions (the field's result is ordinary text and stays).
constexpr std::string_view SkippedElements[] = {"w:drawing", "w:delText", "w:delInstrText", "w:instrText"};

// Elements that separate the words around them: paragraphs, line breaks, tabs and carriage returns.
constexpr std::string_view WordBreakElements[] = {"w:p", "w:br", "w:tab", "w:cr"};

template <std::size_t N>
bool IsOneOf(std::string_view name, const std::string_view (&names)[N]) {
    for (const std::string_view candidate : names)
        if (name == candidate) return true;
    return false;
}

}  // namespace

void SheetNameHandler(cmn::XmlContext&, const cmn::XmlEntry& entry, std::u16string& text) {
    if (entry.type == cmn::XmlElementStart) JoinAttribute(entry, "name", text);
}

bool TrackSharedStringCell(cmn::XmlContext& context, const cmn::XmlEntry& entry) {
    std::string& cell = NodePath(context, "xmlSharedStringNode");
    if (IsStartOf(entry, "c") && AttributeIs(entry, "t", "s"))
        cell = *entry.path;
    else if (entry.type == cmn::XmlElementEnd && *entry.path == cell)
        cell.clear();
    return !cell.empty();
}

void XlsxCellHandler(cmn::XmlContext& context, const cmn::XmlEntry& entry, std::u16string& text) {
    if (TrackSharedStringCell(context, entry)) return;
    std::string& formula = NodePath(context, "xmlFormulaNode");
    if (IsStartOf(entry, "f"))
        formula = *entry.path;
    else if (entry.type == cmn::XmlElementEnd && *entry.path == formula)
        formula.clear();
    if (formula.empty() && entry.length > 0) cmn::JoinUtf8AsUtf16(text, entry.text, entry.length);
}

bool TrackSpacePreserve(cmn::XmlContext& context, const cmn::XmlEntry& entry) {
    std::string& preserved = NodePath(context, "xmlSpacePreserveNode");
    const std::string& path = *entry.path;
    if (!preserved.empty()) {
        // A plain prefix: descendants, and siblings whose names extend it (a w:tab after a w:t). The
        // bytes that matched at the last look and are unchanged since (the mark) are not compared
        // again, so deep paths cost only what changed.
        const std::size_t known = std::min(context.pathMark, preserved.size());
        if (path.size() >= preserved.size() &&
            path.compare(known, preserved.size() - known, preserved, known, std::string::npos) == 0) {
            context.pathMark = path.size();
            return true;
        }
        preserved.clear();
        return false;
    }
    if (AttributeIs(entry, "xml:space", "preserve")) {
        preserved = path;
        context.pathMark = path.size();
    }
    return !preserved.empty();
}

void DocxParagraphHandler(cmn::XmlContext& context, const cmn::XmlEntry& entry, std::u16string& text) {
    if (entry.type == cmn::XmlCharacterData) {
        if (context.drawingDepth == 0) cmn::AppendUtf8AsUtf16(text, entry.text, entry.length);
        return;
    }
    // Taken once per entry: every start and end of a paragraph asks for several names.
    const std::string_view name = cmn::XmlElementName(*entry.path);
    if (IsOneOf(name, SkippedElements)) {
        context.drawingDepth += entry.type == cmn::XmlElementStart ? 1 : -1;
        return;
    }
    if (context.drawingDepth != 0 || entry.type != cmn::XmlElementStart) return;
    const bool wordBreak = IsOneOf(name, WordBreakElements) || TrackSpacePreserve(context, entry);
    if (wordBreak && !text.empty() && !IsWideSpace(text.back())) text += u' ';
}

void OdsTableHandler(cmn::XmlContext& context, const cmn::XmlEntry& entry, std::u16string& text) {
    if (IsStartOf(entry, "table:table"))
        JoinAttribute(entry, "table:name", text);
    else
        cmn::XmlAppendText(context, entry, text);
}

const std::vector<MsoXmlFileRule> XlsxFileRules = {
    {"xl/worksheets/*.xml", {{"worksheet/sheetData/row/c*", XlsxCellHandler}}, 0},
    // A plain item holds its text directly, a rich one in runs; each run is a piece. Phonetic runs
    // (si/rPh) match neither.
    {"xl/sharedStrings.xml", {{"sst/si/t*", cmn::XmlAppendText}, {"sst/si/r/t*", cmn::XmlAppendText}}, 0},
    {"xl/workbook.xml", {{"workbook/sheets/sheet", SheetNameHandler}}, 0},
};

const std::vector<MsoXmlFileRule> DocxFileRules = {
    {"word/document*.xml", {{"w:document/w:body/w:p*", DocxParagraphHandler}}, 0},
};

const std::vector<MsoXmlFileRule> PptxFileRules = {
    {"ppt/slides/*.xml",
     {{"p:sld/p:cSld/p:spTree/p:sp/p:txBody/a:p/a:r/a:t*", cmn::XmlAppendText},
      {"p:sld/p:cSld/p:spTree/p:graphicFrame/a:graphic/a:graphicData/a:tbl/a:tr/a:tc/a:txBody/a:p/a:r/a:t*",
       cmn::XmlAppendText}},
     0},
};

const std::vector<MsoXmlFileRule> OdtFileRules = {
    {"content.xml", {{"office:document-content/office:body/office:text*", cmn::XmlAppendText}}, 0},
};

const std::vector<MsoXmlFileRule> OdsFileRules = {
    {"content.xml",
     {{"office:document-content/office:body/office:spreadsheet/table:table", OdsTableHandler}},
     0},
};

const std::vector<MsoXmlFileRule> OdpFileRules = {
    {"content.xml",
     {{"office:document-content/office:body/office:presentation/draw:page/draw:custom-shape/text:p*",
       cmn::XmlAppendText},
      {"office:document-content/office:body/office:presentation/draw:page/draw:frame/draw:text-box*",
       cmn::XmlAppendText},
      {"office:document-content/office:body/office:presentation/draw:page/draw:frame/table:table/"
       "table:table-row/table:table-cell/text:list*",
       cmn::XmlAppendText}},
     0},
};

}  // namespace cntpvdr::impl
