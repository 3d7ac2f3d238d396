#include <exception>
#include <string>

#include <boost/filesystem/operations.hpp>

#include "Common/Fs.h"
#include "Common/Log.h"
#include "Common/PathText.h"

namespace cmn {

namespace {
// The folder as the link test must see it: the system follows a link named with a trailing "/" or
// "/.", so those endings are dropped and the link itself is examined ("/" alone stays).
std::string LinkTestPath(const boost::filesystem::path& folder) {
    std::string text = folder.native();
    for (;;) {
        if (text.size() > 1 && text.back() == '/')
            text.pop_back();
        else if (text.size() > 2 && text.compare(text.size() - 2, 2, "/.") == 0)
            text.resize(text.size() - 2);
        else
            return text;
    }
}
}  // namespace

void TraverseDirectory(const boost::filesystem::path& root, FileCallback onFile) {
    TraverseDirectoryNoThrow(root, std::move(onFile));
}

void TraverseDirectoryNoThrow(const boost::filesystem::path& folder, FileCallback onFile) {
    namespace fs = boost::filesystem;
    boost::system::error_code ec;
    // Links (to folders, the root included) are never entered.
    if (fs::symlink_status(LinkTestPath(folder), ec).type() == fs::symlink_file) return;

    fs::directory_iterator it(folder, ec);
    if (ec) return;  // a folder that cannot be opened is passed over quietly
    for (const fs::directory_iterator end; it != end; ++it) {
        const fs::path& entry = it->path();
        boost::system::error_code statusError;
        const fs::file_status st = fs::status(entry, statusError);
        if (statusError && st.type() != fs::file_not_found) {
            QLOG(Trace, "cmn::TraverseDirectoryNoThrow", "Scanning [%s] status failed throws - %s",
                 PathForDisplay(entry).c_str(), statusError.message().c_str());
            continue;
        }
        if (st.type() == fs::directory_file) {
            TraverseDirectoryNoThrow(entry, onFile);
        } else if (st.type() == fs::regular_file) {
            try {
                onFile(entry);
            } catch (const std::exception& e) {
                QLOG(Error, "cmn::TraverseDirectoryNoThrow", "Scanning [%s] delegate throws - %s",
                     PathForDisplay(entry).c_str(), ErrorForDisplay(e).c_str());
            }
        }
    }
}

}  // namespace cmn
