#pragma once

#include <string>
#include <string_view>

namespace cntpvdr {

// Appends piece to text: at most one space is inserted at the seam, when neither side is
// whitespace; a single whitespace piece after whitespace is dropped.
void JoinText(std::string& text, const std::string& piece);
void JoinWideText(std::u16string& text, const std::u16string& piece);
// The same rule for a piece that is not held in a string of its own.
void JoinTextView(std::string& text, std::string_view piece);

bool IsNarrowSpace(unsigned char c);
bool IsWideSpace(char16_t c);

}  // namespace cntpvdr
