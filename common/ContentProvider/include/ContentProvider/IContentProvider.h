#pragma once

#include <string>

namespace cntpvdr {

// Every content provider, and the chain of them: appends the file's text to the caller's string.
class IContentProvider {
public:
    virtual ~IContentProvider() = default;
    virtual void getTextContent(std::string& text) = 0;
};

}  // namespace cntpvdr
