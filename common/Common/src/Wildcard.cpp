#include <vector>

#include "Common/Fs.h"

namespace cmn {

bool WildcardMatch(const char* name, std::size_t n, const char* mask, std::size_t m) {
    if (m == 0) return n == 0;
    // Two rows of the prefix table: names may reach 65,535 bytes, so nothing on a fixed stack.
    std::vector<char> prev(m + 1, 0), cur(m + 1, 0);
    prev[0] = 1;
    for (std::size_t j = 1; j <= m; ++j) prev[j] = mask[j - 1] == '*' && prev[j - 1];
    for (std::size_t i = 1; i <= n; ++i) {
        cur[0] = 0;
        char live = 0;
        for (std::size_t j = 1; j <= m; ++j) {
            const char c = mask[j - 1];
            if (c == '*')
                cur[j] = cur[j - 1] || prev[j];
            else if (c == '?' || c == name[i - 1])
                cur[j] = prev[j - 1];
            else
                cur[j] = 0;
            live |= cur[j];
        }
        // No prefix of the mask matches any more: the rest of the name cannot change that, so a
        // long name that leaves a literal mask early costs no more than the mask.
        if (!live) return false;
        prev.swap(cur);
    }
    return prev[m] != 0;
}

}  // namespace cmn
