#include "MsoXmlRules.h"

#include <algorithm>
#include <cstring>
#include <span>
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

// Elements whose subtree holds no body text of the paragraph: drawings, the text of a tracked deletion,
// a field's instructions (the field's result is ordinary text and stays) and a content control's
// properties.
constexpr std::string_view SkippedElements[] = {"w:drawing", "w:delText",  "w:delInstrText",
                                                "w:instrText", "w:sdtPr", "w:sdtEndPr"};

// Elements that separate the words around them: paragraphs, table cells, line breaks, tabs and
// carriage returns.
constexpr std::string_view WordBreakElements[] = {"w:p", "w:tc", "w:br", "w:tab", "w:cr"};

// Elements inside a slide paragraph that separate the words around them: line breaks and fields
// (whose text is not taken).
constexpr std::string_view SlideBreakElements[] = {"a:br", "a:fld"};

// OpenDocument elements inside a paragraph that only format or mark a stretch of its text: a word
// runs on across them.
constexpr std::string_view OdfInlineElements[] = {
    "text:span",          "text:a",
    "text:meta",          "text:bookmark",
    "text:bookmark-start", "text:bookmark-end",
    "text:reference-mark", "text:reference-mark-start",
    "text:reference-mark-end", "text:soft-page-break",
    "text:change",        "text:change-start",
    "text:change-end",
};

template <std::size_t N>
bool IsOneOf(std::string_view name, const std::string_view (&names)[N]) {
    for (const std::string_view candidate : names)
        if (name == candidate) return true;
    return false;
}

// Compared from the end, where paths differ first: most entries fail at their last byte.
bool EndsWith(std::string_view path, std::string_view tail) {
    if (path.size() < tail.size()) return false;
    for (std::size_t i = 1; i <= tail.size(); ++i)
        if (path[path.size() - i] != tail[tail.size() - i]) return false;
    return true;
}

// One space for whitespace that stood in the text and that the XML reader dropped, unless the text is
// empty or already ends with whitespace.
void KeepSpace(std::u16string& text) {
    if (!text.empty() && !IsWideSpace(text.back())) text += u' ';
}

// The runs of one paragraph join as written: cmn::XmlAppendText joins the first text of a piece by the
// joining rule and glues the texts after it on, so a handler keeps newPiece clear across the elements
// of a run. Whitespace alone before such an element inside a piece: a space, as in the text around it.
void KeepSpaceInPiece(const cmn::XmlContext& context, const cmn::XmlEntry& entry, std::u16string& text) {
    if (entry.spaceBefore && !context.newPiece) KeepSpace(text);
}

using TextHandler = void (*)(cmn::XmlContext&, const cmn::XmlEntry&, std::u16string&);

// Paths below a slide's shape tree (or a group in it) whose subtrees hold the text of a shape or a table
// cell, and below a presentation page (or a group on it) those of a custom shape's paragraphs and lists,
// a text box and a table cell's lists. A last name ending in "*" stands for every name that begins so,
// as in a rule's pattern.
constexpr std::string_view SlideTree = "p:sld/p:cSld/p:spTree";
constexpr std::string_view SlideShapeText[] = {
    "/p:sp/p:txBody/a:p",
    "/p:graphicFrame/a:graphic/a:graphicData/a:tbl/a:tr/a:tc/a:txBody/a:p",
};
constexpr std::string_view PresentationPage = "office:document-content/office:body/office:presentation/draw:page";
constexpr std::string_view PageShapeText[] = {
    "/draw:custom-shape/text:p*",
    "/draw:custom-shape/text:list",
    "/draw:frame/draw:text-box*",
    "/draw:frame/table:table/table:table-row/table:table-cell/text:list*",
};

// Whether a path below a page or group lies in the subtree that such a pattern names, the element's own
// start and end included.
bool InSubtree(std::string_view below, std::string_view pattern) {
    if (pattern.ends_with('*')) return below.starts_with(pattern.substr(0, pattern.size() - 1));
    return below.starts_with(pattern) && (below.size() == pattern.size() || below[pattern.size()] == '/');
}

// The text of the shapes on a page (or a slide's shape tree), and of those in its groups at any depth,
// in document order. The page's rule takes its whole subtree; the entries that lie in a subtree that
// shapeText names below the page, or below a group of an unbroken chain of groups from the page, go to
// the handler, and nothing else does (notes, titles, a group's properties, a group inside a shape). The
// chain's innermost group is kept as a path: it is open, so every entry's path begins with it, and
// lengths alone tell its child groups and its end. So an entry costs a comparison or two however deep
// it lies, and the rule matcher, whose work grows with every rule, is not asked inside a page.
struct ShapeText {
    std::string_view group;  // "/" and the group element's name
    std::span<const std::string_view> shapeText;
    TextHandler handler;

    void operator()(cmn::XmlContext& context, const cmn::XmlEntry& entry, std::u16string& text) const {
        std::string& chain = NodePath(context, "xmlGroupNode");
        const std::string& path = *entry.path;
        if (entry.type == cmn::XmlElementStart &&
            (chain.empty() || (path.size() == chain.size() + group.size() && EndsWith(path, group)))) {
            chain.append(path, chain.size());  // the page, then each group in the last
            return;
        }
        if (entry.type == cmn::XmlElementEnd && path.size() == chain.size()) {
            if (EndsWith(chain, group))
                chain.erase(chain.size() - group.size());
            else
                chain.clear();  // the page's own end
            return;
        }
        const std::string_view below = std::string_view(path).substr(chain.size());
        for (const std::string_view shape : shapeText) {
            if (InSubtree(below, shape)) {
                handler(context, entry, text);
                return;
            }
        }
    }
};

// An Office Open XML table: packages compare part names without regard to ASCII letter case, and real
// writers name parts "xl/WorkBook.xml" or "xl/worksheets/SHEET1.xml".
std::vector<MsoXmlFileRule> OfficeOpenXmlTable(std::vector<MsoXmlFileRule> rules) {
    for (MsoXmlFileRule& rule : rules) rule.partNameCase = PartNameCase::AnyAscii;
    return rules;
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
    if (!formula.empty()) return;
    // The runs of an inline rich string join as written, as those of a shared one do; every other text
    // of a cell is a piece, and so is the first run after it or after the cell's start.
    const std::string& path = *entry.path;
    const bool runText = EndsWith(path, "/is/r/t");
    if (entry.type == cmn::XmlCharacterData) {
        if (runText) {
            cmn::XmlAppendText(context, entry, text);
        } else {
            cmn::JoinUtf8AsUtf16(text, entry.text, entry.length);
            context.newPiece = true;
        }
    } else if (entry.type == cmn::XmlElementStart) {
        if (EndsWith(path, "/c")) context.newPiece = true;
    } else if (runText) {
        KeepSpaceInPiece(context, entry, text);
    }
}

bool TrackSpacePreserve(cmn::XmlContext& context, const cmn::XmlEntry& entry) {
    // A count of open elements, not a path: every start and end of a paragraph passes here.
    std::int64_t& depth = context.spacePreserveDepth;
    const bool inside = depth != 0;
    if (entry.type == cmn::XmlElementStart) {
        if (inside || AttributeIs(entry, "xml:space", "preserve")) ++depth;
    } else if (entry.type == cmn::XmlElementEnd && inside) {
        --depth;
    }
    return inside;
}

void DocxParagraphHandler(cmn::XmlContext& context, const cmn::XmlEntry& entry, std::u16string& text) {
    if (entry.type == cmn::XmlCharacterData) {
        if (context.drawingDepth != 0) return;
        if (entry.spaceBefore && TrackSpacePreserve(context, entry)) KeepSpace(text);
        cmn::AppendUtf8AsUtf16(text, entry.text, entry.length);
        return;
    }
    // Taken once per entry: every start and end of a paragraph asks for several names.
    const std::string_view name = cmn::XmlElementName(*entry.path);
    if (IsOneOf(name, SkippedElements)) {
        context.drawingDepth += entry.type == cmn::XmlElementStart ? 1 : -1;
        return;
    }
    if (context.drawingDepth != 0) return;
    const bool spaceIsText = TrackSpacePreserve(context, entry);
    if ((entry.type == cmn::XmlElementStart && IsOneOf(name, WordBreakElements)) || (entry.spaceBefore && spaceIsText))
        KeepSpace(text);
}

void SlideParagraphHandler(cmn::XmlContext& context, const cmn::XmlEntry& entry, std::u16string& text) {
    // The text of the paragraph's runs; a:p never nests, so a path ending so is one of its own runs.
    const bool runText = EndsWith(*entry.path, "a:p/a:r/a:t");
    if (entry.type == cmn::XmlCharacterData) {
        if (runText) cmn::XmlAppendText(context, entry, text);
        return;
    }
    const std::string_view name = cmn::XmlElementName(*entry.path);
    if (name == "a:p" || IsOneOf(name, SlideBreakElements))
        context.newPiece = true;
    else if (runText && entry.type == cmn::XmlElementEnd)
        KeepSpaceInPiece(context, entry, text);
}

void SharedStringHandler(cmn::XmlContext& context, const cmn::XmlEntry& entry, std::u16string& text) {
    // A plain item holds its text in one t, a rich one in the t of each run; phonetic runs add nothing.
    const std::string& path = *entry.path;
    const bool plainText = path == "sst/si/t";
    const bool runText = plainText || path == "sst/si/r/t";
    if (entry.type == cmn::XmlCharacterData) {
        if (runText) cmn::XmlAppendText(context, entry, text);
        return;
    }
    if (plainText || path == "sst/si")
        context.newPiece = true;
    else if (runText && entry.type == cmn::XmlElementEnd)
        KeepSpaceInPiece(context, entry, text);
}

void OdfTextHandler(cmn::XmlContext& context, const cmn::XmlEntry& entry, std::u16string& text) {
    // The general handler, except that the boundaries of inline elements begin no new piece.
    if (entry.type != cmn::XmlCharacterData && IsOneOf(cmn::XmlElementName(*entry.path), OdfInlineElements))
        KeepSpaceInPiece(context, entry, text);
    else
        cmn::XmlAppendText(context, entry, text);
}

void OdsTableHandler(cmn::XmlContext& context, const cmn::XmlEntry& entry, std::u16string& text) {
    if (IsStartOf(entry, "table:table")) {
        JoinAttribute(entry, "table:name", text);
        context.newPiece = true;
    } else {
        OdfTextHandler(context, entry, text);
    }
}

const std::vector<MsoXmlFileRule> XlsxFileRules = OfficeOpenXmlTable({
    {"xl/worksheets/*.xml", {{"worksheet/sheetData/row/c*", XlsxCellHandler}}, 0},
    {"xl/sharedStrings.xml", {{"sst/si", SharedStringHandler}}, 0},
    {"xl/workbook.xml", {{"workbook/sheets/sheet", SheetNameHandler}}, 0},
});

const std::vector<MsoXmlFileRule> DocxFileRules = OfficeOpenXmlTable({
    // Body paragraphs, tables (nested ones included) and content controls.
    {"word/document*.xml",
     {{"w:document/w:body/w:p*", DocxParagraphHandler},
      {"w:document/w:body/w:tbl", DocxParagraphHandler},
      {"w:document/w:body/w:sdt", DocxParagraphHandler}},
     0},
});

const std::vector<MsoXmlFileRule> PptxFileRules = OfficeOpenXmlTable({
    {"ppt/slides/*.xml", {{std::string(SlideTree), ShapeText{"/p:grpSp", SlideShapeText, SlideParagraphHandler}}}, 0},
});

const std::vector<MsoXmlFileRule> OdtFileRules = {
    {"content.xml", {{"office:document-content/office:body/office:text*", OdfTextHandler}}, 0},
};

const std::vector<MsoXmlFileRule> OdsFileRules = {
    {"content.xml",
     {{"office:document-content/office:body/office:spreadsheet/table:table", OdsTableHandler}},
     0},
};

const std::vector<MsoXmlFileRule> OdpFileRules = {
    {"content.xml", {{std::string(PresentationPage), ShapeText{"/draw:g", PageShapeText, OdfTextHandler}}}, 0},
};

}  // namespace cntpvdr::impl
