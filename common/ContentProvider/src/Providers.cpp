/*
 * Edits the text in place: one provider joins the file's stem to it, the other squeezes each run
 * of spaces to one.
 */
#include <boost/locale/encoding_utf.hpp>

#include "Common/PathText.h"
#include "ContentProvider/Composer.h"
#include "ContentProvider/JoinText.h"

namespace cntpvdr {

void FileNameProvider::getTextContent(std::string& text) {
    // Path bytes are taken as UTF-8; ill-formed sequences are dropped.
    const std::string stem = cmn::PathStem(file->GetPath());
    JoinText(text, boost::locale::conv::utf_to_utf<char>(stem, boost::locale::conv::skip));
}

void NormalizationProvider::getTextContent(std::string& text) {
    std::size_t out = 0;
    for (std::size_t in = 0; in < text.size(); ++in) {
        // Compares with the last character kept; out never passes in, so no unread character is
        // overwritten.
        if (text[in] == ' ' && out > 0 && text[out - 1] == ' ') continue;
        text[out++] = text[in];
    }
    text.resize(out);
}

}  // namespace cntpvdr
