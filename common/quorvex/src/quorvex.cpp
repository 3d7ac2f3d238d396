// quorvex: turns documents into plain text, one "<name>.txt" per input file.

#include <csignal>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>

#include <boost/filesystem/operations.hpp>

#include "Common/Fs.h"
#include "Common/Log.h"
#include "Common/PathText.h"
#include "Convert.h"
#include "Params.h"

namespace {

// A relative name, so the settings are looked up in the folder the program is started from.
const boost::filesystem::path ParamsFilePath = cmn::NarrowToPath("params.json");

// Thrown by main as an exception's text, so it takes the same way to the log and standard output
// as an error.
const char* const UsageText =
    "\n"
    "Usage:\n"
    "1. cmd params> quorvex <FILE_PATH|SCAN_DIR> [<OUTPUT_DIR>]\n"
    "2. params.json:\n"
    "{\n"
    "    \"InputPath\": \"C:/\",\n"
    "    \"OutputDir\": \"C:/output_txt\",\n"
    "    \"SaveResultTxt\": true,\n"
    "    \"FileMasks\": [\"*.pdf\", \"*.docx\"],\n"
    "    \"ReplaceSpaces\" : true\n"
    "}\n"
    "OutputDir and FileMasks are optional\n";

// Handles one file met during a folder walk. Masks are compared with the file name without its
// folders, and one match is enough; an absent or empty list lets every file through.
void OnFileFound(const boost::filesystem::path& path, const Params& params,
                 const std::shared_ptr<cntpvdr::IContentResolver>& resolver, const boost::filesystem::path& outputDir) {
    if (params.FileMasks && !params.FileMasks->empty()) {
        const std::string name = cmn::PathFileName(path);
        bool accepted = false;
        for (const std::string& mask : *params.FileMasks)
            accepted = cmn::WildcardMatch(name.data(), name.size(), mask.data(), mask.size()) || accepted;
        if (!accepted) return;
    }
    ConvertFile(resolver, path, outputDir, params);
}

}  // namespace

int main(int argc, char** argv) {
    namespace fs = boost::filesystem;
    // The output files are the product; the lines on standard output and error only report. A reader
    // of those lines that goes away (quorvex dir | head) must make the writes fail, not end the run.
    std::signal(SIGPIPE, SIG_IGN);
    try {
        const std::shared_ptr<cntpvdr::IContentResolver> resolver = std::make_shared<cntpvdr::impl::ContentResolver>();
        if (!resolver) throw std::runtime_error("Can't create content resolver");

        // Set up before the settings are read, so that an error in them reaches the log file too.
        log_set_file("quorvex.log");
        log_set_level(cmn::Info);
        log_set_console(true);

        Params params;
        fs::path inputPath;
        fs::path outputDir;
        // Settings come from one source only: with any argument given, params.json is not read,
        // and FileMasks and SaveResultTxt stay unset.
        if (argc < 2) {
            if (!fs::exists(fs::status(ParamsFilePath))) throw std::runtime_error(UsageText);
            params = LoadParams(ParamsFilePath);
            inputPath = cmn::NarrowToPath(params.InputPath);
            // Without OutputDir the path stays empty, which makes Convert write beside each input.
            if (params.OutputDir) outputDir = cmn::NarrowToPath(*params.OutputDir);
        } else {
            inputPath = cmn::NarrowToPath(argv[1]);
            // Differs from the settings file: for an input folder, outputs from its subfolders
            // also land directly in it, so in/sub/b.WSD becomes in/b.WSD.txt.
            outputDir = inputPath;
            if (argc > 2) {
                if (std::string(argv[2]) == "noreplace")
                    params.ReplaceSpaces = false;
                else
                    outputDir = cmn::NarrowToPath(argv[2]);
            }
            if (argc > 3 && std::string(argv[3]) == "noreplace") params.ReplaceSpaces = false;
            // Falls back to the parent when the path is no existing folder: in/a.txt gives in, and
            // out/missing gives out. A bare name gives an empty path, so the output goes beside
            // the input.
            if (!fs::is_directory(fs::status(outputDir))) outputDir = outputDir.parent_path();
        }

        if (fs::is_directory(fs::status(inputPath))) {
            cmn::TraverseDirectory(inputPath, [&](const fs::path& path) { OnFileFound(path, params, resolver, outputDir); });
        } else {
            // A single input skips the masks. A missing path also comes here, and its error shows
            // up in the statistics line if its name has a reader.
            ConvertFile(resolver, inputPath, outputDir, params);
        }
    } catch (const std::exception& e) {
        const std::string text = cmn::ErrorForDisplay(e);
        QLOG(cmn::Error, "main", "%s", text.c_str());
        std::fputs(text.c_str(), stdout);
        std::fputc('\n', stdout);
    }
    // Zero is returned after a caught error as well, so the printed text is the only sign of it.
    return 0;
}
