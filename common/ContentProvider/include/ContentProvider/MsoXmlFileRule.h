#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "xml/XmlRule.h"

namespace cntpvdr::impl {

// How a rule's entry pattern compares letters with the path of a ZIP entry.
enum class PartNameCase {
    Exact,     // byte for byte (OpenDocument)
    AnyAscii,  // ASCII letters in either case (Office Open XML, whose packages name parts so); of
               // entries whose names are equal in any case, the very same name too, the reader takes one
};

// One rule of an Office Open XML or OpenDocument rule table.
struct MsoXmlFileRule {
    std::string entryPattern;            // glob over the full path of a ZIP entry
    std::vector<cmn::XmlRule> xmlRules;  // applied in order to each matching entry
    std::uint64_t sizeLimit = 0;         // largest uncompressed entry size accepted; 0: none
    PartNameCase partNameCase = PartNameCase::Exact;

    // Whether entryPattern matches the entry's full path, in the rule's letter case.
    bool Selects(const std::string& path) const;
};

}  // namespace cntpvdr::impl
