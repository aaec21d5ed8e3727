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

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// An element of a tree; it lives as long as its tree.
struct TXmlElement {
    std::string_view Name() const;
    // The attribute's value (ending with a NUL), or null when the element
    // has none of that name. Values have entities resolved and blanks
    // normalised as an XML parser does, then are converted to GBK; they
    // hold no NUL (the reader declines one).
    const char* Find(std::string_view name) const;
    const TXmlElement* FirstChild() const { return firstChild_ ? this + firstChild_ : nullptr; }
    const TXmlElement* NextSibling() const { return next_ ? this + next_ : nullptr; }

    // Set by the reader: the name and the attributes (name, NUL, value,
    // NUL each, in document order) in the tree's text, and the links to
    // the first child and the next sibling as distances in the tree's
    // elements (0 for none).
    const char* text_ = nullptr;
    uint32_t name_ = 0;
    uint32_t nameSize_ = 0;
    uint32_t attributes_ = 0;
    uint32_t attributesSize_ = 0;
    int32_t firstChild_ = 0;
    int32_t next_ = 0;
};

using TXmlElements = std::vector<const TXmlElement*>;

// The elements sit in one array in document order, and every name and value
// in one text: a large catalog's tree is two blocks instead of hundreds of
// thousands of strings and vectors (which took four times the document's
// size, and which the heap kept after they were freed).
class TXmlTree {
public:
    TXmlTree() = default;
    TXmlTree(const TXmlTree&) = delete;
    TXmlTree& operator=(const TXmlTree&) = delete;

    // False when the text is not one this reader takes (see above); the
    // tree is then empty.
    bool Parse(std::string_view text);
    const TXmlElement* Root() const { return elements_.empty() ? nullptr : &elements_[0]; }

private:
    std::string text_;
    std::vector<TXmlElement> elements_;
};

// True when Parse would take the text; nothing is kept, so checking a large
// document costs no tree.
bool XmlTreeReadable(std::string_view text);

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
