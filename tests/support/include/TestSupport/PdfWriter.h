#pragma once
// Builds small PDF documents for the tests: numbered objects, a correct cross-reference table.

#include <cstdio>
#include <string>
#include <vector>

namespace ts {

// objects[i] is the body of object i + 1; object 1 must be the catalog.
inline std::string MakePdf(const std::vector<std::string>& objects) {
    std::string out = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = out.size();
    out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const std::size_t offset : offsets) {
        char entry[32];
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
        out += entry;
    }
    out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return out;
}

inline std::string PdfStream(const std::string& data) {
    return "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// A document whose page tree lists kids (references such as "4 0 R") and claims count pages. Objects 1
// to 3 are the catalog, the page tree and a Helvetica font; pageTexts become pages from object 4 on,
// each a page object followed by its content stream, in the order given.
struct PdfPlan {
    std::vector<std::string> pageTexts;
    std::string kids;  // empty: every page made from pageTexts, in order
    int count = -1;    // -1: the number of pageTexts
    std::vector<std::string> extra;  // further objects, numbered on after the pages
    // bfchar lines of a ToUnicode map for the font ("<01> <D83D>" maps code 1 to that UTF-16), or none.
    std::vector<std::string> toUnicode;
};

// A plain document: one page per text, the page tree true to them.
inline PdfPlan Pages(std::vector<std::string> texts) {
    PdfPlan plan;
    plan.pageTexts = std::move(texts);
    return plan;
}

// A reference to PdfPlan::extra[index].
inline std::string ExtraRef(const PdfPlan& plan, std::size_t index) {
    return std::to_string(4 + 2 * plan.pageTexts.size() + index) + " 0 R";
}

inline std::string PageRef(std::size_t index) { return std::to_string(4 + 2 * index) + " 0 R"; }

inline std::string MakeTextPdf(const PdfPlan& plan) {
    std::string kids = plan.kids;
    if (kids.empty())
        for (std::size_t i = 0; i < plan.pageTexts.size(); ++i) kids += (i ? " " : "") + PageRef(i);
    const int count = plan.count < 0 ? static_cast<int>(plan.pageTexts.size()) : plan.count;
    const std::size_t toUnicodeObject = 4 + 2 * plan.pageTexts.size() + plan.extra.size();
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(count) + " >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding" +
            (plan.toUnicode.empty() ? std::string() : " /ToUnicode " + std::to_string(toUnicodeObject) + " 0 R") + " >>",
    };
    for (std::size_t i = 0; i < plan.pageTexts.size(); ++i) {
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> "
                          "/Contents " + std::to_string(5 + 2 * i) + " 0 R >>");
        const std::string& text = plan.pageTexts[i];
        objects.push_back(PdfStream(text.empty() ? std::string() : "BT /F1 12 Tf 72 700 Td (" + text + ") Tj ET"));
    }
    objects.insert(objects.end(), plan.extra.begin(), plan.extra.end());
    if (!plan.toUnicode.empty()) {
        std::string map = "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Test def "
                          "1 begincodespacerange <00> <FF> endcodespacerange " +
                          std::to_string(plan.toUnicode.size()) + " beginbfchar";
        for (const std::string& line : plan.toUnicode) map += "\n" + line;
        map += "\nendbfchar endcmap CMapName currentdict /CMap defineresource pop end end";
        objects.push_back(PdfStream(map));
    }
    return MakePdf(objects);
}

}  // namespace ts
