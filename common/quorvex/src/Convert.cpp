#include "Convert.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>

#include <boost/filesystem/operations.hpp>

#include "Common/File.h"
#include "Common/Helpers.h"
#include "Common/Log.h"
#include "Common/PathText.h"

bool IsConversionOutput(const boost::filesystem::path& path) {
    const std::string name = cmn::PathFileName(path);
    static const char kSuffix[] = ".txt";
    const std::size_t suffix = sizeof kSuffix - 1;
    if (name.size() < suffix) return false;
    for (std::size_t i = 0; i < suffix; ++i) {
        char c = name[name.size() - suffix + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != kSuffix[i]) return false;
    }
    // What a run would have read to write this name; only such a name is passed over, so the user's own
    // "v1.2 notes.odt" or "x.final.txt" is converted.
    return cntpvdr::impl::FindProviderInfo(boost::filesystem::path(name.substr(0, name.size() - suffix))) != nullptr;
}

void Convert(const std::shared_ptr<cntpvdr::IContentProvider>& provider, const boost::filesystem::path& path,
             const boost::filesystem::path& outputDir, const Params& params) {
    std::string stats;
    try {
        const std::string pathText = cmn::PathForDisplay(path);
        const std::string progress = "Scanning [" + pathText + "]...";
        std::fputs(progress.c_str(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
        QLOG(cmn::Info, "Convert", "%s", progress.c_str());

        const auto start = std::chrono::steady_clock::now();
        // A second run over a folder must not convert the first run's outputs (a.pdf.txt, a.txt.txt).
        if (IsConversionOutput(path)) return;

        const std::uintmax_t size = boost::filesystem::file_size(path);
        stats += "[Mem: " + std::to_string(cmn::GetPrivateMemoryUsage() >> 20) + " mb][" + pathText + "][" +
                 std::to_string(size) + " bytes] : ";

        std::string text;
        provider->getTextContent(text);

        if (!(params.SaveResultTxt && !*params.SaveResultTxt)) {
            boost::filesystem::path output = outputDir.empty() ? path : outputDir / cmn::PathFileName(path);
            output += ".txt";
            if (!(params.ReplaceSpaces && !*params.ReplaceSpaces)) std::replace(text.begin(), text.end(), ' ', '\n');
            cmn::BinToFile(text.data(), text.size(), output);
        }

        const auto elapsed = std::chrono::steady_clock::now() - start;
        const double seconds = static_cast<double>(std::chrono::nanoseconds(elapsed).count()) / 1e9;
        stats += "[Time: " + std::to_string(std::llround(seconds)) + " secs]";
        stats += "[Extracted: " + std::to_string(text.size()) + " bytes]";
        stats += "[Mem: " + std::to_string(cmn::GetPrivateMemoryUsage() >> 20) + " mb]";
    } catch (const std::exception& e) {
        stats += cmn::ErrorForDisplay(e);
    }
    QLOG(cmn::Info, "Convert", "%s", stats.c_str());
    std::fputs(stats.c_str(), stdout);
    std::fputc('\n', stdout);
}

void ConvertFile(const std::shared_ptr<cntpvdr::IContentResolver>& resolver, const boost::filesystem::path& path,
                 const boost::filesystem::path& outputDir, const Params& params) {
    std::shared_ptr<cntpvdr::IContentProvider> provider;
    {
        const std::shared_ptr<cmn::IFile> file = std::make_shared<cmn::FSFile>(path);
        provider = resolver->getProvider(file);
    }
    if (!provider) return;
    Convert(provider, path, outputDir, params);
}
