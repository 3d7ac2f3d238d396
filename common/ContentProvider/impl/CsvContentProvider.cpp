#include "CsvContentProvider.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

// The synchronous line reader: no reading thread.
#define CSV_IO_NO_THREAD
// The header copies its bounded file name with strncpy and terminates it itself.
#pragma GCC diagnostic push
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wstringop-truncation"
#endif
#include <libfccp/csv.h>
#pragma GCC diagnostic pop

#include "Common/Helpers.h"
#include "Common/PathText.h"
#include "ContentProvider/Composer.h"
#include "ContentProvider/ContentResolver.h"
#include "ContentProvider/JoinText.h"
#include "ReaderCaps.h"

namespace cntpvdr::impl {

namespace {

// Finds the first line of MaxLineLength bytes or more in the data as it is handed to the line
// reader. Debian's build of the line reader only stops lines of 16 MiB (its block size); this keeps
// the limit at 1 MiB.
class LineLengthWatch {
public:
    void Scan(const char* data, std::size_t size, bool atStart) {
        if (atStart && size >= 3 && std::memcmp(data, "\xEF\xBB\xBF", 3) == 0) {
            data += 3;  // the line reader skips this mark, so it is no part of the first line
            size -= 3;
        }
        while (size > 0 && firstLongLine == 0) {
            const char* lf = static_cast<const char*>(std::memchr(data, '\n', size));
            const std::size_t run = lf ? static_cast<std::size_t>(lf - data) : size;
            lineLength += run;
            if (lineLength >= CsvContentProvider::MaxLineLength) {
                firstLongLine = linesEnded + 1;
                break;
            }
            if (!lf) break;
            ++linesEnded;
            lineLength = 0;
            data += run + 1;
            size -= run + 1;
        }
    }

    // 0 while no line has reached the limit; otherwise that line's number, counted from 1.
    std::uint64_t FirstLongLine() const { return firstLongLine; }

private:
    std::uint64_t linesEnded = 0;
    std::uint64_t lineLength = 0;
    std::uint64_t firstLongLine = 0;
};

// The line reader's byte source over the file's stream, capped at TextReadCap bytes.
class Reader : public io::ByteSourceBase {
public:
    Reader(cmn::IStream& stream, LineLengthWatch& watch) : stream(&stream), watch(&watch) {}

    int read(char* buffer, int size) override {
        if (size <= 0) return 0;
        const std::uint64_t start = position;
        std::uint64_t delivered = 0;
        // A short read is not the end: the line reader stops asking after a first answer that is short.
        while (delivered < static_cast<std::uint64_t>(size) && position < TextReadCap) {
            const std::uint64_t want =
                std::min<std::uint64_t>(static_cast<std::uint64_t>(size) - delivered, TextReadCap - position);
            const std::int64_t r = stream->Read(buffer + delivered, want, position);
            if (r < 0) throw cmn::MakeRuntimeError("Failed to read CSV data at offset ", position);
            if (r == 0) break;
            position += static_cast<std::uint64_t>(r);
            delivered += static_cast<std::uint64_t>(r);
        }
        watch->Scan(buffer, delivered, start == 0);
        return static_cast<int>(delivered);
    }

private:
    cmn::IStream* stream;  // owned by getTextContent, outlives the reader
    LineLengthWatch* watch;
    std::uint64_t position = 0;
};

[[noreturn]] void ThrowLineTooLong(const io::LineReader& lines) {
    io::error::line_length_limit_exceeded error;
    // The line reader's copy of the name already fits the error's buffer.
    const char* name = lines.get_truncated_file_name();
    std::memcpy(error.file_name, name, std::strlen(name) + 1);
    error.set_file_line(static_cast<int>(lines.get_file_line()));
    throw error;
}

}  // namespace

void JoinLine(std::string& text, const char* line) { JoinTextView(text, line); }

void CsvContentProvider::getTextContent(std::string& text) {
    const std::shared_ptr<cmn::IStream> stream = file->Open();
    // Every line gives at most its bytes and one space in place of its line feed, so the text grows by
    // at most the data read and one byte: one allocation instead of a chain of doublings.
    text.reserve(text.size() + std::min(stream->GetSize(), TextReadCap) + 1);
    LineLengthWatch watch;
    {
        // The reader uses the name only in its error texts.
        const std::string name = cmn::PathForDisplay(file->GetPath());
        io::LineReader lines(name.c_str(), std::make_unique<Reader>(*stream, watch));
        while (const char* line = lines.next_line()) {
            if (watch.FirstLongLine() == lines.get_file_line()) ThrowLineTooLong(lines);
            JoinLine(text, line);
        }
    }

    // Quotes go, commas become spaces: one pass, in place.
    std::size_t out = 0;
    for (const char c : text) {
        if (c == '"') continue;
        text[out++] = c == ',' ? ' ' : c;
    }
    text.resize(out);
}

std::shared_ptr<IContentProvider> CreateCsvProvider(std::shared_ptr<cmn::IFile> file) {
    return MakeReaderChain<CsvContentProvider>(std::move(file));
}

}  // namespace cntpvdr::impl
