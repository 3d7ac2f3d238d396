#pragma once

#include <functional>
#include <string>
#include <vector>

namespace cmn {

struct XmlContext;
struct XmlEntry;

using XmlRuleHandler = std::function<void(XmlContext&, const XmlEntry&, std::u16string&)>;

// One element-path rule: handler is called for every parser event of a matching element's subtree.
struct XmlRule {
    std::string pathPattern;
    XmlRuleHandler handler;
};

}  // namespace cmn
