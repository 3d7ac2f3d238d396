#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Common/Fs.h"
#include "MsoXmlRules.h"
#include "TestSupport/MemoryStream.h"

namespace {

using cntpvdr::impl::MsoXmlFileRule;
using Table = std::vector<MsoXmlFileRule>;

// The file rule a table gives an archive entry, or null.
const MsoXmlFileRule* RuleFor(const Table& table, const std::string& entry) {
    for (const MsoXmlFileRule& rule : table)
        if (rule.Selects(entry)) return &rule;
    return nullptr;
}

struct Part {
    std::string entry;  // its path in the archive
    std::string xml;
};

// Parses the parts in order with the table, as a document's reader does, into one text.
std::u16string Extract(const Table& table, const std::vector<Part>& parts) {
    std::u16string text;
    for (const Part& part : parts) {
        const MsoXmlFileRule* rule = RuleFor(table, part.entry);
        if (!rule) continue;
        ts::MemoryStream stream(part.xml);
        cmn::XmlParse(stream, rule->xmlRules, text, [&](const std::string& m) { ADD_FAILURE() << part.entry << ": " << m; });
    }
    return text;
}

struct Case {
    const char* what;
    std::vector<Part> parts;
    std::u16string expected;
};

void ExpectTexts(const Table& table, const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Extract(table, c.parts), c.expected);
    }
}

TEST(MsoXmlRules, TablesSelectTheirParts) {
    struct Selection {
        const Table* table;
        const char* entry;
        bool selected;
    } cases[] = {
        {&cntpvdr::impl::DocxFileRules, "word/document.xml", true},
        {&cntpvdr::impl::DocxFileRules, "word/document2.xml", true},
        {&cntpvdr::impl::DocxFileRules, "word/_rels/document.xml.rels", false},
        {&cntpvdr::impl::DocxFileRules, "word/styles.xml", false},
        {&cntpvdr::impl::XlsxFileRules, "xl/worksheets/sheet1.xml", true},
        {&cntpvdr::impl::XlsxFileRules, "xl/worksheets/_rels/sheet1.xml.rels", false},
        {&cntpvdr::impl::XlsxFileRules, "xl/sharedStrings.xml", true},
        {&cntpvdr::impl::XlsxFileRules, "xl/workbook.xml", true},
        {&cntpvdr::impl::XlsxFileRules, "xl/styles.xml", false},
        {&cntpvdr::impl::PptxFileRules, "ppt/slides/slide1.xml", true},
        {&cntpvdr::impl::PptxFileRules, "ppt/slides/_rels/slide1.xml.rels", false},
        {&cntpvdr::impl::PptxFileRules, "ppt/slideLayouts/slideLayout1.xml", false},
        // Office Open XML part names in any ASCII letter case.
        {&cntpvdr::impl::DocxFileRules, "Word/Document.XML", true},
        {&cntpvdr::impl::DocxFileRules, "WORD/DOCUMENT2.XML", true},
        {&cntpvdr::impl::DocxFileRules, "Word/_rels/Document.xml.rels", false},
        {&cntpvdr::impl::XlsxFileRules, "xl/WorkSheets/SHEET1.xml", true},
        {&cntpvdr::impl::XlsxFileRules, "xl/SharedStrings.xml", true},
        {&cntpvdr::impl::XlsxFileRules, "XL/WORKBOOK.XML", true},
        {&cntpvdr::impl::XlsxFileRules, "xl/Styles.xml", false},
        {&cntpvdr::impl::PptxFileRules, "PPT/Slides/Slide1.XML", true},
        {&cntpvdr::impl::PptxFileRules, "ppt/SlideLayouts/slideLayout1.xml", false},
        {&cntpvdr::impl::OdtFileRules, "content.xml", true},
        // OpenDocument names count as written.
        {&cntpvdr::impl::OdtFileRules, "Content.xml", false},
        {&cntpvdr::impl::OdsFileRules, "CONTENT.XML", false},
        {&cntpvdr::impl::OdpFileRules, "Content.XML", false},
        {&cntpvdr::impl::OdsFileRules, "styles.xml", false},
        {&cntpvdr::impl::OdpFileRules, "content.xml", true},
    };
    for (const Selection& c : cases) {
        EXPECT_EQ(RuleFor(*c.table, c.entry) != nullptr, c.selected) << c.entry;
        if (const MsoXmlFileRule* rule = RuleFor(*c.table, c.entry)) {
            EXPECT_EQ(rule->sizeLimit, 0u);
        }
    }
}

// A namespace as a document binds it: the prefix its names are written with ("": the default namespace)
// and its name ("": not declared at all).
struct Binding {
    std::string key;
    std::string prefix;
    std::string uri;
};

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
}

// A document whose names are written "{key}name" and whose root element holds "{xmlns}", spelled with
// the bindings given.
std::string Spell(std::string xml, const std::vector<Binding>& bindings) {
    std::string declarations;
    for (const Binding& b : bindings) {
        ReplaceAll(xml, "{" + b.key + "}", b.prefix.empty() ? "" : b.prefix + ":");
        if (!b.uri.empty()) declarations += " xmlns" + (b.prefix.empty() ? "" : ":" + b.prefix) + "=\"" + b.uri + "\"";
    }
    ReplaceAll(xml, " {xmlns}", declarations);
    return xml;
}

const std::string WordNs = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
const std::string WordStrictNs = "http://purl.oclc.org/ooxml/wordprocessingml/main";
const std::string SheetNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const std::string SheetStrictNs = "http://purl.oclc.org/ooxml/spreadsheetml/main";
// SpreadsheetML's namespaces before Office 2007 was released, which the reader does not know.
const std::string Sheet2006_5Ns = "http://schemas.openxmlformats.org/spreadsheetml/2006/5/main";
const std::string Sheet2006_7Ns = "http://schemas.openxmlformats.org/spreadsheetml/2006/7/main";
const std::string SheetExcel2006_2Ns = "http://schemas.microsoft.com/office/excel/2006/2";
const std::string SlideNs = "http://schemas.openxmlformats.org/presentationml/2006/main";
const std::string DrawingNs = "http://schemas.openxmlformats.org/drawingml/2006/main";
const std::string DrawingStrictNs = "http://purl.oclc.org/ooxml/drawingml/main";
const std::string OfficeNs = "urn:oasis:names:tc:opendocument:xmlns:office:1.0";
const std::string TextNs = "urn:oasis:names:tc:opendocument:xmlns:text:1.0";
const std::string TableNs = "urn:oasis:names:tc:opendocument:xmlns:table:1.0";
const std::string DrawNs = "urn:oasis:names:tc:opendocument:xmlns:drawing:1.0";

// A document gives the same text whatever prefixes it binds to its namespaces: Word's, Excel's and
// LibreOffice's usual ones, those of ElementTree (ns0, ns1...), .NET's x: for SpreadsheetML, a default
// namespace, the usual prefixes swapped, and the strict namespaces of Office Open XML. Bound to
// namespaces the reader does not know, the usual prefixes (or the default namespace) read as written, as
// where nothing is declared, and give the text too.
TEST(MsoXmlRules, ElementsAreKnownByTheirNamespaceWhateverTheirPrefix) {
    struct Family {
        const char* name;
        const Table* table;
        std::vector<Part> parts;
        std::u16string text;
        std::vector<std::vector<Binding>> spellings;  // each gives the text
        std::vector<Binding> unknown;                  // the usual prefixes bound to unknown namespaces: too
    } families[] = {
        {"docx",
         &cntpvdr::impl::DocxFileRules,
         {{"word/document.xml",
           "<{w}document {xmlns}><{w}body><{w}p><{w}r><{w}t>Hel</{w}t></{w}r><{w}r><{w}rPr><{w}b/></{w}rPr><{w}t>lo</{w}t>"
           "</{w}r><{w}r><{w}t xml:space=\"preserve\"> world</{w}t><{w}tab/><{w}t>tab</{w}t></{w}r><{w}r><{w}drawing>"
           "<{w}t>drawn</{w}t></{w}drawing><{w}delText>deleted</{w}delText></{w}r></{w}p><{w}tbl><{w}tr><{w}tc><{w}p><{w}r>"
           "<{w}t>cell</{w}t></{w}r></{w}p></{w}tc></{w}tr></{w}tbl></{w}body></{w}document>"}},
         u"Hello world tab cell",
         {{{"w", "w", WordNs}},
          {{"w", "ns0", WordNs}},
          {{"w", "", WordNs}},
          {{"w", "w", WordStrictNs}},
          {{"w", "ns1", WordStrictNs}},
          {{"w", "w", ""}}},
         {{"w", "w", "urn:foreign"}}},
        {"xlsx",
         &cntpvdr::impl::XlsxFileRules,
         {{"xl/workbook.xml", "<{s}workbook {xmlns}><{s}sheets><{s}sheet name=\"Data\"/></{s}sheets></{s}workbook>"},
          {"xl/worksheets/sheet1.xml",
           "<{s}worksheet {xmlns}><{s}sheetData><{s}row><{s}c t=\"s\"><{s}v>0</{s}v></{s}c><{s}c><{s}f>1+1</{s}f><{s}v>2"
           "</{s}v></{s}c><{s}c t=\"inlineStr\"><{s}is><{s}r><{s}t>in</{s}t></{s}r><{s}r><{s}t>line</{s}t></{s}r></{s}is>"
           "</{s}c></{s}row></{s}sheetData></{s}worksheet>"},
          {"xl/sharedStrings.xml",
           "<{s}sst {xmlns}><{s}si><{s}t>shared</{s}t></{s}si><{s}si><{s}r><{s}t>ri</{s}t></{s}r><{s}r><{s}t>ch</{s}t>"
           "</{s}r></{s}si></{s}sst>"}},
         u"Data 2 inline shared rich",
         {{{"s", "", ""}},
          {{"s", "", SheetNs}},
          {{"s", "x", SheetNs}},
          {{"s", "ns0", SheetNs}},
          {{"s", "", SheetStrictNs}},
          {{"s", "x", SheetStrictNs}}},
         {{"s", "", "urn:foreign"}}},
        {"pptx",
         &cntpvdr::impl::PptxFileRules,
         {{"ppt/slides/slide1.xml",
           "<{p}sld {xmlns}><{p}cSld><{p}spTree><{p}sp><{p}txBody><{a}p><{a}r><{a}t>Hel</{a}t></{a}r><{a}r><{a}t>lo</{a}t>"
           "</{a}r><{a}br/><{a}r><{a}t>next</{a}t></{a}r></{a}p></{p}txBody></{p}sp><{p}graphicFrame><{a}graphic>"
           "<{a}graphicData><{a}tbl><{a}tr><{a}tc><{a}txBody><{a}p><{a}r><{a}t>cell</{a}t></{a}r></{a}p></{a}txBody>"
           "</{a}tc></{a}tr></{a}tbl></{a}graphicData></{a}graphic></{p}graphicFrame></{p}spTree></{p}cSld></{p}sld>"}},
         u"Hello next cell",
         {{{"p", "p", SlideNs}, {"a", "a", DrawingNs}},
          {{"p", "ns0", SlideNs}, {"a", "ns1", DrawingNs}},
          {{"p", "a", SlideNs}, {"a", "p", DrawingNs}},
          {{"p", "p", SlideNs}, {"a", "", DrawingStrictNs}}},
         {{"p", "p", SlideNs}, {"a", "a", "urn:foreign"}}},
        {"odt",
         &cntpvdr::impl::OdtFileRules,
         {{"content.xml",
           "<{office}document-content {xmlns}><{office}body><{office}text><{text}h>Title</{text}h><{text}p>Hel<{text}span>"
           "lo</{text}span> world</{text}p></{office}text></{office}body></{office}document-content>"}},
         u"Title Hello world",
         {{{"office", "office", OfficeNs}, {"text", "text", TextNs}},
          {{"office", "ns0", OfficeNs}, {"text", "ns1", TextNs}},
          {{"office", "text", OfficeNs}, {"text", "office", TextNs}},
          {{"office", "office", OfficeNs}, {"text", "", TextNs}}},
         {{"office", "office", "urn:foreign"}, {"text", "text", TextNs}}},
        {"ods",
         &cntpvdr::impl::OdsFileRules,
         {{"content.xml",
           "<{office}document-content {xmlns}><{office}body><{office}spreadsheet><{table}table {table}name=\"Sheet1\">"
           "<{table}table-row><{table}table-cell><{text}p>Bold<{text}span>er</{text}span></{text}p></{table}table-cell>"
           "</{table}table-row></{table}table></{office}spreadsheet></{office}body></{office}document-content>"}},
         u"Sheet1 Bolder",
         {{{"office", "office", OfficeNs}, {"table", "table", TableNs}, {"text", "text", TextNs}},
          {{"office", "ns0", OfficeNs}, {"table", "ns1", TableNs}, {"text", "ns2", TextNs}},
          {{"office", "", OfficeNs}, {"table", "text", TableNs}, {"text", "table", TextNs}}},
         {{"office", "office", OfficeNs}, {"table", "table", "urn:foreign"}, {"text", "text", TextNs}}},
        {"odp",
         &cntpvdr::impl::OdpFileRules,
         {{"content.xml",
           "<{office}document-content {xmlns}><{office}body><{office}presentation><{draw}page><{draw}frame>"
           "<{draw}text-box><{text}p>Hel<{text}span>lo</{text}span></{text}p></{draw}text-box></{draw}frame>"
           "<{draw}custom-shape><{text}p>shape</{text}p></{draw}custom-shape></{draw}page></{office}presentation>"
           "</{office}body></{office}document-content>"}},
         u"Hello shape",
         {{{"office", "office", OfficeNs}, {"draw", "draw", DrawNs}, {"text", "text", TextNs}},
          {{"office", "ns0", OfficeNs}, {"draw", "ns1", DrawNs}, {"text", "ns2", TextNs}},
          {{"office", "office", OfficeNs}, {"draw", "", DrawNs}, {"text", "text", TextNs}}},
         {{"office", "office", OfficeNs}, {"draw", "draw", "urn:foreign"}, {"text", "text", TextNs}}},
    };
    const auto spelled = [](const std::vector<Part>& parts, const std::vector<Binding>& bindings) {
        std::vector<Part> out;
        for (const Part& part : parts) out.push_back({part.entry, Spell(part.xml, bindings)});
        return out;
    };
    for (const Family& family : families) {
        SCOPED_TRACE(family.name);
        for (const std::vector<Binding>& spelling : family.spellings) {
            SCOPED_TRACE(spelled(family.parts, spelling)[0].xml);
            EXPECT_EQ(Extract(*family.table, spelled(family.parts, spelling)), family.text);
        }
        SCOPED_TRACE(spelled(family.parts, family.unknown)[0].xml);
        EXPECT_EQ(Extract(*family.table, spelled(family.parts, family.unknown)), family.text);
    }

    // A prefix redeclared on an inner element holds in that element only.
    ExpectTexts(cntpvdr::impl::DocxFileRules, {
        {"a paragraph of an unknown namespace under a prefix of its own",
         {{"word/document.xml",
           "<ns0:document xmlns:ns0=\"" + WordNs + "\"><ns0:body><ns0:p xmlns:ns0=\"urn:foreign\"><ns0:r><ns0:t>lost"
           "</ns0:t></ns0:r></ns0:p><ns0:p><ns0:r><ns0:t>kept</ns0:t></ns0:r></ns0:p></ns0:body></ns0:document>"}},
         u"kept"},
        {"a paragraph of Word's namespace in a document of an unknown one under w:, read as written",
         {{"word/document.xml",
           "<w:document xmlns:w=\"urn:foreign\"><w:body><w:p xmlns:w=\"" + WordNs + "\"><w:r><w:t>kept</w:t></w:r></w:p>"
           "<w:p><w:r><w:t>too</w:t></w:r></w:p></w:body></w:document>"}},
         u"kept too"},
    });
    // Word's namespace as the default and an unknown one under w: both read w:, as the document wrote
    // them: a w:t of the unknown namespace in a Word paragraph is text, and so is its w:p.
    ExpectTexts(cntpvdr::impl::DocxFileRules, {
        {"Word's namespace as the default, an unknown one under w:",
         {{"word/document.xml",
           "<document xmlns=\"" + WordNs + "\" xmlns:w=\"urn:foreign\"><body><p><r><t>Hel</t></r><w:r><w:t>lo</w:t>"
           "</w:r></p><w:p><w:r><w:t>also</w:t></w:r></w:p></body></document>"}},
         u"Hello also"},
    });
    // A cell in no namespace at all reads as written, as in the many documents that declare none.
    ExpectTexts(cntpvdr::impl::XlsxFileRules, {
        {"cells redeclaring the namespace",
         {{"xl/worksheets/sheet1.xml",
           "<x:worksheet xmlns:x=\"" + SheetNs + "\"><x:sheetData><x:row><x:c xmlns:x=\"urn:foreign\"><x:v>1</x:v></x:c>"
           "<c xmlns=\"" + SheetNs + "\"><v>2</v></c><x:c><x:v>3</x:v></x:c><c><v>4</v></c></x:row></x:sheetData>"
           "</x:worksheet>"}},
         u"2 3 4"},
        // An unknown default namespace beside SpreadsheetML under x: reads bare, as the document wrote it.
        {"a cell of an unknown default namespace",
         {{"xl/worksheets/sheet1.xml",
           "<x:worksheet xmlns:x=\"" + SheetNs + "\" xmlns=\"urn:foreign\"><x:sheetData><x:row><x:c><x:v>1</x:v>"
           "</x:c><c><v>2</v></c></x:row></x:sheetData></x:worksheet>"}},
         u"1 2"},
    });
}

// Office 2007's pre-release workbooks write SpreadsheetML unprefixed in a namespace of before the
// release: the reader does not know it, so their names read as written, bare, and give the text that
// the final namespace gives.
TEST(MsoXmlRules, PreReleaseSpreadsheetNamespacesGiveTheFinalOnesText) {
    const std::vector<Part> parts = {
        {"xl/workbook.xml",
         "<workbook {xmlns} xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>"
         "<sheet name=\"Data\" sheetId=\"1\" r:id=\"rId1\"/><sheet name=\"More\" sheetId=\"2\" r:id=\"rId2\"/>"
         "</sheets></workbook>"},
        {"xl/worksheets/sheet1.xml",
         "<worksheet {xmlns}><sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\"><f>1+1</f><v>2</v>"
         "</c><c r=\"C1\" t=\"inlineStr\"><is><r><t>in</t></r><r><t>line</t></r></is></c></row></sheetData>"
         "</worksheet>"},
        {"xl/sharedStrings.xml",
         "<sst {xmlns} count=\"2\" uniqueCount=\"2\"><si><t>shared</t></si><si><r><t>ri</t></r><r><t>ch</t></r>"
         "<rPh sb=\"0\" eb=\"1\"><t>kana</t></rPh></si></sst>"},
    };
    const std::string namespaces[] = {SheetNs, Sheet2006_5Ns, Sheet2006_7Ns, SheetExcel2006_2Ns};
    for (const std::string& uri : namespaces) {
        SCOPED_TRACE(uri);
        std::vector<Part> spelled;
        for (const Part& part : parts) spelled.push_back({part.entry, Spell(part.xml, {{"s", "", uri}})});
        EXPECT_EQ(Extract(cntpvdr::impl::XlsxFileRules, spelled), u"Data More 2 inline shared rich");
    }
}

std::vector<Part> DocxBody(const std::string& body) {
    return {{"word/document.xml",
             "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" xmlns:wp=\"wp\">"
             "<w:body>" + body + "</w:body></w:document>"}};
}

TEST(MsoXmlRules, WordProcessingParagraphs) {
    ExpectTexts(cntpvdr::impl::DocxFileRules, {
        {"paragraphs", DocxBody("<w:p><w:r><w:t>Hello</w:t></w:r></w:p><w:p><w:r><w:t>World</w:t></w:r></w:p>"),
         u"Hello World"},
        {"runs of one word", DocxBody("<w:p><w:r><w:t>Hel</w:t></w:r><w:r><w:t>lo</w:t></w:r></w:p>"), u"Hello"},
        // A preserved text comes as written: its whitespace separates words, the attribute itself does not.
        {"a word across runs, one of them preserved",
         DocxBody("<w:p><w:r><w:t>Hel</w:t></w:r><w:r><w:t xml:space=\"preserve\">lo world </w:t></w:r>"
                  "<w:r><w:t>again</w:t></w:r></w:p>"),
         u"Hello world again"},
        {"punctuation in a preserved run of its own",
         DocxBody("<w:p><w:r><w:t>sit amet</w:t></w:r><w:proofErr w:type=\"spellEnd\"/><w:r>"
                  "<w:t xml:space=\"preserve\">, </w:t></w:r><w:r><w:t>consectetur</w:t></w:r></w:p>"),
         u"sit amet, consectetur"},
        {"preserved leading space",
         DocxBody("<w:p><w:r><w:t>Hello</w:t></w:r><w:r><w:t xml:space=\"preserve\"> world</w:t></w:r></w:p>"),
         u"Hello world"},
        {"preserved space alone",
         DocxBody("<w:p><w:r><w:t>Hello</w:t></w:r><w:r><w:t xml:space=\"preserve\"> </w:t></w:r>"
                  "<w:r><w:t>world</w:t></w:r></w:p>"),
         u"Hello world"},
        {"preserved text keeps its spaces",
         DocxBody("<w:p><w:r><w:t xml:space=\"preserve\"> a  b </w:t></w:r></w:p>"), u"a  b "},
        // Whitespace that only indents the XML is no text.
        {"indented runs",
         DocxBody("<w:p>\n  <w:r>\n    <w:t>Hel</w:t>\n  </w:r>\n  <w:r>\n    <w:t>lo</w:t>\n  </w:r>\n</w:p>"),
         u"Hello"},
        {"break", DocxBody("<w:p><w:r><w:t>Hel</w:t></w:r><w:r><w:br/><w:t>lo</w:t></w:r></w:p>"), u"Hel lo"},
        {"sibling after a preserved text",
         DocxBody("<w:p><w:r><w:t xml:space=\"preserve\">a</w:t><w:tab/><w:t>b</w:t></w:r></w:p>"), u"a b"},
        {"same run without the attribute", DocxBody("<w:p><w:r><w:t>a</w:t><w:x/><w:t>b</w:t></w:r></w:p>"), u"ab"},
        {"another sibling ends the preserved run",
         DocxBody("<w:p><w:r><w:t xml:space=\"preserve\">a</w:t><w:x/><w:y/><w:t>b</w:t></w:r></w:p>"), u"ab"},
        {"an element inside a preserved text",
         DocxBody("<w:p><w:r><w:t xml:space=\"preserve\">a<w:x>b</w:x> <w:x/>c</w:t></w:r></w:p>"), u"ab c"},
        {"preserved in the paragraph before",
         DocxBody("<w:p><w:r><w:t xml:space=\"preserve\">a</w:t></w:r></w:p><w:p><w:r><w:t>b</w:t><w:t>c</w:t></w:r></w:p>"),
         u"a bc"},
        {"drawings at any depth",
         DocxBody("<w:p><w:r><w:t>a</w:t></w:r><w:r><w:drawing><wp:inline><w:drawing><w:t>x</w:t></w:drawing>"
                  "<w:t>y</w:t></wp:inline></w:drawing></w:r><w:r><w:t>b</w:t></w:r></w:p>"),
         u"ab"},
        // Tables at any depth and content controls anywhere give their text as body paragraphs do, each
        // cell apart; a control's properties and a drawing in a cell add nothing.
        {"table with a nested table and a content control in a cell",
         DocxBody("<w:p><w:r><w:t>before</w:t></w:r></w:p><w:tbl><w:tblPr><w:tblW w:w=\"0\"/></w:tblPr><w:tr>"
                  "<w:tc><w:tcPr/><w:p><w:r><w:t>one</w:t></w:r></w:p></w:tc>"
                  "<w:tc><w:tbl><w:tr><w:tc><w:p><w:r><w:t>nested</w:t></w:r></w:p></w:tc><w:tc><w:p><w:r><w:t>"
                  "deep</w:t></w:r></w:p></w:tc></w:tr></w:tbl><w:p/></w:tc>"
                  "<w:tc><w:sdt><w:sdtPr><w:alias w:val=\"Name\"/><w:placeholder><w:docPart>hint</w:docPart>"
                  "</w:placeholder></w:sdtPr><w:sdtContent><w:p><w:r><w:t>control</w:t></w:r></w:p></w:sdtContent>"
                  "</w:sdt></w:tc></w:tr><w:tr><w:tc><w:p><w:r><w:t>Hel</w:t></w:r><w:r><w:t>lo</w:t></w:r>"
                  "<w:r><w:drawing><w:t>picture</w:t></w:drawing></w:r></w:p></w:tc><w:tc><w:p/></w:tc><w:tc><w:p>"
                  "<w:r><w:t>last</w:t></w:r></w:p></w:tc></w:tr></w:tbl><w:p><w:r><w:t>after</w:t></w:r></w:p>"),
         u"before one nested deep control Hello last after"},
        {"content controls in the body and in a paragraph",
         DocxBody("<w:sdt><w:sdtPr><w:docPartObj><w:docPartGallery w:val=\"Table of Contents\"/></w:docPartObj>"
                  "</w:sdtPr><w:sdtEndPr/><w:sdtContent><w:p><w:r><w:t>Contents</w:t></w:r></w:p><w:p><w:r><w:t>"
                  "Intro</w:t></w:r><w:r><w:tab/><w:t>1</w:t></w:r></w:p></w:sdtContent></w:sdt>"
                  "<w:p><w:r><w:t xml:space=\"preserve\">Name: </w:t></w:r><w:sdt><w:sdtPr/><w:sdtContent><w:r>"
                  "<w:t>Ada</w:t></w:r></w:sdtContent></w:sdt></w:p>"),
         u"Contents Intro 1 Name: Ada"},
        {"any other text of a paragraph",
         DocxBody("<w:p><w:r><w:t>a</w:t></w:r><w:ins><w:r><w:t>b</w:t></w:r></w:ins><w:hyperlink><w:r><w:t>c</w:t>"
                  "</w:r></w:hyperlink><w:fldSimple w:instr=\"PAGE\"><w:r><w:t>3</w:t></w:r></w:fldSimple></w:p>"),
         u"abc3"},
        // Tabs and carriage returns separate words as breaks do; a paragraph's tab stops add nothing.
        {"tab", DocxBody("<w:p><w:r><w:t>Name</w:t><w:tab/><w:t>Value</w:t></w:r></w:p>"), u"Name Value"},
        {"carriage return", DocxBody("<w:p><w:r><w:t>Line1</w:t><w:cr/><w:t>Line2</w:t></w:r></w:p>"), u"Line1 Line2"},
        {"tab stops and a leading tab",
         DocxBody("<w:p><w:pPr><w:tabs><w:tab w:val=\"left\" w:pos=\"720\"/></w:tabs></w:pPr><w:r><w:tab/>"
                  "<w:t>a</w:t></w:r></w:p><w:p><w:pPr><w:tabs><w:tab w:pos=\"1\"/></w:tabs></w:pPr><w:r><w:t>b</w:t>"
                  "</w:r></w:p>"),
         u"a b"},
        // A tracked deletion and a field's instructions are not the document's text; the field's result is.
        {"tracked change",
         DocxBody("<w:p><w:del><w:r><w:delText>old</w:delText></w:r></w:del><w:ins><w:r><w:t>new</w:t></w:r></w:ins>"
                  "</w:p>"),
         u"new"},
        {"deleted field instructions",
         DocxBody("<w:p><w:del><w:r><w:delInstrText xml:space=\"preserve\"> PAGE </w:delInstrText></w:r></w:del>"
                  "<w:r><w:t>x</w:t></w:r></w:p>"),
         u"x"},
        {"page-number field",
         DocxBody("<w:p><w:r><w:t xml:space=\"preserve\">Page </w:t></w:r><w:r><w:fldChar w:fldCharType=\"begin\"/>"
                  "</w:r><w:r><w:instrText xml:space=\"preserve\"> PAGE   \\* MERGEFORMAT </w:instrText></w:r><w:r>"
                  "<w:fldChar w:fldCharType=\"separate\"/></w:r><w:r><w:t>3</w:t></w:r><w:r>"
                  "<w:fldChar w:fldCharType=\"end\"/></w:r></w:p>"),
         u"Page 3"},
        {"two document parts", {DocxBody("<w:p><w:r><w:t>one</w:t></w:r></w:p>")[0],
                                {"word/document2.xml", "<w:document><w:body><w:p><w:r><w:t>two</w:t></w:r></w:p>"
                                                       "</w:body></w:document>"}},
         u"one two"},
    });
}

TEST(MsoXmlRules, SpreadsheetCellsSharedStringsAndSheetNames) {
    const Part workbook{"xl/workbook.xml",
                        "<workbook><sheets><sheet name=\"Alpha\" sheetId=\"1\"/><sheet sheetId=\"2\"/>"
                        "<sheet name=\"B\xc3\xa9ta\"/></sheets></workbook>"};
    const Part sheet{"xl/worksheets/sheet1.xml",
                     "<worksheet><sheetData><row r=\"1\">"
                     "<c r=\"A1\" t=\"s\"><v>0</v></c>"
                     "<c r=\"B1\"><v>42</v></c>"
                     "<c r=\"C1\"><f>SUM(B1)</f><v>7</v></c>"
                     "<c r=\"D1\" t=\"inlineStr\"><is><t>inline</t></is></c>"
                     "<c t=\"inlineStr\"><is><r><t>Bo</t></r><r><rPr><b/><sz val=\"11\"/></rPr><t>ld</t></r>"
                     "<r><t xml:space=\"preserve\"> rich</t></r></is></c>"
                     "<c t=\"str\"><v>s</v></c><c t=\"b\"><v>1</v></c><c t=\"e\"><v>#N/A</v></c>"
                     "<c r=\"E1\"/>"
                     "</row></sheetData></worksheet>"};
    const Part strings{"xl/sharedStrings.xml",
                       "<sst><si><t>one</t></si><si><r><rPr><b/></rPr><t>Bold</t></r><r><t xml:space=\"preserve\">"
                       " plain</t></r></si><si><t>two</t><rPh sb=\"0\" eb=\"1\"><t>ignored</t></rPh></si>"
                       "<si><r><t>Hel</t></r><r><t>lo</t></r><rPh><r><t>no</t></r></rPh></si></sst>"};
    ExpectTexts(cntpvdr::impl::XlsxFileRules, {
        {"sheet names", {workbook}, u"Alpha B\u00e9ta"},
        {"cells: values, no shared-string indices, no formulas", {sheet}, u"42 7 inline Bold rich s 1 #N/A"},
        // Plain items and rich ones, one piece each; phonetic runs add nothing.
        {"shared strings", {strings}, u"one Bold plain two Hello"},
        {"archive order", {workbook, sheet, strings}, u"Alpha B\u00e9ta 42 7 inline Bold rich s 1 #N/A one Bold plain two Hello"},
        {"other archive order", {strings, sheet, workbook},
         u"one Bold plain two Hello 42 7 inline Bold rich s 1 #N/A Alpha B\u00e9ta"},
        // The runs of a rich string join as written, with the whitespace of their texts.
        {"rich runs",
         {{"xl/sharedStrings.xml",
           "<sst><si><r><t>Bold</t></r><r><rPr><b/></rPr><t>er</t></r></si><si><r><t>a</t></r><r>"
           "<t xml:space=\"preserve\"> </t></r><r><t>b</t></r></si><si><t>plain</t></si></sst>"}},
         u"Bolder a b plain"},
    });
}

std::vector<Part> Slide(const std::string& tree) {
    return {{"ppt/slides/slide1.xml", "<p:sld><p:cSld><p:spTree>" + tree + "</p:spTree></p:cSld></p:sld>"}};
}

TEST(MsoXmlRules, PresentationShapesAndTables) {
    const std::string runs = "<p:txBody><a:p><a:r><a:t>Hel</a:t></a:r><a:r><a:t>lo</a:t></a:r></a:p></p:txBody>";
    ExpectTexts(cntpvdr::impl::PptxFileRules, {
        {"runs of a paragraph join", Slide("<p:sp>" + runs + "</p:sp>"), u"Hello"},
        {"a superscript run, spaces of a run, breaks and paragraphs",
         Slide("<p:sp><p:txBody><a:bodyPr/><a:p><a:r><a:t>Growth 12</a:t></a:r><a:r><a:rPr baseline=\"30000\"/>"
               "<a:t>%</a:t></a:r><a:r><a:t> up</a:t></a:r><a:r><a:t> </a:t></a:r><a:r><a:t>now</a:t></a:r>"
               "<a:br/><a:r><a:t>next</a:t></a:r><a:fld type=\"slidenum\"><a:t>7</a:t></a:fld><a:r><a:t>line"
               "</a:t></a:r></a:p><a:p>\n <a:r>\n <a:t>Second</a:t>\n </a:r>\n <a:r><a:t>para</a:t></a:r></a:p>"
               "</p:txBody></p:sp>"),
         u"Growth 12% up now next line Secondpara"},
        {"table cells",
         Slide("<p:graphicFrame><a:graphic><a:graphicData><a:tbl><a:tr><a:tc><a:txBody><a:p><a:r><a:t>cell</a:t>"
               "</a:r></a:p></a:txBody></a:tc><a:tc><a:txBody><a:p><a:r><a:t>two</a:t></a:r></a:p></a:txBody></a:tc>"
               "</a:tr></a:tbl></a:graphicData></a:graphic></p:graphicFrame>"),
         u"cell two"},
        {"relationships are not slides", {{"ppt/slides/_rels/slide1.xml.rels", "<a>x</a>"}}, u""},
    });
}

// A group as writers put it: its name and frame first, then its shapes.
std::string Group(const std::string& shapes) {
    return "<p:grpSp><p:nvGrpSpPr><p:cNvPr id=\"9\" name=\"Group 8\" descr=\"a diagram\"/><p:cNvGrpSpPr/><p:nvPr/>"
           "</p:nvGrpSpPr><p:grpSpPr><a:xfrm><a:off x=\"0\" y=\"0\"/></a:xfrm></p:grpSpPr>" + shapes + "</p:grpSp>";
}

std::string Shape(const std::string& text) {
    return "<p:sp><p:nvSpPr><p:cNvPr id=\"2\" name=\"Box\"/></p:nvSpPr><p:spPr/><p:txBody><a:bodyPr/><a:p><a:r>"
           "<a:t>" + text + "</a:t></a:r></a:p></p:txBody></p:sp>";
}

TEST(MsoXmlRules, PresentationGroups) {
    std::string deep;
    for (int i = 0; i < 9000; ++i) deep += "<p:grpSp><p:grpSpPr/>";
    deep += Shape("deepest");
    for (int i = 0; i < 9000; ++i) deep += "</p:grpSp>";
    const std::string table =
        "<p:graphicFrame><a:graphic><a:graphicData><a:tbl><a:tr><a:tc><a:txBody><a:p><a:r><a:t>cell</a:t></a:r>"
        "</a:p></a:txBody></a:tc><a:tc><a:txBody><a:p><a:r><a:t>two</a:t></a:r></a:p></a:txBody></a:tc></a:tr>"
        "</a:tbl></a:graphicData></a:graphic></p:graphicFrame>";
    const std::string picture = "<p:pic><p:nvPicPr><p:cNvPr id=\"5\" name=\"Logo\" descr=\"alt text\"/></p:nvPicPr>"
                                "<p:blipFill><a:blip r:embed=\"rId2\"/></p:blipFill><p:spPr/></p:pic>";
    ExpectTexts(cntpvdr::impl::PptxFileRules, {
        // Paragraphs in groups keep their runs whole and their breaks, as on the slide.
        {"a group on a slide",
         Slide(Group("<p:sp><p:txBody><a:p><a:r><a:t>Hel</a:t></a:r><a:r><a:t>lo</a:t></a:r><a:br/><a:r><a:t>next"
                     "</a:t></a:r></a:p><a:p><a:r><a:t>para</a:t></a:r></a:p></p:txBody></p:sp>")),
         u"Hello next para"},
        {"groups in groups, each shape in document order",
         Slide(Shape("first") + Group(Shape("outer") + Group(Shape("inner") + Group(Shape("deepest")) + Shape("inner2")) +
                                      Shape("outer2")) +
               Shape("between") + Group(Shape("second group")) + Shape("last")),
         u"first outer inner deepest inner2 outer2 between second group last"},
        {"groups nested nine thousand deep", Slide(deep + Shape("after")), u"deepest after"},
        {"a table in a group", Slide(Group(Shape("title") + Group(table))), u"title cell two"},
        {"a picture in a group adds nothing", Slide(Group(picture + Shape("caption") + picture)), u"caption"},
        // What the slide leaves out a group leaves out: text outside shapes, a group inside a shape
        // (none of the chain), a paragraph whose shape is not directly in a group.
        {"only the shapes of groups",
         Slide("stray<p:txBody><a:p><a:r><a:t>loose</a:t></a:r></a:p></p:txBody>" +
               Group("stray<p:sp><p:grpSp>" + Shape("x") + "</p:grpSp><p:txBody><a:p><a:r><a:t>shape</a:t></a:r></a:p>"
                     "</p:txBody></p:sp><p:grpSpPr><p:sp><p:txBody><a:p><a:r><a:t>y</a:t></a:r></a:p></p:txBody>"
                     "</p:sp></p:grpSpPr><mc:AlternateContent><mc:Choice>" + Shape("z") + "</mc:Choice>"
                     "</mc:AlternateContent><p:txBody><a:p><a:r><a:t>w</a:t></a:r></a:p></p:txBody>") +
               "<p:grpSpPr><p:sp><p:txBody><a:p><a:r><a:t>v</a:t></a:r></a:p></p:txBody></p:sp></p:grpSpPr>"),
         u"shape"},
    });
}

std::string OdfBody(const std::string& kind, const std::string& body) {
    return "<office:document-content><office:body><office:" + kind + ">" + body + "</office:" + kind +
           "></office:body></office:document-content>";
}

TEST(MsoXmlRules, OpenDocumentBodies) {
    ExpectTexts(cntpvdr::impl::OdtFileRules, {
        {"text body", {{"content.xml", OdfBody("text", "<text:h>Title</text:h><text:p>Hel<text:span>lo</text:span></text:p>")}},
         u"Title Hello"},
        // Spans, links and marks inside a word leave it whole; whitespace between them is a space;
        // every other boundary separates words.
        {"inline elements",
         {{"content.xml",
           OdfBody("text",
                   "<text:p>An <text:a xlink:href=\"http://x\">exam</text:a>ple, <text:span>Bold</text:span> "
                   "<text:span>it</text:span><text:span>alic</text:span>, book<text:bookmark text:name=\"b\"/>mark"
                   "<text:span> end</text:span></text:p><text:h>Head<text:span>ing</text:span></text:h>"
                   "<text:list><text:list-item><text:p>item</text:p></text:list-item></text:list>"
                   "<text:p>Hel<text:s/>lo<text:tab/>tab<text:line-break/>line</text:p>")}},
         u"An example, Bold italic, bookmark end Heading item Hel lo tab line"},
        {"other parts", {{"styles.xml", OdfBody("text", "<text:p>x</text:p>")}}, u""},
    });
    ExpectTexts(cntpvdr::impl::OdsFileRules, {
        {"table names before their cells",
         {{"content.xml",
           OdfBody("spreadsheet",
                   "<table:table table:name=\"Sheet1\"><table:table-row><table:table-cell><text:p>a</text:p>"
                   "</table:table-cell><table:table-cell><text:p>b<text:span>c</text:span></text:p>"
                   "</table:table-cell></table:table-row></table:table><table:table table:name=\"Two\"/>"
                   "<table:table/>")}},
         u"Sheet1 a bc Two"},
    });
    const std::string cell = "<draw:frame><table:table><table:table-row><table:table-cell>";
    const std::string cellEnd = "</table:table-cell></table:table-row></table:table></draw:frame>";
    ExpectTexts(cntpvdr::impl::OdpFileRules, {
        {"shapes and text boxes",
         {{"content.xml",
           OdfBody("presentation",
                   "<draw:page><draw:custom-shape><text:p>sha<text:span>pe</text:span></text:p></draw:custom-shape>"
                   "<draw:frame><draw:text-box><text:p>b<text:a>ox</text:a></text:p></draw:text-box></draw:frame>"
                   "</draw:page>")}},
         u"shape box"},
        {"table cells: lists only",
         {{"content.xml",
           OdfBody("presentation", "<draw:page>" + cell + "<text:p>para</text:p><text:list><text:list-item><text:p>item"
                                   "</text:p></text:list-item></text:list>" + cellEnd + "</draw:page>")}},
         u"item"},
    });
}

// A page's custom shape as LibreOffice writes it: its text, then its geometry.
std::string CustomShape(const std::string& text) {
    return "<draw:custom-shape draw:style-name=\"gr2\"><svg:title>shape title</svg:title>" + text +
           "<draw:enhanced-geometry draw:type=\"rectangle\"/></draw:custom-shape>";
}

std::string TextBox(const std::string& text) { return "<draw:frame><draw:text-box>" + text + "</draw:text-box></draw:frame>"; }

std::string List(const std::string& items) { return "<text:list text:style-name=\"L2\">" + items + "</text:list>"; }

std::string Item(const std::string& content) { return "<text:list-item>" + content + "</text:list-item>"; }

std::vector<Part> Pages(const std::string& pages) { return {{"content.xml", OdfBody("presentation", pages)}}; }

TEST(MsoXmlRules, OpenDocumentPresentationShapesListsAndGroups) {
    const std::string notes = "<presentation:notes><draw:page-thumbnail/>" + TextBox("<text:p>note</text:p>") +
                              "<draw:g>" + TextBox("<text:p>grouped note</text:p>") + "</draw:g></presentation:notes>";
    const std::string picture = "<draw:frame><draw:image xlink:href=\"Pictures/1.png\"><text:p/></draw:image>"
                                "<svg:title>Logo</svg:title><svg:desc>alt text</svg:desc></draw:frame>";
    const std::string table = "<draw:frame><table:table><table:table-row><table:table-cell><text:p>para</text:p>"
                              "<text:list><text:list-item><text:p>item</text:p></text:list-item></text:list>"
                              "</table:table-cell></table:table-row></table:table></draw:frame>";
    ExpectTexts(cntpvdr::impl::OdpFileRules, {
        {"a custom shape with a list and a nested list",
         Pages("<draw:page>" +
               CustomShape("<text:p>Head<text:span>ing</text:span></text:p>" +
                           List(Item("<text:p>first</text:p>") +
                                Item("<text:p>sec<text:span>ond</text:span></text:p>" + List(Item("<text:p>nested</text:p>")))) +
                           List(Item(List(Item("<text:p>deep</text:p>")))) + "<text:p>after</text:p>") +
               "</draw:page>"),
         u"Heading first second nested deep after"},
        // Groups at any depth give what the page's shapes give, in document order; their titles, the
        // pictures in them and the notes give nothing.
        {"groups of frames and custom shapes",
         Pages("<draw:page>" + TextBox("<text:p>title</text:p>") + "<draw:g><svg:title>Group</svg:title>" +
               CustomShape("<text:p>box</text:p>") + "<draw:g>" + TextBox("<text:p>caption</text:p>") + picture +
               "<draw:g>" + CustomShape(List(Item("<text:p>bullet</text:p>"))) + "</draw:g>" + table + "</draw:g>" +
               CustomShape("<text:p>outer</text:p>") + "</draw:g>" + CustomShape("<text:p>after</text:p>") +
               "<draw:g>" + TextBox("<text:p>second</text:p>") + "</draw:g>" + notes + "</draw:page><draw:page>" +
               "<draw:g>" + TextBox("<text:p>next page</text:p>") + "</draw:g></draw:page>"),
         u"title box caption bullet item outer after second next page"},
        {"notes and text outside shapes stay out",
         Pages("<draw:page>stray<text:p>loose</text:p>" + notes + "<draw:g>stray<text:p>loose</text:p>"
               "<draw:custom-shape><draw:g>" + TextBox("<text:p>in a shape</text:p>") + "</draw:g></draw:custom-shape>"
               "</draw:g></draw:page>"),
         u""},
    });
}

}  // namespace
