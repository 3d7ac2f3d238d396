#include "MsoXmlContentProvider.h"

#include <algorithm>
#include <cinttypes>
#include <stdexcept>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <boost/locale/encoding_utf.hpp>

#include "Common/Fs.h"
#include "Common/Helpers.h"
#include "Common/Log.h"
#include "Common/PathText.h"
#include "ContentProvider/Composer.h"
#include "ContentProvider/ContentResolver.h"
#include "ContentProvider/JoinText.h"
#include "xml/XmlReader.h"
#include "zip/ZipWalk.h"

namespace cntpvdr::impl {

namespace {

// The log lines of the two callbacks name them as lambdas of the document's read.
constexpr const char* OnZipEntryName = "cntpvdr::impl::getTextContentImpl::<lambda(const std::string&, uint64_t, "
                                       "cmn::ZipEntryStreamGetter)>";
constexpr const char* OnXmlParseErrorName =
    "cntpvdr::impl::getTextContentImpl::<lambda(const std::string&, uint64_t, cmn::ZipEntryStreamGetter)>::"
    "<lambda(const std::string&)>";

// A budget passed ends the document with the text read before it; the flag keeps the parser's own
// report of the interrupted part out of the log, so the document leaves one warning: the budget's.
struct BudgetState {
    std::uint64_t decoded = 0;
    std::uint64_t textBytes = 0;  // UTF-8 bytes of the document's text so far
    bool passed = false;
};

[[noreturn]] void PassBudget(BudgetState& state, const char* which, std::uint64_t budget) {
    state.passed = true;
    throw BudgetStop(which, budget);
}

// Counts what an entry decodes to against the document's decoded budget, before the bytes are
// decoded, so a bomb stops at the budget whatever its parts claim.
class DecodedBudgetStream : public cmn::IStream {
public:
    DecodedBudgetStream(cmn::IStream& inner, BudgetState& state, std::uint64_t budget)
        : inner(inner), state(state), budget(budget) {}

    std::int64_t Read(void* buffer, std::uint64_t count, std::uint64_t offset) override {
        if (count > budget - state.decoded) PassBudget(state, "decoded", budget);
        const std::int64_t got = inner.Read(buffer, count, offset);
        if (got > 0) state.decoded += static_cast<std::uint64_t>(got);
        return got;
    }
    std::int64_t Write(const void* buffer, std::uint64_t count, std::uint64_t offset) override {
        return inner.Write(buffer, count, offset);
    }
    std::uint64_t GetSize() override { return inner.GetSize(); }
    int Resize(std::uint64_t size) override { return inner.Resize(size); }
    void Flush() override { inner.Flush(); }

private:
    cmn::IStream& inner;
    BudgetState& state;
    const std::uint64_t budget;
};

// The longest UTF-8 sequence of one character.
constexpr std::size_t MaxUtf8Sequence = 4;

// The UTF-8 bytes a UTF-16 unit becomes: a surrogate is half of a 4-byte character.
unsigned Utf8Bytes(char16_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : (c >= 0xD800 && c <= 0xDFFF) ? 2 : 3; }

// Counts the units that text gained from `from` on toward the budget. Past it, the text is cut where
// it would pass (never between the halves of a pair) and the document ends.
void CountText(BudgetState& state, std::u16string& text, std::size_t from, std::uint64_t budgetBytes) {
    for (std::size_t i = from; i < text.size(); ++i) {
        state.textBytes += Utf8Bytes(text[i]);
        if (state.textBytes <= budgetBytes) continue;
        if (i > 0 && text[i] >= 0xDC00 && text[i] <= 0xDFFF && text[i - 1] >= 0xD800 && text[i - 1] <= 0xDBFF) --i;
        text.resize(i);
        PassBudget(state, "text", budgetBytes);
    }
}

// Wraps every handler so that the text it adds counts toward the text budget.
std::vector<cmn::XmlRule> WithinTextBudget(const std::vector<cmn::XmlRule>& rules, BudgetState& state,
                                           std::uint64_t budgetBytes) {
    std::vector<cmn::XmlRule> guarded;
    guarded.reserve(rules.size());
    for (const cmn::XmlRule& rule : rules) {
        guarded.push_back({rule.pathPattern, [handler = rule.handler, &state, budgetBytes](
                                                 cmn::XmlContext& context, const cmn::XmlEntry& entry,
                                                 std::u16string& text) {
                               const std::size_t before = text.size();
                               handler(context, entry, text);
                               if (text.size() > before) CountText(state, text, before, budgetBytes);
                           }});
    }
    return guarded;
}

// The parser reports the elements left open as an exception leaves it; a part stopped for its
// inflate ratio has its own warning instead.
bool StoppedForInflateRatio() {
    const std::exception_ptr passing = std::current_exception();
    if (!passing) return false;
    try {
        std::rethrow_exception(passing);
    } catch (const cmn::ZipInflateRatioError&) {
        return true;
    } catch (...) {
        return false;
    }
}

// An upper bound of the UTF-8 bytes of wide (the conversion drops unpaired surrogates).
std::size_t Utf8Bound(const std::u16string& wide) {
    std::size_t bytes = 0;
    for (const char16_t c : wide) bytes += Utf8Bytes(c);
    return bytes;
}

// Whether some rule of the table spells the path exactly, letter case included.
bool SpelledByRule(const std::string& path, const std::vector<MsoXmlFileRule>& rules) {
    return std::any_of(rules.begin(), rules.end(), [&path](const MsoXmlFileRule& rule) {
        return cmn::WildcardMatch(path.data(), path.size(), rule.entryPattern.data(), rule.entryPattern.size());
    });
}

// How an entry's name is spelled, better last. A name that the ZIP layer tidied (a leading '/', a '\',
// a doubled '/') is not written as the format writes it, even where a wildcard takes in the extra slash,
// so it can be spelled right only once tidied.
enum class Spelling { Otherwise, Tidied, AsStored };

Spelling SpellingOf(const std::string& path, const std::string& stored, const std::vector<MsoXmlFileRule>& rules) {
    if (!SpelledByRule(path, rules)) return Spelling::Otherwise;
    return stored == path ? Spelling::AsStored : Spelling::Tidied;
}

// Names equal in any ASCII letter case, the very same name too, name one part to a package that compares
// names so: an archive that holds several such entries (tools that rename or rewrite parts leave stale
// copies) has all but one stale. Of each such group of selected paths one entry is read: the first that
// a rule spells exactly as stored, else the first it spells exactly once tidied, else the first in the
// archive's order; the others are passed over. Returns a flag per path, set for those passed over, or
// nothing when no path is.
std::vector<char> CaseTwinsPassedOver(const std::vector<std::string>& paths, const std::vector<std::string>& stored,
                                      const std::vector<MsoXmlFileRule>& rules) {
    struct Group {
        std::size_t chosen;  // the entry read
        Spelling spelling;   // how its name is spelled
    };
    std::map<std::string, Group> groups;  // by the folded path
    std::vector<std::pair<std::size_t, const Group*>> members;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const std::string& path = paths[i];
        // The rule that selects the path is the first that matches it, as the walk's callback takes it.
        const auto rule = std::find_if(rules.begin(), rules.end(),
                                       [&path](const MsoXmlFileRule& r) { return r.Selects(path); });
        if (rule == rules.end() || rule->partNameCase != PartNameCase::AnyAscii) continue;
        const Spelling spelling = SpellingOf(path, stored[i], rules);
        const auto [group, fresh] = groups.try_emplace(cmn::AsciiLower(path), Group{i, spelling});
        if (!fresh && spelling > group->second.spelling) group->second = {i, spelling};
        members.emplace_back(i, &group->second);
    }
    std::vector<char> passedOver;
    for (const auto& [i, group] : members) {
        if (i == group->chosen) continue;
        if (passedOver.empty()) passedOver.assign(paths.size(), 0);
        passedOver[i] = 1;
    }
    return passedOver;
}

}  // namespace

bool MsoXmlFileRule::Selects(const std::string& path) const {
    const auto match = partNameCase == PartNameCase::AnyAscii ? cmn::WildcardMatchAnyAsciiCase : cmn::WildcardMatch;
    return match(path.data(), path.size(), entryPattern.data(), entryPattern.size());
}

void ReadMsoXmlText(const std::shared_ptr<cmn::IStream>& stream, const std::string& documentPath,
                    const std::vector<MsoXmlFileRule>& rules, std::u16string& text, const MsoXmlBudgets& budgets) {
    // Every unit of the text is at least one byte of UTF-8, so the text never holds more units than the
    // budget has bytes, and a handler's last addition before the cut adds at most one attribute value
    // (one XML token) or one run, which is bounded by the budget left.
    const std::uint64_t textUnits = budgets.textBytes + cmn::XmlMaxTokenBytes;
    BudgetState state;
    CountText(state, text, 0, budgets.textBytes);
    std::vector<std::vector<cmn::XmlRule>> guarded;
    guarded.reserve(rules.size());
    for (const MsoXmlFileRule& rule : rules) guarded.push_back(WithinTextBudget(rule.xmlRules, state, budgets.textBytes));

    WarningFlood flood;
    std::vector<char> passedOver;  // per entry of the walk: a twin of the entry read
    std::size_t entryIndex = 0;
    const auto onDirectory = [&](const std::vector<std::string>& paths, const std::vector<std::string>& stored) {
        passedOver = CaseTwinsPassedOver(paths, stored, rules);
    };
    const auto onEntry = [&](const std::string& path, std::uint64_t size, cmn::ZipEntryStreamGetter open) {
        const std::size_t index = entryIndex++;
        if (index < passedOver.size() && passedOver[index]) return;  // silently: the package holds the part once
        for (std::size_t i = 0; i < rules.size(); ++i) {
            const MsoXmlFileRule& rule = rules[i];
            if (!rule.Selects(path)) continue;
            if (rule.sizeLimit != 0 && size > rule.sizeLimit) {
                if (flood.Admit())
                    QLOG(cmn::Warn, OnZipEntryName, "%s:%s skipped due to size limit (%" PRIu64 " > %" PRIu64 ")",
                         documentPath.c_str(), cmn::TextForDisplay(path).c_str(), size, rule.sizeLimit);
                continue;
            }
            // A part's text hardly outgrows its bytes: room for it is reserved up to the budget, so the
            // text is not copied to grow, and the system backs only the pages that the text reaches.
            const auto room = static_cast<std::size_t>(std::min<std::uint64_t>(textUnits, text.size() + size));
            if (room > text.capacity()) text.reserve(room);
            cmn::StdSerialInputStream entry(open(), size);
            DecodedBudgetStream counted(entry, state, budgets.decodedBytes);
            const auto onError = [&](const std::string& message) {
                if (state.passed || StoppedForInflateRatio() || !flood.Admit()) return;
                QLOG(cmn::Warn, OnXmlParseErrorName, "%s:%s XML parsing error: %s", documentPath.c_str(),
                     cmn::TextForDisplay(path).c_str(), message.c_str());
            };
            // A run of text is gathered up to the budget left and one character past it, which is
            // enough for the text to pass the budget and be cut where it does.
            const auto runRoom = [&state, &budgets]() -> std::size_t {
                return static_cast<std::size_t>(budgets.textBytes - state.textBytes) + MaxUtf8Sequence;
            };
            try {
                cmn::XmlParse(counted, guarded[i], text, onError, runRoom);
            } catch (const cmn::ZipInflateRatioError& e) {
                // The part stops; its text so far stays and the walk goes on.
                if (flood.Admit())
                    QLOG(cmn::Warn, OnZipEntryName, "%s:%s %s", documentPath.c_str(), cmn::TextForDisplay(path).c_str(),
                         e.what());
            }
            return;
        }
    };
    const auto onOverlap = [&](const std::string& path) {
        if (flood.Admit())
            QLOG(cmn::Warn, OnZipEntryName,
                 "%s:%s skipped: its record overlaps an earlier entry (later such records are skipped too)",
                 documentPath.c_str(), cmn::TextForDisplay(path).c_str());
    };
    const auto summarize = [&] {
        if (flood.PassedOver() > 0)
            QLOG(cmn::Warn, OnZipEntryName, "%s: %" PRIu64 " more warnings passed over", documentPath.c_str(),
                 flood.PassedOver());
    };
    try {
        cmn::ForEachZipEntry(stream, onEntry, onOverlap, onDirectory);
    } catch (...) {
        summarize();
        throw;
    }
    summarize();
}

void AppendWideAsUtf8(std::string& text, const std::u16string& wide) {
    // Converted block by block; a block never ends between the two halves of a surrogate pair.
    constexpr std::size_t Block = std::size_t{1} << 16;
    text.reserve(text.size() + 1 + Utf8Bound(wide));
    const auto convert = [&wide](std::size_t& at) {
        std::size_t end = std::min(at + Block, wide.size());
        if (end < wide.size() && wide[end - 1] >= 0xD800 && wide[end - 1] <= 0xDBFF) --end;
        std::string piece =
            boost::locale::conv::utf_to_utf<char>(wide.data() + at, wide.data() + end, boost::locale::conv::skip);
        at = end;
        return piece;
    };

    std::size_t at = 0;
    std::string head;
    while (head.empty() && at < wide.size()) head = convert(at);
    if (at == wide.size()) {
        JoinText(text, head);
        return;
    }
    // More follows the head: the joining rule decides the seam from the head, and drops a lone
    // whitespace head only when nothing follows it after all.
    const bool headIsSpace = IsNarrowSpace(static_cast<unsigned char>(head.front()));
    const bool textEndsSpace = !text.empty() && IsNarrowSpace(static_cast<unsigned char>(text.back()));
    if (!text.empty() && !textEndsSpace && !headIsSpace) text.push_back(' ');
    const bool dropIfAlone = textEndsSpace && headIsSpace && head.size() == 1;
    text += head;
    const std::size_t afterHead = text.size();
    while (at < wide.size()) text += convert(at);
    if (dropIfAlone && text.size() == afterHead) text.pop_back();
}

void MsoXmlContentProvider::getTextContent(std::string& text) {
    GuardReader(*file, "cntpvdr::impl::MsoXmlContentProvider::getTextContent", [&] {
        const std::string path = cmn::PathForDisplay(file->GetPath());
        const ProviderInfo* info = FindProviderInfo(file->GetPath());
        if (!info) throw std::runtime_error("Unknown MsoXml extension : " + path);
        std::u16string document;
        try {
            ReadMsoXmlText(file->Open(), path, info->rules, document);
        } catch (const BudgetStop&) {
            AppendWideAsUtf8(text, document);  // the text read before the budget stays
            throw;
        }
        AppendWideAsUtf8(text, document);
    });
}

std::shared_ptr<IContentProvider> CreateMsoXmlProvider(std::shared_ptr<cmn::IFile> file) {
    return MakeReaderChain<MsoXmlContentProvider>(std::move(file));
}

}  // namespace cntpvdr::impl
