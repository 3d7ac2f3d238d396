// Writes the documents of the Word field benchmark (bench/word-fields.sh), for three kinds of nesting:
//   <dir>/<kind>.doc        about 30 MB of text: blocks of 64 fields nested in one another around about
//                           1 MB of plain words each (every block within the reader's 1 MiB bound on a
//                           field's text)
//   <dir>/<kind>-plain.doc  the same text with its field marks replaced by spaces
// Kinds: eq (EQ fields), button (MACROBUTTON fields), eq-if (EQ and IF with a result in turn).
// Usage: WordFieldsBenchDocuments <dir>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>

#include "TestSupport/CompoundFileWriter.h"

namespace {

constexpr int Depth = 64;
constexpr int Blocks = 30;
constexpr std::size_t WordsPerBlock = 1000000;

// About 1 MB of words, a paragraph mark now and then.
std::string Words(int block) {
    static const char* const words[] = {"the", "quarterly", "figures", "show", "steady", "growth", "in", "every",
                                        "region", "while", "costs", "stayed", "flat", "and", "the", "team",
                                        "shipped", "two", "releases", "on", "time", "with", "fewer", "defects"};
    constexpr std::size_t count = sizeof words / sizeof *words;
    std::string text;
    for (std::size_t i = static_cast<std::size_t>(block); text.size() < WordsPerBlock; ++i) {
        text += words[i % count];
        text += i % 97 == 96 ? '\r' : ' ';
    }
    return text;
}

// The begin of level `level` of a block, and its end.
std::string Open(const std::string& kind, int level) {
    const std::string n = std::to_string(level);
    if (kind == "button") return "\x13 MACROBUTTON m" + n + " ";
    if (kind == "eq-if" && level % 2 == 1) return "\x13 IF " + n + " = " + n + " \"t\" \x14";
    return "\x13 EQ \\o(a" + n + ",";
}

std::string Close(const std::string& kind, int level) {
    if (kind == "button" || (kind == "eq-if" && level % 2 == 1)) return "\x15";
    return ")\x15";
}

std::string Text(const std::string& kind) {
    std::string text;
    for (int b = 0; b < Blocks; ++b) {
        std::string block;
        for (int level = 0; level < Depth; ++level) block += Open(kind, level);
        block += Words(b);
        for (int level = Depth - 1; level >= 0; --level) block += Close(kind, level);
        if (block.size() >= (std::size_t{1} << 20)) throw std::runtime_error("a block passes 1 MiB");
        text += block;
        text += '\r';
    }
    return text;
}

std::string LE32(std::uint32_t value) {
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i));
    return bytes;
}

// A compound file whose "WordDocument" stream holds the 32-byte header with the text's offsets, then the text.
void WriteDoc(const std::string& path, const std::string& text) {
    const std::uint32_t begin = 32;
    std::string stream =
        std::string(24, '\0') + LE32(begin) + LE32(begin + static_cast<std::uint32_t>(text.size())) + text;
    ts::CompoundFileOptions options;
    options.sectorShift = 12;
    ts::CompoundFileWriter writer(options);
    writer.AddStream(u"WordDocument", std::move(stream));
    const ts::CompoundFileImage image = writer.Build();
    std::ofstream(path, std::ios::binary).write(image.bytes.data(), static_cast<std::streamsize>(image.bytes.size()));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <dir>\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    for (const std::string kind : {"eq", "button", "eq-if"}) {
        std::string text = Text(kind);
        WriteDoc(dir + "/" + kind + ".doc", text);
        for (char& c : text)
            if (c >= '\x13' && c <= '\x15') c = ' ';
        WriteDoc(dir + "/" + kind + "-plain.doc", text);
    }
    return 0;
}
