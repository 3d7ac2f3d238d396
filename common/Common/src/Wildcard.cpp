#include <utility>
#include <vector>

#include "Common/Fs.h"
#include "Common/PathText.h"

namespace cmn {

namespace {

// One matcher for both letter-case rules: the case-sensitive one, which element paths take once per
// element start, keeps its plain byte comparison.
template <bool AnyAsciiCase>
bool Match(const char* name, std::size_t n, const char* mask, std::size_t m) {
    if (m == 0) return n == 0;
    // Two rows of the prefix table, over the mask. Masks are short (file masks, entry and element-path
    // patterns) and matching runs once per element start, so a short mask's rows stay on the stack.
    constexpr std::size_t StackMask = 255;
    char stackRows[2][StackMask + 1];
    std::vector<char> heapRows;
    char* prev = stackRows[0];
    char* cur = stackRows[1];
    if (m > StackMask) {
        heapRows.resize(2 * (m + 1));
        prev = heapRows.data();
        cur = prev + m + 1;
    }
    prev[0] = 1;
    for (std::size_t j = 1; j <= m; ++j) prev[j] = mask[j - 1] == '*' && prev[j - 1];
    for (std::size_t i = 1; i <= n; ++i) {
        cur[0] = 0;
        char live = 0;
        for (std::size_t j = 1; j <= m; ++j) {
            const char c = mask[j - 1];
            if (c == '*')
                cur[j] = cur[j - 1] || prev[j];
            else if (c == '?' || c == name[i - 1] || (AnyAsciiCase && FoldAscii(c) == FoldAscii(name[i - 1])))
                cur[j] = prev[j - 1];
            else
                cur[j] = 0;
            live |= cur[j];
        }
        // No prefix of the mask matches any more: the rest of the name cannot change that, so a
        // long name that leaves a literal mask early costs no more than the mask.
        if (!live) return false;
        std::swap(prev, cur);
    }
    return prev[m] != 0;
}

}  // namespace

bool WildcardMatch(const char* name, std::size_t n, const char* mask, std::size_t m) {
    return Match<false>(name, n, mask, m);
}

bool WildcardMatchAnyAsciiCase(const char* name, std::size_t n, const char* mask, std::size_t m) {
    return Match<true>(name, n, mask, m);
}

}  // namespace cmn
