#include "xml/XmlReader.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <exception>
#include <memory>
#include <new>

#include <expat.h>

#include "Common/Fs.h"
#include "Common/Helpers.h"
#include "Common/JoinText.h"

namespace cmn {

namespace {

// The most text room one part reserves ahead (64 MiB of UTF-16).
constexpr std::uint64_t XmlTextReserveCap = std::uint64_t{32} << 20;

// expat takes a chunk's length as an int.
constexpr std::size_t MaxExpatChunk = std::size_t{1} << 30;

struct XmlStreamParseState {
    XmlEntryCallback onEntry;
    XmlErrorCallback onError;
    std::string path;

    // How the callbacks stop expat: an exception must never unwind through its C frames, so it is
    // kept here and thrown again once XML_ParseBuffer has returned.
    XML_Parser parser = nullptr;
    std::size_t depth = 0;
    bool tooDeep = false;
    XML_Size tooDeepLine = 0;
    std::exception_ptr failure;

    bool Stopped() const { return tooDeep || failure; }
    void Fail() {
        failure = std::current_exception();
        XML_StopParser(parser, XML_FALSE);
    }
};

class XmlParserGuard {
public:
    explicit XmlParserGuard(XML_Parser parser) : parser(parser) {}
    ~XmlParserGuard() {
        if (armed) XML_ParserFree(parser);
    }
    XmlParserGuard(const XmlParserGuard&) = delete;
    XmlParserGuard& operator=(const XmlParserGuard&) = delete;

private:
    bool armed = true;
    XML_Parser parser;
};

// expat may still deliver an event or two after XML_StopParser; a stopped parse ignores them.
void XMLCALL OnElementStart(void* data, const XML_Char* name, const XML_Char** attributes) {
    auto& state = *static_cast<XmlStreamParseState*>(data);
    if (state.Stopped()) return;
    if (state.depth == XmlMaxDepth) {
        state.tooDeep = true;
        state.tooDeepLine = XML_GetCurrentLineNumber(state.parser);
        XML_StopParser(state.parser, XML_FALSE);
        return;
    }
    try {
        if (!state.path.empty()) state.path += '/';
        state.path += name;
        ++state.depth;
        XmlEntry entry;
        entry.type = XmlElementStart;
        entry.path = &state.path;
        entry.attributes = attributes;
        state.onEntry(entry);
    } catch (...) {
        state.Fail();
    }
}

void XMLCALL OnElementEnd(void* data, const XML_Char* name) {
    auto& state = *static_cast<XmlStreamParseState*>(data);
    if (state.Stopped()) return;
    try {
        if (state.path.empty()) throw MakeRuntimeError("End of element(", name, ") without begin");
        XmlEntry entry;
        entry.type = XmlElementEnd;
        entry.path = &state.path;
        state.onEntry(entry);
        const std::size_t slash = state.path.rfind('/');
        state.path.erase(slash == std::string::npos ? 0 : slash);
        --state.depth;
    } catch (...) {
        state.Fail();
    }
}

void XMLCALL OnCharacterData(void* data, const XML_Char* text, int length) {
    auto& state = *static_cast<XmlStreamParseState*>(data);
    if (state.Stopped()) return;
    try {
        if (state.path.empty()) throw MakeRuntimeError("Data(len=", length, ") outside of element");
        int start = 0;
        while (start < length && IsNarrowSpace(static_cast<unsigned char>(text[start]))) ++start;
        if (start == length) return;
        XmlEntry entry;
        entry.type = XmlCharacterData;
        entry.path = &state.path;
        entry.text = text + start;
        entry.length = static_cast<std::size_t>(length - start);
        state.onEntry(entry);
    } catch (...) {
        state.Fail();
    }
}

std::string ExpatErrorMessage(XML_Parser parser) {
    return "Expat error : (" + std::string(XML_ErrorString(XML_GetErrorCode(parser))) +
           ", line: " + std::to_string(XML_GetCurrentLineNumber(parser));
}

// Reads the stream chunk by chunk into expat's own buffer (no copy of ours) and parses it.
void Feed(XmlStreamParseState& state, IStream& stream, std::size_t chunkSize) {
    const std::uint64_t total = stream.GetSize();
    // Once expat has failed it answers every later chunk with the same error; it is reported from
    // here, since expat would keep each unparsed chunk and grow to the size of the document.
    std::string failedWith;
    std::unique_ptr<char[]> spare;  // where chunks are read once expat takes no more
    std::uint64_t done = 0;
    while (done < total) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(chunkSize, total - done));
        char* buffer = nullptr;
        if (failedWith.empty()) {
            buffer = static_cast<char*>(XML_GetBuffer(state.parser, static_cast<int>(n)));
            if (!buffer) failedWith = ExpatErrorMessage(state.parser);  // reported once the chunk is read
        }
        if (!buffer) {
            if (!spare) spare.reset(new char[n]);  // n is at its largest for the first such chunk
            buffer = spare.get();
        }
        if (stream.Read(buffer, n, done) != static_cast<std::int64_t>(n))
            throw MakeRuntimeError("[XmlStreamParse] Can't read whole stream (", done, " from ", total, ")");
        done += n;
        if (!failedWith.empty()) {
            state.onError(failedWith);
            continue;
        }
        const XML_Status status = XML_ParseBuffer(state.parser, static_cast<int>(n), done == total);
        if (state.failure) std::rethrow_exception(state.failure);
        if (state.tooDeep) {
            state.onError("XML nesting deeper than " + std::to_string(XmlMaxDepth) +
                          " elements, line: " + std::to_string(state.tooDeepLine));
            return;
        }
        if (status == XML_STATUS_ERROR) {
            failedWith = ExpatErrorMessage(state.parser);
            state.onError(failedWith);
        }
    }
}

}  // namespace

void XmlStreamParse(IStream& stream, XmlEntryCallback onEntry, XmlErrorCallback onError, std::size_t chunkSize) {
    if (chunkSize == 0) throw MakeRuntimeError("[XmlStreamParse] chunk size must be greater than 0");
    XML_Parser parser = XML_ParserCreate(nullptr);
    if (!parser) throw std::bad_alloc();
    XmlParserGuard guard(parser);

    XmlStreamParseState state;
    state.onEntry = std::move(onEntry);
    state.onError = std::move(onError);
    state.parser = parser;
    XML_SetUserData(parser, &state);
    XML_SetElementHandler(parser, OnElementStart, OnElementEnd);
    XML_SetCharacterDataHandler(parser, OnCharacterData);

    try {
        Feed(state, stream, std::min(chunkSize, MaxExpatChunk));
    } catch (...) {
        if (!state.path.empty()) state.onError("Uncompleted XMl");
        throw;
    }
    // A refused deep document has had its one report.
    if (!state.tooDeep && !state.path.empty()) state.onError("Uncompleted XMl");
}

namespace {
struct XmlActiveRule {
    bool active = false;
    std::string path;  // the element that activated the rule; kept after it ends
    XmlRuleHandler handler;
};
}  // namespace

void XmlParse(IStream& stream, const std::vector<XmlRule>& rules, std::u16string& text, XmlErrorCallback onError) {
    // A part's text rarely has more UTF-16 units than the part has bytes: room for that, made ahead
    // and growing geometrically, spares the copies of a string that doubles as it fills. Only a hint;
    // capped so that a part's declared size reserves nothing large.
    const std::uint64_t expected = std::min<std::uint64_t>(stream.GetSize(), XmlTextReserveCap);
    if (text.capacity() - text.size() < expected)
        text.reserve(std::max<std::size_t>(text.size() + expected, 2 * text.capacity()));
    XmlContext context;
    XmlActiveRule rule;
    auto dispatch = [&](const XmlEntry& entry) {
        if (entry.type == XmlElementStart && !rule.active) {
            if (!rule.path.empty() && *entry.path == rule.path) {
                rule.active = true;  // matching would pick the same rule again
            } else {
                for (const XmlRule& candidate : rules) {
                    if (WildcardMatch(entry.path->data(), entry.path->size(), candidate.pathPattern.data(),
                                      candidate.pathPattern.size())) {
                        rule.active = true;
                        rule.handler = candidate.handler;
                        rule.path = *entry.path;
                        break;
                    }
                }
            }
        }
        if (rule.active) {
            rule.handler(context, entry, text);
            if (entry.type == XmlElementEnd && *entry.path == rule.path) rule.active = false;
        }
        if (entry.type == XmlElementEnd) {
            const std::size_t slash = entry.path->rfind('/');
            context.pathMark = std::min(context.pathMark, slash == std::string::npos ? 0 : slash);
        }
    };
    XmlStreamParse(stream, dispatch, std::move(onError), XmlParseChunkSize);
}

void XmlAppendText(XmlContext& context, const XmlEntry& entry, std::u16string& text) {
    if (entry.length == 0) {
        context.newPiece = true;
        return;
    }
    if (context.newPiece)
        JoinWideText(text, Utf8ToUtf16(entry.text, entry.length));
    else
        AppendUtf8AsUtf16(text, entry.text, entry.length);
    context.newPiece = false;
}

const char* XmlGetAttribute(const char** attributes, const char* name) {
    if (!attributes) return "";
    for (std::size_t i = 0; attributes[i]; i += 2)
        if (std::strcmp(attributes[i], name) == 0) return attributes[i + 1];
    return "";
}

bool XmlIsCurrentElement(const std::string& path, const char* name) {
    const std::size_t slash = path.rfind('/');
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    return path.compare(start, std::string::npos, name) == 0;
}

}  // namespace cmn
