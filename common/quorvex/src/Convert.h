#pragma once

#include <memory>

#include <boost/filesystem/path.hpp>

#include "ContentProvider/ContentResolver.h"
#include "ContentProvider/IContentProvider.h"
#include "Params.h"

// True when the file's name is what a conversion writes: "<name>.txt" (any letter case) where <name>
// has an extension with a reader, such as a.pdf.txt or notes.DOCX.txt.
bool IsConversionOutput(const boost::filesystem::path& path);

// Converts one file: progress line, text extraction, output file, statistics line. A conversion's own
// output gets the progress line only. Never throws a
// std::exception: a failure's text ends the statistics line.
void Convert(const std::shared_ptr<cntpvdr::IContentProvider>& provider, const boost::filesystem::path& path,
             const boost::filesystem::path& outputDir, const Params& params);

// Turns a path into a provider and hands it to Convert; files without a reader are passed over.
void ConvertFile(const std::shared_ptr<cntpvdr::IContentResolver>& resolver, const boost::filesystem::path& path,
                 const boost::filesystem::path& outputDir, const Params& params);

