/*
 * Words a bounds failure as one line, such as "need 2 bytes at offset 10, have 1".
 */
#include "Common/ByteCursor.h"

namespace cmn {

std::string ByteShortageText(std::uint64_t need, std::uint64_t offset, std::uint64_t have) {
    return "need " + std::to_string(need) + " bytes at offset " + std::to_string(offset) + ", have " +
           std::to_string(have);
}

}  // namespace cmn
