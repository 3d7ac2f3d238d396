#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Common/Fs.h"
#include "TestSupport/ErrorText.h"
#include "TestSupport/MemoryStream.h"
#include "xml/XmlReader.h"

namespace {

// One entry as a line: "S path", "E path" or "T path [text]".
std::string Describe(const cmn::XmlEntry& entry) {
    switch (entry.type) {
    case cmn::XmlElementStart: return "S " + *entry.path;
    case cmn::XmlElementEnd: return "E " + *entry.path;
    default: return "T " + *entry.path + " [" + std::string(entry.text, entry.length) + "]";
    }
}

struct Parsed {
    std::vector<std::string> entries;
    std::vector<std::string> errors;
};

Parsed StreamParse(cmn::IStream& stream, std::size_t chunk = 1 << 20) {
    Parsed out;
    cmn::XmlStreamParse(
        stream, [&](const cmn::XmlEntry& e) { out.entries.push_back(Describe(e)); },
        [&](const std::string& m) { out.errors.push_back(m); }, chunk);
    return out;
}

Parsed StreamParse(const std::string& xml, std::size_t chunk = 1 << 20) {
    ts::MemoryStream stream(xml);
    return StreamParse(stream, chunk);
}

using Lines = std::vector<std::string>;

TEST(XmlStreamParse, DeliversEntriesWithTheirPaths) {
    struct Case {
        const char* xml;
        Lines entries;
    } cases[] = {
        {"<a><b><c/></b></a>", {"S a", "S a/b", "S a/b/c", "E a/b/c", "E a/b", "E a"}},
        // whitespace between elements is no entry; leading whitespace of text is dropped
        {"<a>\n  <b>  x</b>\n</a>", {"S a", "S a/b", "T a/b [x]", "E a/b", "E a"}},
        // the text between two element events is one entry: line breaks, references and CDATA
        // included, its leading whitespace dropped once
        {"<a>one\ntwo</a>", {"S a", "T a [one\ntwo]", "E a"}},
        {"<a>x &amp; y</a>", {"S a", "T a [x & y]", "E a"}},
        {"<a>\n  &#220;n&#239;c&#246;d&#233; &lt;<![CDATA[<b>]]>&#10;z</a>",
         {"S a", "T a [\xc3\x9cn\xc3\xaf" "c\xc3\xb6" "d\xc3\xa9 <<b>\nz]", "E a"}},
        {"<a>x<b/> y </a>", {"S a", "T a [x]", "S a/b", "E a/b", "T a [y ]", "E a"}},
        {"<a> &#32;\n<![CDATA[ ]]>&#9;</a>", {"S a", "E a"}},  // whitespace alone, however written
        // undeclared prefixes stay in the names; the declared encoding decides, text arrives as UTF-8
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><w:d><w:t>caf\xe9</w:t></w:d>",
         {"S w:d", "S w:d/w:t", "T w:d/w:t [caf\xc3\xa9]", "E w:d/w:t", "E w:d"}},
        {"<a><![CDATA[ z ]]></a>", {"S a", "T a [z ]", "E a"}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        const Parsed parsed = StreamParse(c.xml);
        EXPECT_EQ(parsed.entries, c.entries);
        EXPECT_EQ(parsed.errors, Lines{});
    }
}

TEST(XmlStreamParse, ReportsParseErrorsAndGoesOn) {
    struct Case {
        const char* xml;
        std::size_t chunk;
        Lines errors;
        Lines entries;
    } cases[] = {
        // cut off inside the root: expat's message for the final chunk, then the open elements
        {"<a><b>x", 1 << 20, {"Expat error : (no element found, line: 1", "Uncompleted XMl"},
         {"S a", "S a/b", "T a/b [x]"}},
        {"<a>\n<b></c>", 1 << 20, {"Expat error : (mismatched tag, line: 2", "Uncompleted XMl"}, {"S a", "S a/b"}},
        // garbage after a closed root: elements are all closed
        {"<a/>junk", 1 << 20, {"Expat error : (junk after document element, line: 1"}, {"S a", "E a"}},
        // every chunk after the failing one reports the same error once more
        {"<a></b><c>more text to fill chunks</c></a>", 8,
         {"Expat error : (mismatched tag, line: 1", "Expat error : (mismatched tag, line: 1",
          "Expat error : (mismatched tag, line: 1", "Expat error : (mismatched tag, line: 1",
          "Expat error : (mismatched tag, line: 1", "Expat error : (mismatched tag, line: 1", "Uncompleted XMl"},
         {"S a"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        const Parsed parsed = StreamParse(c.xml, c.chunk);
        EXPECT_EQ(parsed.errors, c.errors);
        EXPECT_EQ(parsed.entries, c.entries);
    }
}

// Whitespace the reader drops is marked on the entry after it ("+" before the line): at the start of a
// run of text, or alone before an element's start or end; wherever the chunks end.
TEST(XmlStreamParse, MarksTheEntryAfterDroppedWhitespace) {
    const auto parse = [](const std::string& xml, std::size_t chunk) {
        Lines lines;
        ts::MemoryStream stream(xml);
        cmn::XmlStreamParse(
            stream, [&](const cmn::XmlEntry& e) { lines.push_back((e.spaceBefore ? "+" : "") + Describe(e)); },
            [](const std::string& m) { ADD_FAILURE() << m; }, chunk);
        return lines;
    };
    struct Case {
        const char* xml;
        Lines entries;
    } cases[] = {
        {"<a>x</a>", {"S a", "T a [x]", "E a"}},
        {"<a> x</a>", {"S a", "+T a [x]", "E a"}},
        {"<a>x </a>", {"S a", "T a [x ]", "E a"}},  // trailing whitespace stays in the text
        {"<a> </a>", {"S a", "+E a"}},
        {"<a>x<b/> <c/></a>", {"S a", "T a [x]", "S a/b", "E a/b", "+S a/c", "E a/c", "E a"}},
        {"<a>\n  <b>&#32;&#9;y</b>\n</a>", {"S a", "+S a/b", "+T a/b [y]", "E a/b", "+E a"}},
        {"<a><![CDATA[ ]]>z</a>", {"S a", "+T a [z]", "E a"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        for (std::size_t chunk = 1; chunk <= std::strlen(c.xml); ++chunk) {
            SCOPED_TRACE(chunk);
            EXPECT_EQ(parse(c.xml, chunk), c.entries);
        }
    }
}

// Wherever a chunk ends (inside a name, a reference, a character, CDATA or the text itself), the entries
// are those of the whole document read at once.
TEST(XmlStreamParse, ChunksSplitTheDocumentAnywhere) {
    const std::string xml = "<r><p a=\"1\">alpha &amp; \xc3\xa9t\xc3\xa9\n beta</p><p>&#x65E5;<![CDATA[ <c> ]]>"
                            "&quot;1234567&quot;</p> <q/>\n tail </r>";
    const Parsed whole = StreamParse(xml);
    ASSERT_EQ(whole.entries, (Lines{"S r", "S r/p", "T r/p [alpha & \xc3\xa9t\xc3\xa9\n beta]", "E r/p", "S r/p",
                                    "T r/p [\xe6\x97\xa5 <c> \"1234567\"]", "E r/p", "S r/q", "E r/q", "T r [tail ]",
                                    "E r"}));
    for (std::size_t chunk = 1; chunk <= xml.size(); ++chunk) {
        SCOPED_TRACE(chunk);
        const Parsed parsed = StreamParse(xml, chunk);
        EXPECT_EQ(parsed.errors, Lines{});
        EXPECT_EQ(parsed.entries, whole.entries);
    }
}

// Namespaces the reader knows, as the tests below write them into documents.
#define WORD "http://schemas.openxmlformats.org/wordprocessingml/2006/main"
#define WORD_STRICT "http://purl.oclc.org/ooxml/wordprocessingml/main"
#define SHEET "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
#define DRAWING "http://schemas.openxmlformats.org/drawingml/2006/main"
#define SLIDE "http://schemas.openxmlformats.org/presentationml/2006/main"
#define ODF_TABLE "urn:oasis:names:tc:opendocument:xmlns:table:1.0"
// SpreadsheetML's namespaces before Office 2007 was released: the reader does not know them.
#define SHEET_2006_5 "http://schemas.openxmlformats.org/spreadsheetml/2006/5/main"
#define SHEET_2006_7 "http://schemas.openxmlformats.org/spreadsheetml/2006/7/main"
#define SHEET_EXCEL_2006_2 "http://schemas.microsoft.com/office/excel/2006/2"

// Starts with the names of their attributes: "S path (name name)".
Lines NamedEntries(const std::string& xml) {
    Lines lines;
    ts::MemoryStream stream(xml);
    cmn::XmlStreamParse(
        stream,
        [&](const cmn::XmlEntry& e) {
            std::string line = Describe(e);
            if (e.type == cmn::XmlElementStart) {
                line += " (";
                for (std::size_t i = 0; e.attributes[i]; i += 2) line += (i ? " " : "") + std::string(e.attributes[i]);
                line += ")";
            }
            lines.push_back(line);
        },
        [](const std::string& m) { ADD_FAILURE() << m; }, 7);
    return lines;
}

// An element of a known namespace is named by its usual prefix whatever the document binds to it, and
// so is a prefixed attribute; a name of a namespace the reader does not know reads as written, under a
// usual prefix (or none, SpreadsheetML's) too.
TEST(XmlStreamParse, NamesElementsAndAttributesByTheirNamespace) {
    struct Case {
        const char* xml;
        Lines entries;  // without the ends, when all is well
    } cases[] = {
        {"<ns0:document xmlns:ns0=\"" WORD "\"><ns0:body ns0:val=\"1\" val=\"2\" xml:space=\"preserve\"/>"
         "</ns0:document>",
         {"S w:document (xmlns:ns0)", "S w:document/w:body (w:val val xml:space)"}},
        {"<document xmlns=\"" WORD "\"><body val=\"2\"/></document>",  // unprefixed attributes have no namespace
         {"S w:document (xmlns)", "S w:document/w:body (val)"}},
        {"<w:document xmlns:w=\"" WORD_STRICT "\"><ns1:p xmlns:ns1=\"" WORD_STRICT "\"/></w:document>",
         {"S w:document (xmlns:w)", "S w:document/w:p (xmlns:ns1)"}},
        {"<x:worksheet xmlns:x=\"" SHEET "\"><x:c t=\"s\"/></x:worksheet>",
         {"S worksheet (xmlns:x)", "S worksheet/c (t)"}},
        {"<worksheet xmlns=\"" SHEET "\"><c t=\"s\"/></worksheet>", {"S worksheet (xmlns)", "S worksheet/c (t)"}},
        // the usual prefixes of two namespaces swapped
        {"<a:sld xmlns:a=\"" SLIDE "\" xmlns:p=\"" DRAWING "\"><p:p/></a:sld>",
         {"S p:sld (xmlns:a xmlns:p)", "S p:sld/a:p ()"}},
        {"<table xmlns=\"" ODF_TABLE "\" name=\"x\"><ns3:t xmlns:ns3=\"" ODF_TABLE "\" ns3:name=\"y\"/></table>",
         {"S table:table (xmlns name)", "S table:table/table:t (xmlns:ns3 table:name)"}},
        // a usual prefix, or none, bound to a namespace the reader does not know reads as written, as
        // where nothing is declared
        {"<w:document xmlns:w=\"urn:x\"><w:p w:val=\"1\" xml:space=\"preserve\"/></w:document>",
         {"S w:document (xmlns:w)", "S w:document/w:p (w:val xml:space)"}},
        {"<worksheet xmlns=\"urn:x\"><c t=\"s\"/></worksheet>", {"S worksheet (xmlns)", "S worksheet/c (t)"}},
        {"<table:table xmlns:table=\"urn:x\" table:name=\"n\"/>", {"S table:table (xmlns:table table:name)"}},
        // beside a known namespace renamed to the same usual prefix, or to none, both read alike: as
        // the document wrote the unknown one
        {"<document xmlns=\"" WORD "\" xmlns:w=\"urn:x\"><w:p w:val=\"1\"/><p val=\"2\"/></document>",
         {"S w:document (xmlns xmlns:w)", "S w:document/w:p (w:val)", "S w:document/w:p (val)"}},
        {"<x:worksheet xmlns:x=\"" SHEET "\" xmlns=\"urn:x\"><x:c/><c/></x:worksheet>",
         {"S worksheet (xmlns:x xmlns)", "S worksheet/c ()", "S worksheet/c ()"}},
        // a pre-release namespace under a prefix of its own: as written, as before namespaces were read
        {"<x:worksheet xmlns:x=\"" SHEET_2006_5 "\"><x:c/></x:worksheet>",
         {"S x:worksheet (xmlns:x)", "S x:worksheet/x:c ()"}},
        // and a renamed known namespace stays renamed beside them
        {"<w:document xmlns:w=\"urn:x\" xmlns:ns0=\"" WORD "\"><w:p/><ns0:p/></w:document>",
         {"S w:document (xmlns:w xmlns:ns0)", "S w:document/w:p ()", "S w:document/w:p ()"}},
        // other prefixes bound elsewhere, undeclared prefixes and unprefixed names without a default
        // namespace read as written, beside a renamed one
        {"<ns0:document xmlns:ns0=\"" WORD "\" xmlns:mc=\"urn:x\"><mc:choice/><w:p/><c/><ns9:q/></ns0:document>",
         {"S w:document (xmlns:ns0 xmlns:mc)", "S w:document/mc:choice ()", "S w:document/w:p ()", "S w:document/c ()",
          "S w:document/ns9:q ()"}},
        // an empty name undeclares the default namespace
        {"<document xmlns=\"" WORD "\"><e xmlns=\"\"><f/></e></document>",
         {"S w:document (xmlns)", "S w:document/e (xmlns)", "S w:document/e/f ()"}},
        // "xml" is bound by XML itself
        {"<w:p xmlns:xml=\"urn:x\" xml:space=\"preserve\"><xml:t/></w:p>",
         {"S w:p (xmlns:xml xml:space)", "S w:p/xml:t ()"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        Lines starts;
        for (const std::string& line : NamedEntries(c.xml))
            if (line[0] == 'S') starts.push_back(line);
        EXPECT_EQ(starts, c.entries);
    }
}

// Office 2007's pre-release workbooks bind SpreadsheetML's namespaces of before the release as their
// default namespace: their names read bare, as the final namespace's do, attributes and all.
TEST(XmlStreamParse, PreReleaseSpreadsheetNamespacesReadAsTheFinalOne) {
    const auto worksheet = [](const char* uri) {
        return std::string("<worksheet xmlns=\"") + uri + "\" xmlns:r=\"http://schemas.openxmlformats.org/"
               "officeDocument/2006/relationships\"><sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c>"
               "<c r=\"B1\"><f>1+1</f><v>2</v></c></row></sheetData><hyperlinks><hyperlink r:id=\"rId1\"/>"
               "</hyperlinks></worksheet>";
    };
    const Lines final = NamedEntries(worksheet(SHEET));
    ASSERT_EQ(final[0], "S worksheet (xmlns xmlns:r)");
    for (const char* uri : {SHEET, SHEET_2006_5, SHEET_2006_7, SHEET_EXCEL_2006_2}) {
        SCOPED_TRACE(uri);
        EXPECT_EQ(NamedEntries(worksheet(uri)), final);
    }
}

// A declaration on an inner element holds from its start to its end, and the outer one again after.
TEST(XmlStreamParse, InnerDeclarationsHoldUntilTheirElementEnds) {
    struct Case {
        const char* xml;
        Lines entries;
    } cases[] = {
        // a usual prefix bound inside to a namespace the reader does not know, and the other way round:
        // w: reads w: throughout
        {"<w:d xmlns:w=\"" WORD "\"><w:a xmlns:w=\"urn:x\"><w:b/></w:a><w:c/></w:d>",
         {"S w:d ()", "S w:d/w:a ()", "S w:d/w:a/w:b ()", "E w:d/w:a/w:b", "E w:d/w:a", "S w:d/w:c ()",
          "E w:d/w:c", "E w:d"}},
        {"<w:d xmlns:w=\"urn:x\"><w:a xmlns:w=\"" WORD "\"><w:b/></w:a><w:c/></w:d>",
         {"S w:d ()", "S w:d/w:a ()", "S w:d/w:a/w:b ()", "E w:d/w:a/w:b", "E w:d/w:a", "S w:d/w:c ()",
          "E w:d/w:c", "E w:d"}},
        // the same with the default namespace, where the known one is renamed
        {"<d xmlns=\"" WORD "\"><a xmlns=\"urn:x\"><b/></a><c/></d>",
         {"S w:d ()", "S w:d/a ()", "S w:d/a/b ()", "E w:d/a/b", "E w:d/a", "S w:d/w:c ()", "E w:d/w:c", "E w:d"}},
        {"<d xmlns=\"urn:x\"><a xmlns=\"" WORD "\"><b/></a><c/></d>",
         {"S d ()", "S d/w:a ()", "S d/w:a/w:b ()", "E d/w:a/w:b", "E d/w:a", "S d/c ()", "E d/c", "E d"}},
        // the usual binding again hides the renaming one, however deep
        {"<ns0:d xmlns:ns0=\"" WORD "\"><ns0:a xmlns:ns0=\"urn:x\"><ns0:b xmlns:ns0=\"" WORD "\"/><ns0:c/></ns0:a>"
         "<ns0:e/></ns0:d>",
         {"S w:d ()", "S w:d/ns0:a ()", "S w:d/ns0:a/w:b ()", "E w:d/ns0:a/w:b", "S w:d/ns0:a/ns0:c ()",
          "E w:d/ns0:a/ns0:c", "E w:d/ns0:a", "S w:d/w:e ()", "E w:d/w:e", "E w:d"}},
        {"<r><ns0:a xmlns:ns0=\"" WORD "\"/><ns0:b/><c xmlns=\"" SHEET "\"><d/></c><d/></r>",
         {"S r ()", "S r/w:a ()", "E r/w:a", "S r/ns0:b ()", "E r/ns0:b", "S r/c ()", "S r/c/d ()", "E r/c/d", "E r/c",
          "S r/d ()", "E r/d", "E r"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        Lines entries = NamedEntries(c.xml);
        for (std::string& line : entries) {  // the declarations themselves are not of interest here
            for (std::size_t at; (at = line.find("xmlns")) != std::string::npos;)
                line.erase(at, line.find_first_of(" )", at) - at);
        }
        EXPECT_EQ(entries, c.entries);
    }
}

// The receiver's room bounds each run: asked once per run that holds more than whitespace, it keeps
// that many bytes and drops the rest of the run; 0 drops the run.
TEST(XmlStreamParse, RoomBoundsEachRun) {
    struct Case {
        std::vector<std::size_t> rooms;  // answered in turn
        Lines entries;
    } cases[] = {
        {{100, 100, 100}, {"S a", "T a [ab & cd]", "S a/b", "E a/b", "T a [xyz]", "E a"}},
        {{4, 2}, {"S a", "T a [ab &]", "S a/b", "E a/b", "T a [xy]", "E a"}},
        {{0, 3}, {"S a", "S a/b", "E a/b", "T a [xyz]", "E a"}},
        {{1, 0}, {"S a", "T a [a]", "S a/b", "E a/b", "E a"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rooms[0]);
        // Pieces: "ab ", "&", " cd" in one chunk, "xy" and "z" across two.
        ts::MemoryStream stream("<a>\n ab &amp; cd<b/>\n <!-- -->xyz</a>");
        std::size_t asked = 0;
        Lines entries;
        cmn::XmlStreamParse(
            stream, [&](const cmn::XmlEntry& e) { entries.push_back(Describe(e)); },
            [](const std::string& m) { ADD_FAILURE() << m; }, 30, [&] { return c.rooms.at(asked++); });
        EXPECT_EQ(entries, c.entries);
        EXPECT_EQ(asked, 2u);
    }
}

TEST(XmlStreamParse, ParsesWhatAShortReadGaveBeforeAskingForTheRest) {
    // Reads of at most 5 bytes: the whole document, in pieces.
    ts::MemoryStream trickle("<r><p a=\"1\">alpha</p><p>beta</p></r>");
    trickle.maxRead = 5;
    const Parsed parsed = StreamParse(trickle, 16);
    EXPECT_EQ(parsed.errors, Lines{});
    std::string starts, text;
    for (const std::string& e : parsed.entries) {
        if (e[0] == 'S') starts += e.substr(2) + ";";
        if (e[0] == 'T') text += e.substr(e.find('[') + 1, e.size() - e.find('[') - 2);
    }
    EXPECT_EQ(starts, "r;r/p;r/p;");
    EXPECT_EQ(text, "alphabeta");

    // A stream that stops with an exception of its own after a short read: what came before it was
    // parsed, then the exception passes with the open elements reported.
    struct StoppingStream : ts::MemoryStream {
        using ts::MemoryStream::MemoryStream;
        std::int64_t Read(void* buffer, std::uint64_t count, std::uint64_t offset) override {
            if (offset >= 12) throw std::length_error("stopped");
            return ts::MemoryStream::Read(buffer, std::min<std::uint64_t>(count, 12 - offset), offset);
        }
    } stopping(std::string_view("<r><p>kept</p><p>lost</p></r>"));
    Parsed out;
    EXPECT_THROW(cmn::XmlStreamParse(
                     stopping, [&](const cmn::XmlEntry& e) { out.entries.push_back(Describe(e)); },
                     [&](const std::string& m) { out.errors.push_back(m); }, 1 << 20),
                 std::length_error);
    EXPECT_EQ(out.entries, (Lines{"S r", "S r/p", "T r/p [kept]"}));
    EXPECT_EQ(out.errors, Lines{"Uncompleted XMl"});
}

TEST(XmlStreamParse, ReadsChunksOfAtMostThePartsSize) {
    ts::MemoryStream small("<a>x</a>");
    StreamParse(small, cmn::XmlParseChunkSize);
    EXPECT_EQ(small.reads, 1u);
    EXPECT_EQ(small.highestEnd, 8u);
}

TEST(XmlStreamParse, AShortReadThrowsAfterReportingOpenElements) {
    struct Case {
        std::int64_t shortAt;
        Lines errors;
        Lines entries;
    } cases[] = {
        {2, {}, {}},                          // what came is parsed, but no element is open yet
        {4, {"Uncompleted XMl"}, {"S a"}},    // "<a><" is parsed: a is open
        // the second chunk fails with a and b open; the text read before the failure is handed on
        {9, {"Uncompleted XMl"}, {"S a", "S a/b", "T a/b [xyz]"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shortAt);
        ts::MemoryStream stream("<a><b>xyz</b></a>");
        stream.failAt = c.shortAt;
        Lines errors, entries;
        EXPECT_EQ(ts::ErrorText<std::runtime_error>([&] {
                      cmn::XmlStreamParse(
                          stream, [&](const cmn::XmlEntry& e) { entries.push_back(Describe(e)); },
                          [&](const std::string& m) { errors.push_back(m); }, 8);
                  }),
                  c.shortAt < 8 ? "[XmlStreamParse] Can't read whole stream (0 from 17)"
                                : "[XmlStreamParse] Can't read whole stream (8 from 17)");
        EXPECT_EQ(errors, c.errors);
        EXPECT_EQ(entries, c.entries);
    }
}

TEST(XmlStreamParse, CallbackExceptionsPassOutAfterTheParserStops) {
    struct Case {
        const char* xml;
        int throwOnEntry;  // index of the entry whose callback throws
        Lines errors;
    } cases[] = {
        {"<a><b>text</b></a>", 1, {"Uncompleted XMl"}},  // start of b
        {"<a><b>text</b></a>", 2, {"Uncompleted XMl"}},  // character data
        {"<a><b/></a>", 2, {"Uncompleted XMl"}},         // end of an empty element
        {"<a/>", 1, {"Uncompleted XMl"}},                // end of the root: it is still open then
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        ts::MemoryStream stream(c.xml);
        int seen = 0;
        Lines errors;
        EXPECT_THROW(cmn::XmlStreamParse(
                         stream,
                         [&](const cmn::XmlEntry&) {
                             if (seen++ == c.throwOnEntry) throw std::logic_error("from the callback");
                         },
                         [&](const std::string& m) { errors.push_back(m); }, 3),
                     std::logic_error);
        EXPECT_EQ(seen, c.throwOnEntry + 1) << "no entry after the failing one";
        EXPECT_EQ(errors, c.errors);
    }
}

TEST(XmlStreamParse, AnEmptyErrorCallbackFailsOnTheFirstReport) {
    ts::MemoryStream stream("<a></b>");
    EXPECT_THROW(cmn::XmlStreamParse(stream, [](const cmn::XmlEntry&) {}, nullptr, 64), std::bad_function_call);
}

// "<r>" then levels of "<a>", the text "deep" at the bottom and nothing closed after it.
ts::MemoryStream NestedDocument(std::uint64_t levels) {
    const std::string head = "<r>before";
    return ts::MemoryStream(head.size() + levels * 3 + 4, [head, levels](char* out, std::uint64_t count, std::uint64_t offset) {
        for (std::uint64_t i = 0; i < count; ++i) {
            const std::uint64_t at = offset + i;
            if (at < head.size())
                out[i] = head[at];
            else if (at - head.size() < levels * 3)
                out[i] = "<a>"[(at - head.size()) % 3];
            else
                out[i] = "deep"[at - head.size() - levels * 3];
        }
    });
}

TEST(XmlStreamParse, RefusesNestingBeyondTheBoundOnce) {
    struct Case {
        std::uint64_t levels;  // below the root
        Lines errors;
        bool reachesBottom;
    } cases[] = {
        {cmn::XmlMaxDepth - 1, {"Expat error : (no element found, line: 1", "Uncompleted XMl"}, true},
        {cmn::XmlMaxDepth, {"XML nesting deeper than 10000 elements, line: 1"}, false},
        {1000000, {"XML nesting deeper than 10000 elements, line: 1"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.levels);
        ts::MemoryStream stream = NestedDocument(c.levels);
        std::u16string text;
        Lines errors;
        cmn::XmlParse(stream, {{"r", cmn::XmlAppendText}}, text, [&](const std::string& m) { errors.push_back(m); });
        EXPECT_EQ(errors, c.errors);
        EXPECT_EQ(text, c.reachesBottom ? u"before deep" : u"before");
    }
}

TEST(XmlStreamParse, RefusesDocumentTypesBeforeAnyEntityIsDeclared) {
    // Nine levels of ten references: a billion copies if anything were expanded.
    std::string laughs = "<!DOCTYPE l [" + std::string(4 << 20, ' ') + "<!ENTITY l0 \"ha\">";
    for (int i = 1; i <= 9; ++i) {
        laughs += "<!ENTITY l" + std::to_string(i) + " \"";
        for (int k = 0; k < 10; ++k) laughs += "&l" + std::to_string(i - 1) + ";";
        laughs += "\">";
    }
    laughs += "]><l>&l9;</l>";
    struct Case {
        std::string xml;
        Lines errors;
    } cases[] = {
        {"<!DOCTYPE a [<!ENTITY e \"boom\">]><a>&e;</a>", {"Document type declaration refused, line: 1"}},
        {"<?xml version=\"1.0\"?>\n<!DOCTYPE a SYSTEM \"a.dtd\">\n<a>t</a>", {"Document type declaration refused, line: 2"}},
        {"<!DOCTYPE a><a>t</a>", {"Document type declaration refused, line: 1"}},
        {laughs, {"Document type declaration refused, line: 1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml.substr(0, 60));
        const Parsed parsed = StreamParse(c.xml, 1 << 16);
        EXPECT_EQ(parsed.errors, c.errors);
        EXPECT_EQ(parsed.entries, Lines{});
    }
}

// Only declarations that change how names read are kept, and those in scope at once are bounded; a
// declaration leaves scope with its element.
TEST(XmlStreamParse, RefusesNamespaceDeclarationsInScopeBeyondTheBoundOnce) {
    const auto declarations = [](std::size_t count, const char* uri, std::size_t from = 0) {
        std::string out;
        for (std::size_t i = from; i < from + count; ++i) out += " xmlns:n" + std::to_string(i) + "=\"" + uri + "\"";
        return out;
    };
    const std::size_t bound = cmn::XmlMaxNamespaceBindings;
    std::string nested, siblings;
    for (std::size_t level = 0; level < bound / 8 + 1; ++level)
        nested += "<n0:e" + declarations(8, WORD, 8 * level) + ">";
    for (std::size_t i = 0; i < bound / 8 + 1; ++i) siblings += "<n0:e" + declarations(8, WORD) + "/>";
    const std::string refused = "XML namespace declarations in scope beyond 65536, line: 1";
    struct Case {
        const char* what;
        std::string xml;
        Lines errors;
        const char* text;  // the text entry at the end, or null when the document is refused before it
    } cases[] = {
        {"at the bound", "<n0:r" + declarations(bound, WORD) + "><n0:t>x</n0:t></n0:r>", {}, "T w:r/w:t [x]"},
        {"past the bound", "<n0:r" + declarations(bound + 1, WORD) + "><n0:t>x</n0:t></n0:r>", {refused}, nullptr},
        {"foreign namespaces under other prefixes keep nothing",
         "<w:r" + declarations(3 * bound, "urn:x") + "><w:t>x</w:t></w:r>", {}, "T w:r/w:t [x]"},
        {"nested past the bound", "<r>" + nested, {refused}, nullptr},
        {"siblings, each in scope alone", "<r>" + siblings + "<n0:t>x</n0:t></r>", {}, "T r/n0:t [x]"},
        {"usual prefixes bound to unknown namespaces keep nothing",
         "<n0:r" + declarations(bound, WORD) + "><w:r xmlns:w=\"urn:x\" xmlns=\"urn:y\" xmlns:a=\"urn:z\">"
         "<n0:t>x</n0:t></w:r></n0:r>", {}, "T w:r/w:r/w:t [x]"},
        {"a long unknown name", "<w:r xmlns:w=\"" + std::string(1 << 20, 'u') + "\"><w:t>x</w:t></w:r>", {},
         "T w:r/w:t [x]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Parsed parsed = StreamParse(c.xml, 1 << 16);
        EXPECT_EQ(parsed.errors, c.errors);
        const auto text = std::find_if(parsed.entries.begin(), parsed.entries.end(),
                                       [](const std::string& line) { return line[0] == 'T'; });
        EXPECT_EQ(text == parsed.entries.end() ? "" : *text, c.text ? c.text : "");
    }
}

// "<r>before", then head, fill bytes of one kind, tail and "</r>": a document too large to hold,
// made as it is read.
ts::MemoryStream FilledDocument(const std::string& head, char fill, std::uint64_t fillBytes, const std::string& tail) {
    const std::string before = "<r>before" + head;
    const std::string after = tail + "</r>";
    const std::uint64_t size = before.size() + fillBytes + after.size();
    return ts::MemoryStream(size, [=](char* out, std::uint64_t count, std::uint64_t offset) {
        for (std::uint64_t i = 0; i < count;) {
            const std::uint64_t at = offset + i;
            if (at < before.size()) {
                out[i++] = before[at];
            } else if (at - before.size() < fillBytes) {
                const std::uint64_t n = std::min(count - i, before.size() + fillBytes - at);
                std::fill(out + i, out + i + n, fill);
                i += n;
            } else {
                out[i++] = after[at - before.size() - fillBytes];
            }
        }
    });
}

TEST(XmlStreamParse, RefusesATokenLongerThanTheBoundOnceButStreamsCharacterData) {
    // The bound is checked after each chunk: a token over it with a chunk still to come.
    const std::uint64_t over = cmn::XmlMaxTokenBytes + cmn::XmlParseChunkSize + (8 << 20);
    const std::string refused = "XML token longer than 67108864 bytes, line: 1";
    struct Case {
        const char* head;
        char fill;
        std::uint64_t fillBytes;
        const char* tail;
        Lines errors;
        std::uint64_t textBytes;  // character data delivered, "before" included
    } cases[] = {
        {"<b x=\"", 'v', over, "\"/>", {refused}, 6},   // an attribute value
        {"<b ", ' ', over, "/>", {refused}, 6},         // blanks inside a tag
        {"<b", 'n', over, "/>", {refused}, 6},          // a name
        {"<!--", 'c', over, "-->", {refused}, 6},       // a comment
        {"<?pi ", 'p', over, "?>", {refused}, 6},       // a processing instruction
        {"<b x=\"", 'v', 48 << 20, "\"/>", {}, 6},      // long, but within the bound
        {"", 't', over, "", {}, 6 + over},              // character data is no token
        {"<![CDATA[", 't', over, "]]>", {}, 6 + over},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.head);
        ts::MemoryStream stream = FilledDocument(c.head, c.fill, c.fillBytes, c.tail);
        Lines errors;
        std::uint64_t textBytes = 0;
        cmn::XmlStreamParse(
            stream, [&](const cmn::XmlEntry& e) { textBytes += e.length; },
            [&](const std::string& m) { errors.push_back(m); }, cmn::XmlParseChunkSize);
        EXPECT_EQ(errors, c.errors);
        EXPECT_EQ(textBytes, c.textBytes);
        EXPECT_LE(stream.highestEnd, cmn::XmlMaxTokenBytes + 2 * cmn::XmlParseChunkSize) << "read no further";
    }
}

// A handler that writes what it receives: its tag, the entry's kind and path.
cmn::XmlRuleHandler Recorder(char16_t tag) {
    return [tag](cmn::XmlContext&, const cmn::XmlEntry& entry, std::u16string& text) {
        const std::string line = Describe(entry);
        text += tag;
        text.append(line.begin(), line.end());
        text += u';';
    };
}

std::string Narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

TEST(XmlParse, DispatchesSubtreesToTheFirstMatchingRule) {
    struct Case {
        const char* xml;
        std::vector<cmn::XmlRule> rules;
        const char* expected;
    } cases[] = {
        // the first rule in order wins; an inner element matching another rule stays with the active one
        {"<a><b><c>t</c></b></a>",
         {{"a/b", Recorder(u'1')}, {"a/*", Recorder(u'2')}},
         "1S a/b;1S a/b/c;1T a/b/c [t];1E a/b/c;1E a/b;"},
        // siblings with the same path activate the same rule again; other elements reach nothing
        {"<a><b/><x>no</x><b>y</b></a>",
         {{"a/b", Recorder(u'1')}},
         "1S a/b;1E a/b;1S a/b;1T a/b [y];1E a/b;"},
        {"<a><x/><b/></a>",
         {{"a/x", Recorder(u'1')}, {"a/?", Recorder(u'2')}},
         "1S a/x;1E a/x;2S a/b;2E a/b;"},
        {"<a>t</a>", {{"A", Recorder(u'1')}}, ""},  // patterns are case-sensitive
        // a subtree no pattern can reach, then a sibling that matches again
        {"<a><x><b/></x><b/></a>", {{"a/b", Recorder(u'1')}}, "1S a/b;1E a/b;"},
        // "*" spans levels, "?" one byte of a name
        {"<a><x><y><b/></y></x></a>", {{"a/*/b", Recorder(u'1')}}, "1S a/x/y/b;1E a/x/y/b;"},
        {"<a><bc/><b/></a>", {{"a/?", Recorder(u'1')}}, "1S a/b;1E a/b;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        ts::MemoryStream stream(c.xml);
        std::u16string text;
        cmn::XmlParse(stream, c.rules, text, [](const std::string& m) { ADD_FAILURE() << m; });
        EXPECT_EQ(Narrow(text), c.expected);
    }
}

// Text outside every rule's subtree is not gathered: the room is asked only inside one.
TEST(XmlParse, GathersTextOnlyInsideARule) {
    ts::MemoryStream stream("<a>out<b>in &amp; more<c/>x</b>out2 &amp; more</a>");
    std::size_t asked = 0;
    std::u16string text;
    cmn::XmlParse(
        stream, {{"a/b", Recorder(u'1')}}, text, [](const std::string& m) { ADD_FAILURE() << m; },
        [&] {
            ++asked;
            return std::size_t{5};
        });
    EXPECT_EQ(Narrow(text), "1S a/b;1T a/b [in & ];1S a/b/c;1E a/b/c;1T a/b [x];1E a/b;");
    EXPECT_EQ(asked, 2u);
}

// The dispatch as a plain glob match of the whole path at every start outside an active subtree:
// what XmlParse must give, event for event.
std::u16string ReferenceDispatch(const std::string& xml, const std::vector<cmn::XmlRule>& rules) {
    std::u16string text;
    cmn::XmlContext context;
    const cmn::XmlRule* active = nullptr;
    std::string activePath;
    ts::MemoryStream stream(xml);
    cmn::XmlStreamParse(
        stream,
        [&](const cmn::XmlEntry& entry) {
            if (entry.type == cmn::XmlElementStart && !active) {
                for (const cmn::XmlRule& rule : rules) {
                    if (cmn::WildcardMatch(entry.path->data(), entry.path->size(), rule.pathPattern.data(),
                                           rule.pathPattern.size())) {
                        active = &rule;
                        activePath = *entry.path;
                        break;
                    }
                }
            }
            if (!active) return;
            active->handler(context, entry, text);
            if (entry.type == cmn::XmlElementEnd && *entry.path == activePath) active = nullptr;
        },
        [](const std::string& m) { ADD_FAILURE() << m; }, 1 << 20);
    return text;
}

TEST(XmlParse, MatchesRulesAsAWholePathGlobWould) {
    // Random trees over a few names and random patterns over the same bytes, "*" and "?".
    std::mt19937 random(16);
    const char* names[] = {"a", "b", "ab", "w:p", "c"};
    const char patternBytes[] = {'a', 'b', '/', '*', '?', 'w', ':', 'p', 'c'};
    for (int round = 0; round < 300; ++round) {
        std::string xml = "<a>";
        std::vector<std::string> open = {"a"};
        for (int step = 0; step < 60; ++step) {
            const unsigned pick = random() % 5;
            if (pick < 2 && open.size() < 12) {
                const std::string name = names[random() % 5];
                xml += "<" + name + ">";
                open.push_back(name);
            } else if (pick == 2 && open.size() > 1) {
                xml += "</" + open.back() + ">";
                open.pop_back();
            } else {
                xml += "t" + std::to_string(step);
            }
        }
        while (!open.empty()) {
            xml += "</" + open.back() + ">";
            open.pop_back();
        }
        std::vector<cmn::XmlRule> rules;
        for (int r = 0, count = 1 + random() % 3; r < count; ++r) {
            std::string pattern;
            for (int k = 0, length = random() % 9; k < length; ++k) pattern += patternBytes[random() % 9];
            rules.push_back({pattern, Recorder(static_cast<char16_t>(u'1' + r))});
        }
        SCOPED_TRACE(xml);
        ts::MemoryStream stream(xml);
        std::u16string text;
        cmn::XmlParse(stream, rules, text, [](const std::string& m) { ADD_FAILURE() << m; });
        ASSERT_EQ(Narrow(text), Narrow(ReferenceDispatch(xml, rules)))
            << rules[0].pathPattern << (rules.size() > 1 ? " " + rules[1].pathPattern : "");
    }
}

TEST(XmlAppendText, GluesTextOfOneElementAndJoinsElements) {
    struct Case {
        const char* xml;
        std::u16string expected;
    } cases[] = {
        {"<a><p>Hello</p><p>World</p></a>", u"Hello World"},
        {"<a>one\ntwo</a>", u"one\ntwo"},                        // the text of one element is one piece
        {"<a>x &amp; y</a>", u"x & y"},
        {"<a>Hel<i>lo</i></a>", u"Hel lo"},                      // every element boundary starts a piece
        {"<a><p>end </p><p>start</p></a>", u"end start"},        // no second space at a seam
        {"<a><p>x</p><p>&#160;</p><p>y</p></a>", u"x\u00a0y"},  // a wide space needs no separator
        {"<a>\xe2\x82\xac&#x1F600;</a>", u"\u20ac\U0001F600"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        ts::MemoryStream stream(c.xml);
        std::u16string text;
        cmn::XmlParse(stream, {{"*", cmn::XmlAppendText}}, text, [](const std::string& m) { ADD_FAILURE() << m; });
        EXPECT_EQ(text, c.expected);
    }
}

TEST(XmlLookups, FindAttributesAndElementNames) {
    const char* attributes[] = {"xml:space", "preserve", "t", "s", "t", "second", nullptr};
    EXPECT_STREQ(cmn::XmlGetAttribute(attributes, "xml:space"), "preserve");
    EXPECT_STREQ(cmn::XmlGetAttribute(attributes, "t"), "s");  // the first of two
    EXPECT_STREQ(cmn::XmlGetAttribute(attributes, "T"), "");
    EXPECT_STREQ(cmn::XmlGetAttribute(attributes, "preserve"), "");  // values are not names
    EXPECT_STREQ(cmn::XmlGetAttribute(nullptr, "t"), "");

    struct Case {
        const char* path;
        const char* name;
        bool current;
    } cases[] = {
        {"w:document/w:body/w:p", "w:p", true}, {"w:p", "w:p", true},    {"w:document/w:body/w:pPr", "w:p", false},
        {"a/w:p", "p", false},                   {"a/b", "a/b", false},   {"", "", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cmn::XmlIsCurrentElement(c.path, c.name), c.current) << c.path << " " << c.name;
}

}  // namespace
