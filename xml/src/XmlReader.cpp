#include "xml/XmlReader.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <new>
#include <string_view>
#include <unordered_map>
#include <vector>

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

// A run gathered past this many bytes gives its memory back once it has been handed on.
constexpr std::size_t RunKeepBytes = std::size_t{1} << 20;

// The namespaces whose elements and attributes the rule tables and their handlers name, each with the
// prefix they are named by there: what Word, Excel, PowerPoint and LibreOffice write. Office Open XML
// comes in a transitional and a strict form, with the same prefixes; SpreadsheetML is named unprefixed.
struct KnownNamespace {
    std::string_view uri;
    std::string_view prefix;
};

constexpr KnownNamespace KnownNamespaces[] = {
    {"http://schemas.openxmlformats.org/wordprocessingml/2006/main", "w"},
    {"http://purl.oclc.org/ooxml/wordprocessingml/main", "w"},
    {"http://schemas.openxmlformats.org/drawingml/2006/main", "a"},
    {"http://purl.oclc.org/ooxml/drawingml/main", "a"},
    {"http://schemas.openxmlformats.org/presentationml/2006/main", "p"},
    {"http://purl.oclc.org/ooxml/presentationml/main", "p"},
    {"http://schemas.openxmlformats.org/officeDocument/2006/relationships", "r"},
    {"http://purl.oclc.org/ooxml/officeDocument/relationships", "r"},
    {"http://schemas.openxmlformats.org/spreadsheetml/2006/main", ""},
    {"http://purl.oclc.org/ooxml/spreadsheetml/main", ""},
    {"urn:oasis:names:tc:opendocument:xmlns:office:1.0", "office"},
    {"urn:oasis:names:tc:opendocument:xmlns:style:1.0", "style"},
    {"urn:oasis:names:tc:opendocument:xmlns:text:1.0", "text"},
    {"urn:oasis:names:tc:opendocument:xmlns:table:1.0", "table"},
    {"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0", "draw"},
    {"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0", "fo"},
    {"urn:oasis:names:tc:opendocument:xmlns:meta:1.0", "meta"},
    {"urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0", "number"},
    {"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0", "svg"},
    {"urn:oasis:names:tc:opendocument:xmlns:chart:1.0", "chart"},
    {"urn:oasis:names:tc:opendocument:xmlns:dr3d:1.0", "dr3d"},
    {"urn:oasis:names:tc:opendocument:xmlns:form:1.0", "form"},
    {"urn:oasis:names:tc:opendocument:xmlns:script:1.0", "script"},
    {"urn:oasis:names:tc:opendocument:xmlns:presentation:1.0", "presentation"},
    {"urn:oasis:names:tc:opendocument:xmlns:animation:1.0", "anim"},
    {"urn:oasis:names:tc:opendocument:xmlns:smil-compatible:1.0", "smil"},
    {"urn:oasis:names:tc:opendocument:xmlns:config:1.0", "config"},
    {"urn:oasis:names:tc:opendocument:xmlns:database:1.0", "db"},
    {"urn:oasis:names:tc:opendocument:xmlns:of:1.2", "of"},
    {"http://www.w3.org/1999/xlink", "xlink"},
    {"http://purl.org/dc/elements/1.1/", "dc"},
    {"http://www.w3.org/1998/Math/MathML", "math"},
};

const KnownNamespace* FindKnownNamespace(std::string_view uri) {
    for (const KnownNamespace& known : KnownNamespaces)
        if (known.uri == uri) return &known;
    return nullptr;
}

// The document's own namespace declarations in scope, for the names that read otherwise than as
// written. A declaration that leaves names as they read (a usual prefix bound to its namespace, any
// prefix, or the default namespace, bound to one the reader does not know) is not kept unless it hides
// one that does not, so a document that binds only those costs a look at its attribute names and keeps
// nothing.
class NamespaceScopes {
public:
    // An element at depth (the root at 1) starts: its declarations come into scope. False when they
    // would pass XmlMaxNamespaceBindings.
    bool Enter(const char** attributes, std::size_t depth) {
        for (std::size_t i = 0; attributes[i]; i += 2) {
            if (attributes[i][0] == 'x' && std::strncmp(attributes[i], "xmlns", 5) == 0)
                return DeclareAll(attributes + i, depth);
        }
        return true;
    }

    // The element at depth ends: its declarations leave scope.
    void Leave(std::size_t depth) {
        if (depth == innermost) LeaveScope(depth);
    }

    // True when every name in scope reads as written.
    bool AsWritten() const { return renaming == 0; }

    // Appends the name that an element is known by.
    void AppendElementName(std::string& out, const char* name) const { AppendName(out, name, false); }

    // The attributes with the names they are known by: the array itself when no name changes. An
    // unprefixed attribute is in no namespace, whatever the default namespace.
    const char** Attributes(const char** attributes) {
        std::size_t count = 0;
        bool changes = false;
        for (; attributes[count]; count += 2)
            if (!changes && std::strchr(attributes[count], ':')) changes = ReadsOtherwise(attributes[count]);
        if (!changes) return attributes;
        names.clear();
        starts.clear();
        for (std::size_t i = 0; i < count; i += 2) {
            starts.push_back(names.size());
            AppendName(names, attributes[i], true);
            names.push_back('\0');
        }
        array.resize(count + 1);
        for (std::size_t i = 0; i < count; i += 2) {
            array[i] = names.data() + starts[i / 2];
            array[i + 1] = attributes[i + 1];
        }
        array[count] = nullptr;
        return array.data();
    }

    // Drops the scratch of an uncommonly long tag once it has been handed on.
    void Trim() {
        if (names.capacity() > RunKeepBytes) std::string().swap(names);
    }

private:
    enum class Naming : std::uint8_t {
        AsWritten,  // the name as written
        Usual,      // the namespace's usual prefix and the local name
    };
    static constexpr std::size_t NoBinding = static_cast<std::size_t>(-1);
    struct Binding {
        std::string prefix;      // "" for the default namespace
        Naming naming;
        std::string_view usual;  // Usual: the prefix the namespace is known by
        std::size_t hidden;      // the binding of the same prefix that this one hides, or NoBinding
        std::size_t depth;       // of the element that declared it
    };

    // Takes the declarations among the attributes from the first one on. Apart from Enter, which every
    // start passes, so that Enter stays small.
    bool DeclareAll(const char** attributes, std::size_t depth);
    void LeaveScope(std::size_t depth);

    bool Declare(std::string_view prefix, std::string_view uri, std::size_t depth) {
        if (prefix == "xml" || prefix == "xmlns") return true;  // bound by XML itself
        Naming naming = Naming::AsWritten;
        std::string_view usual;
        // A namespace the reader does not know leaves its names as written, whatever prefix it is bound
        // to, a usual one or the default namespace too: as they read where nothing is declared. So does
        // an empty name, which undeclares the default namespace (or, in XML 1.1, a prefix).
        if (const KnownNamespace* known = FindKnownNamespace(uri); known && known->prefix != prefix) {
            naming = Naming::Usual;
            usual = known->prefix;
        }
        const auto found = current.find(prefix);
        if (naming == Naming::AsWritten && found == current.end()) return true;  // changes nothing
        if (bindings.size() == XmlMaxNamespaceBindings) return false;
        const std::size_t hidden = found == current.end() ? NoBinding : found->second;
        bindings.push_back({std::string(prefix), naming, usual, hidden, depth});
        // The key views the prefix of the first binding in scope of it, which outlives those that hide it.
        if (found == current.end())
            current.emplace(bindings.back().prefix, bindings.size() - 1);
        else
            found->second = bindings.size() - 1;
        if (naming != Naming::AsWritten) ++renaming;
        innermost = depth;
        return true;
    }

    // The binding in scope of the prefix of a qualified name: null for a name read as written.
    const Binding* Find(const char* name, const char* colon, bool attribute) const {
        if (colon == name || (!colon && attribute)) return nullptr;
        const auto found = current.find(colon ? std::string_view(name, static_cast<std::size_t>(colon - name))
                                              : std::string_view());
        return found == current.end() ? nullptr : &bindings[found->second];
    }

    bool ReadsOtherwise(const char* name) const {
        const Binding* binding = Find(name, std::strchr(name, ':'), true);
        return binding && binding->naming != Naming::AsWritten;
    }

    void AppendName(std::string& out, const char* name, bool attribute) const {
        const char* colon = std::strchr(name, ':');
        const Binding* binding = Find(name, colon, attribute);
        if (!binding || binding->naming == Naming::AsWritten) {
            out += name;
        } else {
            out += binding->usual;
            if (!binding->usual.empty()) out += ':';
            out += colon ? colon + 1 : name;
        }
    }

    // A deque keeps each binding, and the prefix that a key of current views, in place.
    std::deque<Binding> bindings;
    std::unordered_map<std::string_view, std::size_t> current;  // prefix: its binding in scope
    std::size_t renaming = 0;  // bindings in scope that rename
    std::size_t innermost = 0; // the depth of the element that declared the last binding (0: none)
    std::string names;         // the renamed attribute names of the last start, each ended by a NUL
    std::vector<std::size_t> starts;
    std::vector<const char*> array;
};

bool NamespaceScopes::DeclareAll(const char** attributes, std::size_t depth) {
    for (std::size_t i = 0; attributes[i]; i += 2) {
        const char* name = attributes[i];
        if (name[0] != 'x' || std::strncmp(name, "xmlns", 5) != 0) continue;
        // "xmlns" declares the default namespace, "xmlns:" followed by a prefix that prefix.
        const bool declares = name[5] == '\0' || (name[5] == ':' && name[6] != '\0');
        if (declares && !Declare(name[5] == ':' ? name + 6 : "", attributes[i + 1], depth)) return false;
    }
    return true;
}

void NamespaceScopes::LeaveScope(std::size_t depth) {
    while (!bindings.empty() && bindings.back().depth == depth) {
        const Binding& binding = bindings.back();
        if (binding.naming != Naming::AsWritten) --renaming;
        if (binding.hidden == NoBinding)
            current.erase(binding.prefix);
        else
            current[binding.prefix] = binding.hidden;
        bindings.pop_back();
    }
    innermost = bindings.empty() ? 0 : bindings.back().depth;
}

struct XmlStreamParseState {
    XmlEntryCallback onEntry;
    XmlErrorCallback onError;
    std::string path;
    NamespaceScopes scopes;

    // How the callbacks stop expat: an exception must never unwind through its C frames, so it is
    // kept here and thrown again once XML_ParseBuffer has returned.
    XML_Parser parser = nullptr;
    std::size_t depth = 0;

    // The run of character data since the last element event: expat hands it over in pieces (each
    // reference, line break, CDATA section and chunk end splits it), its receiver takes it whole.
    XmlTextRoom room;
    std::string run;
    bool runOpen = false;      // the run has met a byte that is not whitespace and asked its room
    std::size_t runRoom = 0;   // the most bytes of it that are kept
    bool leadSpace = false;    // whitespace dropped since the last entry, before any text
    std::string refusal;  // why the document is read no further: its one report
    std::exception_ptr failure;

    bool Stopped() const { return !refusal.empty() || failure; }
    void Fail() {
        failure = std::current_exception();
        XML_StopParser(parser, XML_FALSE);
    }
    void Refuse(const std::string& why) {
        refusal = why + ", line: " + std::to_string(XML_GetCurrentLineNumber(parser));
        XML_StopParser(parser, XML_FALSE);
    }
};

// Hands the gathered run on as one entry, with the path of the element that holds it. The run is
// emptied however the receiver returns, so it is never handed on twice.
void EmptyRun(std::string& run) {
    run.clear();
    if (run.capacity() > RunKeepBytes) std::string().swap(run);
}

void FlushRun(XmlStreamParseState& state) {
    const bool opened = state.runOpen;
    state.runOpen = false;
    if (state.run.empty()) {
        // A run whose text was dropped leaves no whitespace alone before the next entry.
        if (opened) state.leadSpace = false;
        return;
    }
    XmlEntry entry;
    entry.type = XmlCharacterData;
    entry.path = &state.path;
    entry.text = state.run.data();
    entry.length = state.run.size();
    entry.spaceBefore = state.leadSpace;
    state.leadSpace = false;
    try {
        state.onEntry(entry);
    } catch (...) {
        EmptyRun(state.run);
        throw;
    }
    EmptyRun(state.run);
}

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
// Most element events have no run to hand on; they make no call for it.
inline void FlushAnyRun(XmlStreamParseState& state) {
    if (state.runOpen || !state.run.empty()) FlushRun(state);
}

void XMLCALL OnElementStart(void* data, const XML_Char* name, const XML_Char** attributes) {
    auto& state = *static_cast<XmlStreamParseState*>(data);
    if (state.Stopped()) return;
    try {
        FlushAnyRun(state);
        if (state.depth == XmlMaxDepth) {
            state.Refuse("XML nesting deeper than " + std::to_string(XmlMaxDepth) + " elements");
            return;
        }
        if (!state.scopes.Enter(attributes, state.depth + 1)) {
            state.Refuse("XML namespace declarations in scope beyond " + std::to_string(XmlMaxNamespaceBindings));
            return;
        }
        if (!state.path.empty()) state.path += '/';
        XmlEntry entry;
        const bool asWritten = state.scopes.AsWritten();
        if (asWritten) {
            state.path += name;
            entry.attributes = attributes;
        } else {
            state.scopes.AppendElementName(state.path, name);
            entry.attributes = state.scopes.Attributes(attributes);
        }
        ++state.depth;
        entry.type = XmlElementStart;
        entry.path = &state.path;
        entry.spaceBefore = state.leadSpace;
        state.leadSpace = false;
        state.onEntry(entry);
        if (!asWritten) state.scopes.Trim();
    } catch (...) {
        state.Fail();
    }
}

void XMLCALL OnElementEnd(void* data, const XML_Char* name) {
    auto& state = *static_cast<XmlStreamParseState*>(data);
    if (state.Stopped()) return;
    try {
        if (state.path.empty()) throw MakeRuntimeError("End of element(", name, ") without begin");
        FlushAnyRun(state);
        XmlEntry entry;
        entry.type = XmlElementEnd;
        entry.path = &state.path;
        entry.spaceBefore = state.leadSpace;
        state.leadSpace = false;
        state.onEntry(entry);
        const std::size_t slash = state.path.rfind('/');
        state.path.erase(slash == std::string::npos ? 0 : slash);
        state.scopes.Leave(state.depth);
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
        if (!state.runOpen) {
            // Leading whitespace is dropped once per run; a run of whitespace alone asks for nothing.
            while (start < length && IsNarrowSpace(static_cast<unsigned char>(text[start]))) ++start;
            if (start != 0) state.leadSpace = true;
            if (start == length) return;
            state.runOpen = true;
            state.runRoom = state.room ? state.room() : state.run.max_size();
        }
        const std::size_t piece = static_cast<std::size_t>(length - start);
        if (state.run.size() < state.runRoom) {
            state.run.append(text + start, std::min(piece, state.runRoom - state.run.size()));
            if (state.run.size() == state.runRoom) {
                // Full: what it holds goes on at once, and the rest of the run is dropped.
                FlushRun(state);
                state.runOpen = true;
                state.runRoom = 0;
            }
        }
    } catch (...) {
        state.Fail();
    }
}

// Office parts never declare a document type, and its entities are what expands a few bytes into
// gigabytes: the declaration ends the document before any entity is declared.
void XMLCALL OnDoctypeStart(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    auto& state = *static_cast<XmlStreamParseState*>(data);
    if (!state.Stopped()) state.Refuse("Document type declaration refused");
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
    std::vector<char> spare;  // where chunks are read once expat takes no more
    std::uint64_t done = 0;
    while (done < total) {
        const std::uint64_t chunkStart = done;
        const std::uint64_t chunkEnd = done + std::min<std::uint64_t>(chunkSize, total - done);
        bool reportAtEnd = !failedWith.empty();
        // A read that comes back short has what it gave parsed before the rest of the chunk is asked
        // for, so a stream that stops early with an exception of its own (an entry that inflates too
        // far) keeps the text before its stop; a read that gives nothing fails the chunk.
        while (done < chunkEnd) {
            const std::size_t want = static_cast<std::size_t>(chunkEnd - done);
            char* buffer = nullptr;
            if (failedWith.empty()) {
                buffer = static_cast<char*>(XML_GetBuffer(state.parser, static_cast<int>(want)));
                if (!buffer) {
                    failedWith = ExpatErrorMessage(state.parser);
                    reportAtEnd = true;
                }
            }
            if (!buffer) {
                if (spare.size() < want) spare.resize(want);
                buffer = spare.data();
            }
            const std::int64_t got = stream.Read(buffer, want, done);
            if (got <= 0 || static_cast<std::uint64_t>(got) > want)
                throw MakeRuntimeError("[XmlStreamParse] Can't read whole stream (", chunkStart, " from ", total, ")");
            done += static_cast<std::uint64_t>(got);
            if (!failedWith.empty()) continue;
            const XML_Status status = XML_ParseBuffer(state.parser, static_cast<int>(got), done == total);
            if (state.failure) std::rethrow_exception(state.failure);
            if (state.refusal.empty() && status != XML_STATUS_ERROR) {
                // expat keeps an unfinished token (a tag with its attributes, a comment) whole in its
                // buffer until its end arrives; character data never waits there.
                const XML_Index parsed = XML_GetCurrentByteIndex(state.parser);
                if (parsed >= 0 && done - static_cast<std::uint64_t>(parsed) > XmlMaxTokenBytes)
                    state.Refuse("XML token longer than " + std::to_string(XmlMaxTokenBytes) + " bytes");
            }
            // The run read before a refusal or the damage is text of the document all the same.
            if (!state.refusal.empty()) {
                FlushRun(state);
                state.onError(state.refusal);
                return;
            }
            if (status == XML_STATUS_ERROR) {
                failedWith = ExpatErrorMessage(state.parser);
                FlushRun(state);
                state.onError(failedWith);
            }
        }
        if (reportAtEnd) {
            FlushRun(state);
            state.onError(failedWith);
        }
    }
}

}  // namespace

void XmlStreamParse(IStream& stream, XmlEntryCallback onEntry, XmlErrorCallback onError, std::size_t chunkSize,
                    XmlTextRoom room) {
    if (chunkSize == 0) throw MakeRuntimeError("[XmlStreamParse] chunk size must be greater than 0");
    XML_Parser parser = XML_ParserCreate(nullptr);
    if (!parser) throw std::bad_alloc();
    XmlParserGuard guard(parser);

    XmlStreamParseState state;
    state.onEntry = std::move(onEntry);
    state.onError = std::move(onError);
    state.parser = parser;
    state.room = std::move(room);
    XML_SetUserData(parser, &state);
    XML_SetElementHandler(parser, OnElementStart, OnElementEnd);
    XML_SetCharacterDataHandler(parser, OnCharacterData);
    XML_SetStartDoctypeDeclHandler(parser, OnDoctypeStart);

    try {
        Feed(state, stream, std::min(chunkSize, MaxExpatChunk));
        FlushRun(state);
    } catch (...) {
        // A stream that stops with an exception of its own (a budget) keeps the text read before it,
        // the run in progress included; a receiver's exception has left no run behind.
        FlushRun(state);
        if (!state.path.empty()) state.onError("Uncompleted XMl");
        throw;
    }
    // A refused document has had its one report.
    if (state.refusal.empty() && !state.path.empty()) state.onError("Uncompleted XMl");
}

namespace {

// Matches element paths against the rules' patterns one level at a time. Each open element keeps,
// per pattern, the last row of the glob table of its path (which prefixes of the pattern match the
// path so far), so a start costs only the bytes of its own name, and a sibling named like the one
// before it costs a comparison. Below an element where no prefix of any pattern matches, nothing can
// match and nothing is computed.
class PathMatcher {
public:
    explicit PathMatcher(const std::vector<XmlRule>& rules) : rules(rules) {
        for (const XmlRule& rule : rules) {
            starts.push_back(width);
            width += rule.pathPattern.size() + 1;
        }
        levels.emplace_back();
        rows.resize(2 * width);
        for (std::size_t r = 0; r < rules.size(); ++r) {  // the empty path
            const std::string& mask = rules[r].pathPattern;
            char* row = &rows[starts[r]];
            row[0] = 1;
            for (std::size_t j = 1; j <= mask.size(); ++j) row[j] = mask[j - 1] == '*' && row[j - 1];
        }
        scratch.resize(width);
    }

    // An element starts whose path is path (its parent's path, a "/" and its name): the first rule
    // that matches it, or null.
    const XmlRule* Enter(const std::string& path) {
        if (unreached != 0) {
            ++unreached;
            return nullptr;
        }
        Level& parent = levels.back();
        const char* added = path.data() + parent.length;
        const std::size_t count = path.size() - parent.length;
        if (!parent.childKnown || parent.child.compare(0, std::string::npos, added, count) != 0) {
            parent.child.assign(added, count);
            parent.childKnown = true;
            parent.childLive = Step(levels.size() - 1, added, count, parent.childMatch);
        }
        if (!parent.childLive) {
            unreached = 1;
            return nullptr;
        }
        const XmlRule* match = parent.childMatch;
        levels.emplace_back();
        levels.back().length = path.size();
        if (rows.size() < (levels.size() + 1) * width) rows.resize(2 * rows.size());
        return match;
    }

    // An element starts whose path needs no match (inside a rule's subtree).
    void Pass() { ++unreached; }

    void Leave() {
        if (unreached != 0)
            --unreached;
        else
            levels.pop_back();
    }

private:
    struct Level {
        std::size_t length = 0;  // of the path
        // The last child that started here: its name with the "/" before it, whether a pattern can
        // still match below it and the rule it matched; its rows are those of the next level.
        std::string child;
        bool childKnown = false;
        bool childLive = false;
        const XmlRule* childMatch = nullptr;
    };

    // Extends the rows of level by the count bytes at added into the next level's rows; true when a
    // prefix of some pattern still matches, with the first matching rule in match.
    bool Step(std::size_t level, const char* added, std::size_t count, const XmlRule*& match) {
        const char* parentRows = &rows[level * width];
        char* childRows = &rows[(level + 1) * width];
        bool live = false;
        match = nullptr;
        for (std::size_t r = 0; r < rules.size(); ++r) {
            const std::string& mask = rules[r].pathPattern;
            const std::size_t m = mask.size();
            const char* from = parentRows + starts[r];
            char* to = childRows + starts[r];
            char* other = &scratch[starts[r]];
            // Alternates with the scratch so that the row of the last byte lands in the level.
            char* out = count % 2 == 1 ? to : other;
            for (std::size_t i = 0; i < count; ++i) {
                const char c = added[i];
                out[0] = 0;
                char any = 0;
                for (std::size_t j = 1; j <= m; ++j) {
                    const char k = mask[j - 1];
                    out[j] = k == '*' ? (out[j - 1] | from[j]) : (k == '?' || k == c) ? from[j - 1] : 0;
                    any |= out[j];
                }
                if (!any) {
                    // No prefix matches: the rest of the name changes nothing, however long it is.
                    std::fill(to, to + m + 1, 0);
                    break;
                }
                from = out;
                out = out == to ? other : to;
            }
            for (std::size_t j = 0; j <= m && !live; ++j) live = to[j] != 0;
            if (!match && to[m]) match = &rules[r];
        }
        return live;
    }

    const std::vector<XmlRule>& rules;
    std::vector<std::size_t> starts;  // where each rule's row begins within a level
    std::size_t width = 0;            // one level: every rule's row
    std::vector<Level> levels;        // the open elements that are matched, the empty path first
    std::vector<char> rows;           // width bytes per level, a level ahead of the last
    std::vector<char> scratch;
    std::size_t unreached = 0;        // open elements below the last kept level
};

}  // namespace

void XmlParse(IStream& stream, const std::vector<XmlRule>& rules, std::u16string& text, XmlErrorCallback onError,
              XmlTextRoom room) {
    // A part's text rarely has more UTF-16 units than the part has bytes: room for that, made ahead
    // and growing geometrically, spares the copies of a string that doubles as it fills. Only a hint;
    // capped so that a part's declared size reserves nothing large.
    const std::uint64_t expected = std::min<std::uint64_t>(stream.GetSize(), XmlTextReserveCap);
    if (text.capacity() - text.size() < expected)
        text.reserve(std::max<std::size_t>(text.size() + expected, 2 * text.capacity()));
    XmlContext context;
    PathMatcher matcher(rules);
    const XmlRule* active = nullptr;  // takes the whole subtree of the element that matched it
    std::size_t depth = 0;            // below the matched element while one is active
    auto dispatch = [&](const XmlEntry& entry) {
        if (entry.type == XmlElementStart) {
            if (active) {
                matcher.Pass();
                ++depth;
            } else {
                active = matcher.Enter(*entry.path);
            }
        }
        if (active) {
            active->handler(context, entry, text);
            if (entry.type == XmlElementEnd) {
                if (depth == 0)
                    active = nullptr;
                else
                    --depth;
            }
        }
        if (entry.type == XmlElementEnd) matcher.Leave();
    };
    // Text outside every rule's subtree reaches no handler: it is not gathered at all.
    auto roomInRule = [&]() -> std::size_t {
        if (!active) return 0;
        return room ? room() : std::string().max_size();
    };
    XmlStreamParse(stream, dispatch, std::move(onError), XmlParseChunkSize, roomInRule);
}

void XmlAppendText(XmlContext& context, const XmlEntry& entry, std::u16string& text) {
    if (entry.length == 0) {
        context.newPiece = true;
        return;
    }
    if (context.newPiece) {
        JoinUtf8AsUtf16(text, entry.text, entry.length);
    } else {
        // Glued on, with one space where the reader dropped whitespace before it.
        if (entry.spaceBefore && !text.empty() && !IsWideSpace(text.back())) text += u' ';
        AppendUtf8AsUtf16(text, entry.text, entry.length);
    }
    context.newPiece = false;
}

const char* XmlGetAttribute(const char** attributes, const char* name) {
    if (!attributes) return "";
    for (std::size_t i = 0; attributes[i]; i += 2)
        if (std::strcmp(attributes[i], name) == 0) return attributes[i + 1];
    return "";
}

std::string_view XmlElementName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string_view(path) : std::string_view(path).substr(slash + 1);
}

bool XmlIsCurrentElement(const std::string& path, const char* name) { return XmlElementName(path) == name; }

}  // namespace cmn
