// Writes the documents of the Word field benchmark (bench/word-fields.sh), for five kinds of nesting:
//   <dir>/<kind>.doc          about 30 MB of text: blocks of fields nested in one another, each block
//                             within the reader's 1 MiB bound on a field's text
//   <dir>/<kind>-plain.doc    the same text with its field marks replaced by spaces
//   <dir>/<kind>.words        the words the reader must give for each, one a line (the file's name aside)
//   <dir>/<kind>-plain.words
// Kinds:
//   eq        64 EQ fields deep around about 1 MB of plain words
//   button    64 MACROBUTTON fields deep around about 1 MB of plain words
//   eq-if     EQ and IF with a result in turn, 64 deep, around about 1 MB of plain words
//   siblings  62 MACROBUTTON fields deep, the innermost holding about 1 MB of blank paragraphs and a
//             word, and beside each button inside a button an EQ holding a field
//   eq-words  63 EQ fields deep with words before and after each EQ inside (escaped commas among them)
// The words expected are made here from how each block is built, not by reading the documents.
// Usage: WordFieldsBenchDocuments <dir>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "TestSupport/CompoundFileWriter.h"

namespace {

constexpr int Depth = 64;
constexpr int Blocks = 30;
constexpr std::size_t WordsPerBlock = 1000000;

// A document's text and the words it must give.
struct Document {
    std::string text;
    std::vector<std::string> words;
};

// Words split by spaces and paragraph marks, `\,` read as EQ reads it (a comma).
void AddWords(std::vector<std::string>& words, const std::string& text, bool inEquation) {
    std::string word;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == ' ' || text[i] == '\r') {
            if (!word.empty()) words.push_back(word);
            word.clear();
        } else if (inEquation && text.compare(i, 2, "\\,") == 0) {
            word += ',';
            ++i;
        } else {
            word += text[i];
        }
    }
}

// About `size` bytes of words, a paragraph mark now and then; `numbers` adds numbers with an escaped
// comma (1\,250), which EQ gives as 1,250.
std::string Words(std::size_t first, std::size_t size, bool numbers = false) {
    static const char* const words[] = {"the", "quarterly", "figures", "show", "steady", "growth", "in", "every",
                                        "region", "while", "costs", "stayed", "flat", "and", "the", "team",
                                        "shipped", "two", "releases", "on", "time", "with", "fewer", "defects"};
    constexpr std::size_t count = sizeof words / sizeof *words;
    std::string text;
    for (std::size_t i = first; text.size() < size; ++i) {
        if (numbers && i % 11 == 5)
            text += std::to_string(i % 9 + 1) + "\\," + std::to_string(100 + i % 900);
        else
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

// Blocks of 64 fields around about 1 MB of words: each EQ gives its a<level> first, an IF its result.
void AddNestedBlock(const std::string& kind, int b, Document& doc) {
    std::string block;
    for (int level = 0; level < Depth; ++level) {
        block += Open(kind, level);
        if (kind == "eq" || (kind == "eq-if" && level % 2 == 0)) doc.words.push_back("a" + std::to_string(level));
    }
    const std::string words = Words(static_cast<std::size_t>(b), WordsPerBlock);
    block += words;
    AddWords(doc.words, words, false);
    for (int level = Depth - 1; level >= 0; --level) block += Close(kind, level);
    doc.text += block;
}

// Buttons 62 deep; the innermost holds about 1 MB of blank paragraphs, a word and a field; each button
// holding a button holds an EQ with a field inside after it. Each button shows the text after its
// second word: the innermost "word 2", each around it that and its EQ's "s 1".
void AddSiblingsBlock(Document& doc) {
    constexpr int Buttons = 62;
    std::string block;
    for (int level = 0; level + 1 < Buttons; ++level) block += "\x13 MACROBUTTON m" + std::to_string(level) + " ";
    block += "\x13 MACROBUTTON mD " + std::string(WordsPerBlock, '\r') + "word\x13 PAGE \x14" "2\x15\x15";
    doc.words.insert(doc.words.end(), {"word", "2"});
    for (int level = Buttons - 2; level >= 0; --level) {
        block += " \x13 EQ s\x13 PAGE \x14" "1\x15\x15\x15";
        doc.words.insert(doc.words.end(), {"s", "1"});
    }
    doc.text += block;
}

// EQ fields 63 deep, each \o(<words>,<EQ inside>,<words>) around the innermost \o(<words>): each EQ's
// own text is read once, in two pieces, the escaped commas of its numbers kept.
void AddEquationWordsBlock(int b, Document& doc) {
    constexpr int Equations = 63;
    constexpr std::size_t PieceSize = WordsPerBlock / (2 * Equations);
    std::vector<std::string> after;
    std::string block;
    for (int level = 0; level < Equations; ++level) {
        const std::size_t first = static_cast<std::size_t>(b * 1000 + level * 7);
        const std::string before = Words(first, PieceSize, true);
        block += "\x13 EQ \\o(" + before + ",";
        AddWords(doc.words, before, true);
        after.push_back(level + 1 < Equations ? Words(first + 3, PieceSize, true) : "");
    }
    for (int level = Equations - 1; level >= 0; --level) {
        const std::size_t at = static_cast<std::size_t>(level);
        if (level + 1 < Equations) block += "," + after[at];
        block += ")\x15";
        AddWords(doc.words, after[at], true);
    }
    doc.text += block;
}

Document Make(const std::string& kind) {
    Document doc;
    for (int b = 0; b < Blocks; ++b) {
        const std::size_t before = doc.text.size();
        if (kind == "siblings")
            AddSiblingsBlock(doc);
        else if (kind == "eq-words")
            AddEquationWordsBlock(b, doc);
        else
            AddNestedBlock(kind, b, doc);
        if (doc.text.size() - before >= (std::size_t{1} << 20)) throw std::runtime_error("a block passes 1 MiB");
        doc.text += '\r';
    }
    return doc;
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

void WriteWords(const std::string& path, const std::vector<std::string>& words) {
    std::string lines;
    for (const std::string& word : words) lines += word + '\n';
    std::ofstream(path, std::ios::binary).write(lines.data(), static_cast<std::streamsize>(lines.size()));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <dir>\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    for (const std::string kind : {"eq", "button", "eq-if", "siblings", "eq-words"}) {
        Document doc = Make(kind);
        WriteDoc(dir + "/" + kind + ".doc", doc.text);
        WriteWords(dir + "/" + kind + ".words", doc.words);
        // The field marks become spaces; paragraph marks stay, so both read the same characters.
        for (char& c : doc.text)
            if (c >= '\x13' && c <= '\x15') c = ' ';
        WriteDoc(dir + "/" + kind + "-plain.doc", doc.text);
        doc.words.clear();
        AddWords(doc.words, doc.text, false);
        WriteWords(dir + "/" + kind + "-plain.words", doc.words);
    }
    return 0;
}
