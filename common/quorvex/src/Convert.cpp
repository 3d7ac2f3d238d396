/*
 * Converts one file at a time: ConvertFile asks the resolver for a provider and, if it gets one,
 * Convert pulls the text from it, writes the output file and prints a progress and a statistics
 * line. The statistics string lives outside the try block and grows step by step, so what was
 * gathered before an exception is still printed, with the error's text after it.
 */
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
    // What a run would have read to write this name is asked of the registry itself, so only such a
    // name is passed over, and the user's "v1.2 notes.odt" or "x.final.txt" is converted.
    return cmn::AsciiLower(cmn::PathExtension(path)) == ".txt" &&
           cntpvdr::impl::FindProviderInfo(cmn::PathStem(path)) != nullptr;
}

void Convert(const std::shared_ptr<cntpvdr::IContentProvider>& provider, const boost::filesystem::path& path,
             const boost::filesystem::path& outputDir, const Params& params) {
    std::string stats;
    try {
        const std::string pathText = cmn::PathForDisplay(path);
        const std::string progress = "Scanning [" + pathText + "]...";
        std::fputs(progress.c_str(), stdout);
        std::fputc('\n', stdout);
        // Flushed now so the path shows before a slow extraction; standard output to a pipe or
        // file is otherwise held in a buffer.
        std::fflush(stdout);
        QLOG(cmn::Info, "Convert", "%s", progress.c_str());

        const auto start = std::chrono::steady_clock::now();
        // A second run over a folder must not convert the first run's outputs (a.pdf.txt, a.txt.txt).
        if (IsConversionOutput(path)) return;

        // Throws for a missing file while stats is still empty, so the second line then holds the
        // error text alone.
        const std::uintmax_t size = boost::filesystem::file_size(path);
        stats += "[Mem: " + std::to_string(cmn::GetPrivateMemoryUsage() >> 20) + " mb][" + pathText + "][" +
                 std::to_string(size) + " bytes] : ";

        std::string text;
        provider->getTextContent(text);

        // An unset option counts as true here and for ReplaceSpaces below; only an explicit false
        // turns the step off.
        if (!(params.SaveResultTxt && !*params.SaveResultTxt)) {
            boost::filesystem::path output = outputDir.empty() ? path : outputDir / cmn::PathFileName(path);
            // Appends to the whole name instead of swapping the extension, so a.pdf and a.docx
            // give a.pdf.txt and a.docx.txt and do not collide.
            output += ".txt";
            if (!(params.ReplaceSpaces && !*params.ReplaceSpaces)) std::replace(text.begin(), text.end(), ' ', '\n');
            cmn::BinToFile(text.data(), text.size(), output);
        }

        const auto elapsed = std::chrono::steady_clock::now() - start;
        const double seconds = static_cast<double>(std::chrono::nanoseconds(elapsed).count()) / 1e9;
        // Rounds to the nearest second: 0.4 prints 0 and 1.5 prints 2.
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
        // The block drops this function's own reference to the file before the conversion starts.
        const std::shared_ptr<cmn::IFile> file = std::make_shared<cmn::FSFile>(path);
        provider = resolver->getProvider(file);
    }
    if (!provider) return;
    Convert(provider, path, outputDir, params);
}
