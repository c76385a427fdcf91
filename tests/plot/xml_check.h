// A strict reader for the XML that the plotting program writes: it parses a document
// back into elements and refuses anything that is not well formed.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

struct XmlElement {
    std::string name;
    std::map<std::string, std::string> attributes; // values with entities resolved
    std::string text;                              // the character data directly inside
    std::vector<std::unique_ptr<XmlElement>> children;
};

// The root element, or nullptr with the reason in error: unbalanced or crossed tags,
// unquoted or repeated attributes, a bare & or <, an unknown entity, characters that
// XML does not allow, anything after the root element.
std::unique_ptr<XmlElement> ParseXml(const std::string& document, std::string& error);

// Every element named name in the tree below root, root included, in document order.
std::vector<const XmlElement*> FindAll(const XmlElement& root, const std::string& name);
