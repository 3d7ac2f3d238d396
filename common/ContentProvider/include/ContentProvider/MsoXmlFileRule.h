#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "xml/XmlRule.h"

namespace cntpvdr::impl {

// One rule of an Office Open XML or OpenDocument rule table.
struct MsoXmlFileRule {
    std::string entryPattern;            // glob over the full path of a ZIP entry
    std::vector<cmn::XmlRule> xmlRules;  // applied in order to each matching entry
    std::uint64_t sizeLimit = 0;         // largest uncompressed entry size accepted; 0: none
};

}  // namespace cntpvdr::impl
