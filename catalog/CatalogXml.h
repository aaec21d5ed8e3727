// Reading and writing the documents of the catalog through the MSXML DOM:
// sections found by name below the document element, their children taken
// by position, attributes as GBK texts.
#pragma once

#include "core/Msxml.h"
#include "core/XmlTree.h"

#include <string>
#include <vector>

using TXmlNodes = std::vector<ComPtr<IXMLDOMNode>>;

// Readers written once for both kinds of node: the DOM's and the quick
// reader's (core/XmlTree.h). TXmlList<Node> is what ChildElements fills,
// RawNode gives the node an entry of it stands for.
template <typename Node> struct TXmlListOf;
template <> struct TXmlListOf<IXMLDOMNode*> { using Type = TXmlNodes; };
template <> struct TXmlListOf<const TXmlElement*> { using Type = TXmlElements; };
template <typename Node> using TXmlList = typename TXmlListOf<Node>::Type;
inline IXMLDOMNode* RawNode(const ComPtr<IXMLDOMNode>& node) { return node.Get(); }
inline const TXmlElement* RawNode(const TXmlElement* node) { return node; }

// The first child element of the document element named name; null when
// there is none (an absent section, which reads as an empty one).
ComPtr<IXMLDOMNode> FindSection(IXMLDOMDocument* document, const char* name);
// The element children of parent in document order, whatever their names;
// comments and other nodes are passed over. A null parent has none. False
// when the DOM fails.
bool ChildElements(IXMLDOMNode* parent, TXmlNodes& children);
// True when the element carries the attribute (an empty value included).
bool HasAttribute(IXMLDOMNode* node, const char* name);
// The attribute read strictly as a decimal number: false for anything else,
// the empty or missing text included.
bool XmlDecimal(IXMLDOMNode* node, const char* name, int& value);
// The first byte of the attribute's text; false when the text is empty.
bool XmlFirstChar(IXMLDOMNode* node, const char* name, char& value);
// "Y" reads as true, anything else as false.
bool XmlFlag(IXMLDOMNode* node, const char* name);
// The whole text of the document.
bool DocumentXml(IXMLDOMDocument* document, std::string& text);

// Builds a new document in place of the content of an existing document
// object. Every call after the first failure does nothing, so a writer
// adds its elements without checking each step and asks Ok() once.
class TXmlWriter {
public:
    // Removes every node of the document and adds the document element.
    TXmlWriter(IXMLDOMDocument* document, const char* rootName);

    bool Ok() const { return ok_; }
    IXMLDOMElement* Root() const { return root_.Get(); }

    // A new element appended to parent; null after a failure.
    ComPtr<IXMLDOMElement> Add(IXMLDOMElement* parent, const char* name);
    // Attributes are kept in the order they are set.
    void Set(IXMLDOMElement* element, const char* name, const std::string& value);
    void SetInt(IXMLDOMElement* element, const char* name, int value);
    void SetFlag(IXMLDOMElement* element, const char* name, bool value);
    // A one-character text; a NUL character is written as the empty text.
    void SetChar(IXMLDOMElement* element, const char* name, char value);

private:
    IXMLDOMDocument* document_;
    ComPtr<IXMLDOMElement> root_;
    bool ok_ = true;
};

// The same calls as TXmlWriter, writing the text straight away instead of
// building a DOM: a large document costs its text, not a tree of objects.
// The text is what the DOM's save gives for the same calls (UTF-8, no
// declaration, no blanks between elements, an empty element closed as
// "<X/>", the DOM's escapes in values). Elements are added in document
// order, and an element's attributes are set before its first child.
class TXmlTextWriter {
public:
    // Stands for an element while its start tag or content is open.
    struct Node {
        int Depth = -1;
        int Get() const { return Depth; }
    };

    explicit TXmlTextWriter(const char* rootName);

    bool Ok() const { return ok_; }
    int Root() const { return 0; }

    // A new element appended to parent, which closes every element opened
    // after parent; a parent already closed fails the writer.
    Node Add(int parent, const char* name);
    // Attributes go to the element last added; any other fails the writer.
    void Set(int element, const char* name, const std::string& value);
    void SetInt(int element, const char* name, int value);
    void SetFlag(int element, const char* name, bool value);
    void SetChar(int element, const char* name, char value);

    // Closes every open element and hands the UTF-8 text over; false (and
    // no text) after a failure.
    bool Finish(std::string& text);

private:
    void CloseTo(size_t depth);

    std::string text_;
    std::vector<const char*> open_;   // names of the open elements, the root first
    bool startTagOpen_ = false;       // the last element's start tag awaits ">" or "/>"
    bool ok_ = true;
};
