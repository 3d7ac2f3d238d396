#pragma once

#include <boost/filesystem.hpp>

#include "../../Common/tests/TestUtil.h"
#include "Common/File.h"
#include "ContentProvider/IContentProvider.h"

namespace testutil {

// Runs one provider on a fresh file holding bytes, starting from text.
template <typename Provider>
std::string RunProvider(const TempDir& dir, const std::string& name, const std::string& bytes,
                        std::string text = {}) {
    WriteFile(dir / name, bytes);
    Provider provider(std::make_shared<cmn::FSFile>(dir / name));
    provider.getTextContent(text);
    return text;
}

}  // namespace testutil
