// A quick reader for the plain XML the catalog and the local state travel
// in: UTF-8 text of elements and attributes. It builds a small tree of
// elements with their attributes as GBK texts, as the MSXML DOM would give
// them, in a fraction of the DOM's time and memory.
//
// It reads only what it is sure to read as the DOM does, and declines
// everything else (another encoding, a document type, an unknown entity, a
// control character, text that is not well-formed): the caller then takes
// the DOM, which decides as it always has. So a document read here has
// the values the DOM would have given.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct TXmlElement {
    std::string Name;
    // In document order; values with entities resolved and blanks
    // normalised as an XML parser does, then converted to GBK.
    std::vector<std::pair<std::string, std::string>> Attributes;
    std::vector<TXmlElement> Children;

    // The attribute's value, or null when the element has none of that name.
    const std::string* Find(std::string_view name) const;
};

using TXmlElements = std::vector<const TXmlElement*>;

class TXmlTree {
public:
    // False when the text is not one this reader takes (see above); the
    // tree is then empty.
    bool Parse(std::string_view text);
    const TXmlElement* Root() const { return root_.get(); }

private:
    std::unique_ptr<TXmlElement> root_;
};

// Readers in the shape of the DOM helpers, for code written for both.

// The first child element of the document element named name; null when
// there is none.
const TXmlElement* FindSection(const TXmlTree& tree, const char* name);
// The element children of parent in document order; none for a null parent.
bool ChildElements(const TXmlElement* parent, TXmlElements& children);
bool HasAttribute(const TXmlElement* node, const char* name);
std::string XmlText(const TXmlElement* node, const std::string& name);
// As the DOM helper reads a number: through the invariant locale's rules
// for a text that is not a plain decimal number; 0 when it is not one.
int XmlInt(const TXmlElement* node, const std::string& name);
int XmlIntDef(const TXmlElement* node, const std::string& name, int def);
bool XmlDecimal(const TXmlElement* node, const char* name, int& value);
bool XmlFirstChar(const TXmlElement* node, const char* name, char& value);
bool XmlFlag(const TXmlElement* node, const char* name);
