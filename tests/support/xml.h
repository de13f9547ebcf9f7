// SPDX-License-Identifier: Apache-2.0
// Helpers shared by the XML tests.
#ifndef ZEL_TESTS_SUPPORT_XML_H
#define ZEL_TESTS_SUPPORT_XML_H

#include <zel/xml.h>

#include "support/dumps.h"

#include <sstream>
#include <string>

namespace zeltest {

/// The reason of the XMLException that `action` throws, or -1 when it
/// throws nothing.
template <typename Action>
Zel::Long xmlErrorOf(Action action)
{
    try {
        action();
    } catch (const Zel::XMLException& e) {
        return e.reason();
    }
    return -1;
}

/// A node and its subtree in one line, to compare against an expected
/// shape: the kind ("?" instruction, "!" declaration, "#" comment, nothing
/// for an element), "ns:" when there is a name space, the name,
/// "[name=value ...]" for the attributes, "='value'" for a value and
/// "{child child}" for the children; a Text node is its value in double
/// quotes. A null text is written as "~".
inline std::string shapeOf(const Zel::XMLNode& node)
{
    auto text = [](const Zel::String& s) { return s.isNull() ? std::string("~") : std::string(static_cast<const char*>(s)); };
    if (node.type() == Zel::XMLNode::Text) return "\"" + text(node.value()) + "\"";
    static const char* const kinds[] = {"", "?", "!", "#"};
    std::string shape = kinds[node.type()];
    if (!node.nameSpace().isNull()) shape += text(node.nameSpace()) + ":";
    shape += text(node.name());
    if (const Zel::XMLAttr* attr = node.attribute(nullptr)) {
        shape += "[";
        for (; attr != nullptr; attr = node.attribute(const_cast<Zel::XMLAttr*>(attr)))
            shape += text(attr->name()) + "=" + text(attr->value()) + " ";
        shape.back() = ']';
    }
    if (!node.value().isNull()) shape += "='" + text(node.value()) + "'";
    if (const Zel::XMLNode* child = node.nextChild(nullptr)) {
        shape += "{";
        for (; child != nullptr; child = node.nextChild(child)) shape += shapeOf(*child) + " ";
        shape.back() = '}';
    }
    return shape;
}

}  // namespace zeltest

#endif  // ZEL_TESTS_SUPPORT_XML_H
