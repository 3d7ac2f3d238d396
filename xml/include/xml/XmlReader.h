#pragma once
// The XML reader: expat's push parser fed from a cmn::IStream in chunks, each event handed on with
// the path of open elements, and a dispatch of element subtrees to path rules (XmlRule.h).
//
// Failure levels: malformed XML never throws; it is handed to the error callback and parsing goes
// on. A stream that ends before its size throws. Exceptions of the callbacks and of the stream pass
// out unchanged (never through expat's own frames) once the parser has stopped.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "Common/Stream.h"
#include "xml/XmlRule.h"

namespace cmn {

enum XmlEntryType : int {
    XmlElementStart = 0,
    XmlElementEnd = 1,
    XmlCharacterData = 2,
};

// One parser event; valid only during the call that receives it.
struct XmlEntry {
    int type = XmlElementStart;         // an XmlEntryType
    const std::string* path = nullptr;  // open elements from the root joined by "/", the element itself
                                        // included for starts and ends
    const char** attributes = nullptr;  // starts only: name, value, ..., null name (as expat gives them,
                                        // with names known by their namespace as paths are)
    const char* text = nullptr;         // character data only: the UTF-8 of one run of character data
                                        // (all of it between two element events: references, CDATA and
                                        // line breaks included) after its leading whitespace; not
                                        // NUL-terminated
    std::size_t length = 0;             // bytes at text; never 0 for character data
    // Whitespace stood right before this entry and was dropped: for character data, the run began
    // with it; for a start or an end, a run of whitespace alone came just before. Where whitespace is
    // text (inside a run of a paragraph), a handler puts a space there.
    bool spaceBefore = false;
};

// State that the rule handlers of one XmlParse call share.
struct XmlContext {
    bool newPiece = true;                           // the next text starts a new piece
    // Element paths kept by handlers under keys of their own; looked up without making a key string.
    std::map<std::string, std::string, std::less<>> nodePaths;
    std::int64_t drawingDepth = 0;                  // nesting counter kept by a handler
    // Open elements from the last one with xml:space="preserve" down (0: none), kept by a handler.
    std::int64_t spacePreserveDepth = 0;
};

using XmlEntryCallback = std::function<void(const XmlEntry&)>;
using XmlErrorCallback = std::function<void(const std::string&)>;
// The most bytes of the next run of character data that its receiver takes: the rest of a longer run
// is dropped, and 0 drops the whole run. Asked once per run, at its first byte that is not
// whitespace; an empty function takes every run whole.
using XmlTextRoom = std::function<std::size_t()>;

// Elements open at once beyond which a document is refused: far deeper than any real office part,
// and it keeps the path and the work per element bounded.
inline constexpr std::size_t XmlMaxDepth = 10000;

// Bytes of one unfinished token (a tag with its attributes, a comment, a processing instruction) that
// the parser may still hold unparsed after a chunk; past them the document is refused. A real tag is
// kilobytes, and expat would hold and rescan a longer one whole. Character data is no token: it streams.
inline constexpr std::uint64_t XmlMaxTokenBytes = std::uint64_t{64} << 20;

// The chunk in which XmlParse reads a part; a smaller part is read in one piece of its own size.
inline constexpr std::size_t XmlParseChunkSize = 0x2000000;

// Declarations in scope at once that change how names read (a prefix bound to a known namespace
// under another name, or one that hides such a binding), beyond which a document is refused: a real
// part makes a few dozen, on its root element. It keeps what scopes of declarations cost bounded.
inline constexpr std::size_t XmlMaxNamespaceBindings = std::size_t{1} << 16;

// Element paths name each element of a namespace that the rule tables know by the prefix they write it
// with (w:, a:, p:, r: of Office Open XML, transitional or strict; SpreadsheetML unprefixed; office:,
// text:, table:, draw: and the rest of OpenDocument), whatever prefix, or default namespace, the document
// binds to it; the attributes of a start are named so as well. Every other name reads as written: an
// undeclared prefix, and a prefix or default namespace bound to a namespace the reader does not know, a
// usual prefix too (w: bound to a pre-release namespace reads w:, an unprefixed name in one reads bare).

// Parses the whole stream, chunkSize bytes (> 0) at a time. The character data between two element
// events (or an element event and the end) is gathered into one entry, bounded by room, and handed on
// when the next event comes or the document ends; a run of whitespace alone gives none, and the entry
// after it says that it stood there (spaceBefore), as a run that began with whitespace does. Parse errors
// go to onError, once per failing chunk (the run read before the damage is handed on first), then
// "Uncompleted XMl" when elements stay open. A document nested deeper than
// XmlMaxDepth, one holding a token longer than XmlMaxTokenBytes, one with more than
// XmlMaxNamespaceBindings in scope and one that declares a document type (whose entities could expand
// without bound) are reported once and not read further. Throws when
// a read gives nothing before the stream's size is reached; what a short read gave is parsed before
// the rest is asked for.
void XmlStreamParse(IStream& stream, XmlEntryCallback onEntry, XmlErrorCallback onError, std::size_t chunkSize,
                    XmlTextRoom room = {});

// Parses the stream and hands each element subtree whose path first matches a rule's pattern (rules in
// order) to that rule's handler, which builds text. Character data is gathered only inside such a
// subtree, each run bounded by room.
void XmlParse(IStream& stream, const std::vector<XmlRule>& rules, std::u16string& text, XmlErrorCallback onError,
              XmlTextRoom room = {});

// The general handler: text of one element is glued together, text of different elements is joined
// with the joining rule. A handler that keeps newPiece clear across elements (runs of one word) has
// their texts glued on, with one space where the reader dropped whitespace before one.
void XmlAppendText(XmlContext& context, const XmlEntry& entry, std::u16string& text);

// The value of the first attribute named exactly name; "" when there is none or attributes is null.
const char* XmlGetAttribute(const char** attributes, const char* name);

// The path's last component (the text after its last "/"): the element's own name.
std::string_view XmlElementName(const std::string& path);

// True when the path's last component is exactly name.
bool XmlIsCurrentElement(const std::string& path, const char* name);

}  // namespace cmn
