#include "PptContentProvider.h"

#include <algorithm>
#include <cinttypes>
#include <array>
#include <climits>
#include <istream>
#include <map>
#include <stdexcept>
#include <utility>

#include "Common/ByteCursor.h"
#include "Common/JoinText.h"
#include "Common/Log.h"
#include "ContentProvider/Composer.h"
#include "ContentProvider/ContentResolver.h"
#include "ContentProvider/JoinText.h"
#include "FileWindow.h"
#include "ReaderCaps.h"
#include "xls/CompoundFile.h"

namespace cntpvdr::impl {

namespace {

// Containers nest a handful of levels in real presentations; deeper nesting can only be crafted,
// and each level is one more call of the walk.
constexpr int MaxContainerDepth = 64;

// An honest walk passes over each byte of the stream once; a damaged container that ends before
// its children is sought back and may pass over some twice. Four times the stream (plus room for
// the headers read past its end) can only be a walk that rewinds itself over and over.
constexpr std::uint64_t WalkBudgetFactor = 4;
constexpr std::uint64_t WalkBudgetSlack = 64 * 1024;

constexpr std::size_t HeaderSize = 8;

// Ends the whole walk: the per-record handling lets it through.
class WalkBudgetError : public std::runtime_error {
public:
    WalkBudgetError(std::uint64_t budget)
        : std::runtime_error("record walk passed over more than " + std::to_string(budget) +
                             " bytes of its stream") {}
};

// What the walk of one stream knows beyond the handlers' arguments.
struct WalkState {
    std::uint64_t size = 0;    // bytes of the stream; no end lies beyond it
    std::uint64_t budget = 0;  // bytes the walk may still pass over
    std::uint64_t initialBudget = 0;
    int depth = -1;  // the stream's own walk is no container of the file
    WarningFlood warnings;  // of the records that fail
    std::size_t textStart = 0;  // where the walk's text begins in the chain's text
    std::uint64_t textCap = 0;  // the most bytes of text the walk gives
};

// The walk in progress on this thread; set by ExtractPptText for its duration.
thread_local WalkState* walk = nullptr;

void Charge(std::uint64_t bytes) {
    if (bytes > walk->budget) throw WalkBudgetError(walk->initialBudget);
    walk->budget -= bytes;
}

// The stream's position; after a read past its end it stands at the end.
std::uint64_t Where(Excel::Stream& stream) {
    const int pos = stream.tell();
    return pos < 0 ? walk->size : std::min<std::uint64_t>(static_cast<std::uint64_t>(pos), walk->size);
}

std::uint64_t BytesLeft(Excel::Stream& stream) { return walk->size - Where(stream); }

// An end computed from a record's length, never beyond the stream.
std::uint64_t EndOf(Excel::Stream& stream, const PptBlock& block) {
    return std::min(Where(stream) + block.recLen, walk->size);
}

void SeekTo(Excel::Stream& stream, std::uint64_t pos) { stream.seek(static_cast<int>(pos), 0); }

// Joins a record's text; past the cap the text is cut there and the walk stops.
void JoinRecordText(std::string& text, const std::string& piece) {
    JoinText(text, piece);
    StopAtTextCap(text, walk->textStart, walk->textCap);
}

void StepInParse(Excel::Stream& stream, const PptBlock& block, std::string& text);

void SkipBlock(Excel::Stream& stream, const PptBlock& block, std::string&) { SeekTo(stream, EndOf(stream, block)); }

void ParseTextBytesAtom(Excel::Stream& stream, const PptBlock& block, std::string& text) {
    // The body is read in full or not at all; a length beyond the stream fails at its end, so the
    // buffer need never be larger than what is left.
    const std::uint64_t have = std::min<std::uint64_t>(block.recLen, BytesLeft(stream));
    Charge(have);
    std::string piece;
    piece.reserve(have);
    for (std::uint32_t i = 0; i < block.recLen; ++i) {
        char byte = 0;
        stream.readValue(byte, 1);
        if (byte == 0x0B || byte == 0x0D) byte = ' ';
        // Each byte is the Latin-1 character of its value; ASCII stays as it is.
        cmn::AppendCodePointAsUtf8(piece, static_cast<unsigned char>(byte));
    }
    JoinRecordText(text, piece);
}

void ParseTextCharsAtom(Excel::Stream& stream, const PptBlock& block, std::string& text) {
    const std::uint32_t units = block.recLen / 2;
    const std::uint64_t have = std::min<std::uint64_t>(units, BytesLeft(stream) / 2);
    Charge(have * 2);
    std::string piece;
    piece.reserve(have);
    cmn::Utf16ToUtf8 decoder;
    for (std::uint32_t i = 0; i < units; ++i) {
        short unit = 0;
        stream.readValue(unit, 2);
        const auto c = static_cast<char16_t>(unit);
        decoder.Put(c == 0x0B || c == 0x0D ? u' ' : c, piece);
    }
    JoinRecordText(text, piece);
}

using HandlerTable = std::map<std::uint16_t, PptRecordHandler>;

HandlerTable MakeHandlers() {
    HandlerTable table;
    for (const std::uint16_t type : {0x0000, 0x03E8, 0x03EE, 0x03F0, 0x03F8, 0x040B, 0x040C, 0x07D0, 0x0FD9, 0x0FF0,
                                     0xF002, 0xF003, 0xF004, 0xF00D})
        table.emplace(type, StepInParse);
    for (const std::uint16_t type : {0x0FA0, 0x0FBA}) table.emplace(type, ParseTextCharsAtom);
    table.emplace(0x0FA8, ParseTextBytesAtom);
    for (const std::uint16_t type : {0x03E9, 0x03EA, 0x03EB, 0x03EC, 0x03ED, 0x03EF, 0x03F1, 0x03F2, 0x03F3, 0x03F9,
                                     0x0401, 0x0409, 0x040F, 0x041E, 0x0423, 0x0428, 0x07F0, 0x0F9F, 0x0FA1, 0x0FA3,
                                     0x0FAA, 0x0FC9, 0x0FDA, 0x0FF4, 0x0FF5, 0x1011, 0x1388, 0x1389, 0x138A, 0x1772,
                                     0xF000})
        table.emplace(type, SkipBlock);
    return table;
}

// Record types and what is done with them; a type that is not here is skipped.
const HandlerTable PptRecordHandlers = MakeHandlers();

PptBlock ReadHeader(Excel::Stream& stream) {
    // Read without end checks: past the end of the stream the header reads as 0xFF bytes, whose
    // length ends every walk that meets it.
    std::array<std::uint8_t, HeaderSize> bytes{};
    for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(stream.readByte());
    return {cmn::LoadLE<std::uint16_t>(bytes.data()), cmn::LoadLE<std::uint16_t>(bytes.data() + 2),
            cmn::LoadLE<std::uint32_t>(bytes.data() + 4)};
}

void WalkChildren(Excel::Stream& stream, const PptBlock& block, std::string& text) {
    if (walk->depth > MaxContainerDepth)
        throw std::runtime_error("containers nested deeper than " + std::to_string(MaxContainerDepth));
    std::uint64_t consumed = 0;
    while (consumed < block.recLen) {
        Charge(HeaderSize);
        const PptBlock child = ReadHeader(stream);
        try {
            const auto it = PptRecordHandlers.find(child.recType);
            if (it == PptRecordHandlers.end())
                SkipBlock(stream, child, text);
            else
                it->second(stream, child, text);
        } catch (const WalkBudgetError&) {
            throw;
        } catch (const BudgetStop&) {
            throw;
        } catch (const std::exception& e) {
            if (walk->warnings.Admit())
                QLOG(cmn::Warn, "`anonymous-namespace'::StepInParse", "ParseBlockError : %s", e.what());
        }
        consumed += std::uint64_t{child.recLen} + HeaderSize;
    }
}

void StepInParse(Excel::Stream& stream, const PptBlock& block, std::string& text) {
    const std::uint64_t end = EndOf(stream, block);
    ++walk->depth;
    struct DepthGuard {
        ~DepthGuard() { --walk->depth; }
    } depthGuard;
    // However the walk ends, the stream goes on from the container's end.
    try {
        WalkChildren(stream, block, text);
    } catch (...) {
        SeekTo(stream, end);
        throw;
    }
    SeekTo(stream, end);
}

}  // namespace

void ExtractPptText(Excel::Stream& stream, std::uint32_t streamSize, std::string& text, std::uint64_t cap) {
    WalkState state;
    state.textStart = text.size();
    state.textCap = cap;
    // Positions are signed 32-bit in the stream's interface.
    state.size = std::min<std::uint64_t>(streamSize, INT_MAX);
    state.budget = state.initialBudget = WalkBudgetFactor * state.size + WalkBudgetSlack;
    WalkState* const outer = std::exchange(walk, &state);
    struct Restore {
        WalkState* outer;
        ~Restore() { walk = outer; }
    } restore{outer};
    const auto summarize = [&state] {
        if (state.warnings.PassedOver() > 0)
            QLOG(cmn::Warn, "`anonymous-namespace'::StepInParse", "ParseBlockError : %" PRIu64 " more passed over",
                 state.warnings.PassedOver());
    };
    try {
        StepInParse(stream, PptBlock{0, 0, static_cast<std::uint32_t>(state.size)}, text);
    } catch (...) {
        summarize();
        throw;
    }
    summarize();
}

void PptContentProvider::getTextContent(std::string& text) {
    GuardReader(*file, "cntpvdr::impl::PptContentProvider::getTextContent", [&] {
        FileWindow window(file->Open());
        std::istream in(&window);
        CompoundFile::Container container(&in, "<custom-stream>");
        const CompoundFile::DirectoryEntry entry = container.findStream({u"PowerPoint Document"});
        CompoundFile::Stream stream = container.openStream(entry);
        // A size of 2 GiB or more reads as negative, and such a stream holds nothing to walk.
        ExtractPptText(stream, static_cast<std::uint32_t>(std::max(entry.size, 0)), text);
    });
}

std::shared_ptr<IContentProvider> CreatePptProvider(std::shared_ptr<cmn::IFile> file) {
    return MakeReaderChain<PptContentProvider>(std::move(file));
}

}  // namespace cntpvdr::impl
