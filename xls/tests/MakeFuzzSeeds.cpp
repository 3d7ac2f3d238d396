// Writes the seed inputs of the compound-file fuzz target with the tests' compound-file writer:
//   CompoundFileSeeds <folder>
// Each seed is small and holds a stream a binary Office reader asks for.

#include <fstream>
#include <iostream>
#include <string>

#include "TestSupport/CompoundFileWriter.h"

namespace {

std::string Text(std::size_t size) {
    std::string data;
    while (data.size() < size) data += "Quorvex seed text 0123456789. ";
    data.resize(size);
    return data;
}

void Write(const std::string& folder, const std::string& name, const ts::CompoundFileWriter& writer) {
    std::ofstream(folder + "/" + name, std::ios::binary) << writer.Build().bytes;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: CompoundFileSeeds <folder>\n";
        return 2;
    }
    const std::string folder = argv[1];

    ts::CompoundFileWriter workbook;
    workbook.AddStream(u"Workbook", Text(5000));  // in sectors
    workbook.AddStream(u"\u0005SummaryInformation", Text(200));  // in short sectors
    Write(folder, "workbook-512.cfb", workbook);

    ts::CompoundFileOptions large;
    large.sectorShift = 12;
    ts::CompoundFileWriter word(large);
    word.AddStream(u"WordDocument", Text(6000));
    word.AddStream(u"1Table", Text(900));
    Write(folder, "word-4096.cfb", word);

    ts::CompoundFileOptions bigEndian;
    bigEndian.littleEndianMark = false;
    ts::CompoundFileWriter slides(bigEndian);
    slides.AddStream(u"PowerPoint Document", Text(1500));
    slides.AddStream(u"Current User", Text(60));
    Write(folder, "powerpoint-big-endian.cfb", slides);

    ts::CompoundFileWriter nested;
    nested.AddStream(u"Book", Text(300));
    const int storage = nested.AddStorage(u"ObjectPool");
    nested.AddStream(u"Contents", Text(100), storage);
    nested.AddStream(u"Book", Text(50));
    Write(folder, "storage-and-duplicate.cfb", nested);

    ts::CompoundFileOptions chained;
    chained.headerMasterIds = 1;
    chained.masterStride = 2;
    ts::CompoundFileWriter master(chained);
    master.AddStream(u"Workbook", Text(70000));
    Write(folder, "master-chain.cfb", master);

    // Names in other letter cases, two of them differing only in case.
    ts::CompoundFileWriter cases;
    cases.AddStream(u"WORKBOOK", Text(400));
    cases.AddStream(u"Workbook", Text(300));
    cases.AddStream(u"book", Text(200));
    cases.AddStream(u"worddocument", Text(100));
    cases.AddStream(u"POWERPOINT DOCUMENT", Text(150));
    Write(folder, "letter-cases.cfb", cases);
    return 0;
}
