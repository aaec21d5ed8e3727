/*
 * Wraps MSXML DOM access for the catalog documents: finding a named section below the document
 * element, listing element children, and reading attributes strictly as numbers, first characters
 * or Y flags. GBK texts are converted to and from UTF-16 at each call. Two writers produce
 * documents through the same calls. TXmlWriter clears an existing DOM document and builds elements
 * into it. TXmlTextWriter appends text directly, keeping a stack of open element names that a
 * later Add or Finish closes. Both writers set ok_ to false on the first failure, and later calls
 * then do nothing.
 */
#include "catalog/CatalogXml.h"

#include "core/MyFunc.h"
#include "core/TextCodec.h"

ComPtr<IXMLDOMNode> FindSection(IXMLDOMDocument* document, const char* name)
{
    if (!document) return {};
    ComPtr<IXMLDOMElement> root;
    // An empty document gives S_FALSE and no element, so anything but S_OK reads as no section.
    if (document->get_documentElement(root.Put()) != S_OK || !root) return {};
    TXmlNodes children;
    if (!ChildElements(root.Get(), children)) return {};
    const std::wstring wanted = GbkToWide(name);
    for (const ComPtr<IXMLDOMNode>& child : children) {
        Bstr nodeName;
        // Only the first element whose full node name matches exactly is returned; case and any
        // prefix must match too.
        if (child->get_nodeName(nodeName.Put()) == S_OK && nodeName.Text() == wanted) return child;
    }
    return {};
}

bool ChildElements(IXMLDOMNode* parent, TXmlNodes& children)
{
    children.clear();
    // A null parent succeeds with no children, so an absent section reads as an empty one.
    if (!parent) return true;
    ComPtr<IXMLDOMNodeList> list;
    if (parent->get_childNodes(list.Put()) != S_OK || !list) return false;
    long count = 0;
    if (FAILED(list->get_length(&count))) return false;
    for (long i = 0; i < count; ++i) {
        ComPtr<IXMLDOMNode> child;
        // get_item reports anything but S_OK inside the counted range only when the DOM fails. The
        // list is then reported false, with the elements gathered so far left in children.
        if (list->get_item(i, child.Put()) != S_OK || !child) return false;
        DOMNodeType type = NODE_INVALID;
        if (FAILED(child->get_nodeType(&type))) return false;
        if (type == NODE_ELEMENT) children.push_back(child);
    }
    return true;
}

bool HasAttribute(IXMLDOMNode* node, const char* name)
{
    if (!node) return false;
    ComPtr<IXMLDOMElement> element;
    if (FAILED(node->QueryInterface(IID_IXMLDOMElement, element.PutVoid())) || !element) return false;
    ComPtr<IXMLDOMAttribute> attribute;
    const Bstr attrName(GbkToWide(name));
    return element->getAttributeNode(attrName.Get(), attribute.Put()) == S_OK && attribute;
}

bool XmlDecimal(IXMLDOMNode* node, const char* name, int& value)
{
    // XmlIntDef gives its default only for a text that is not a decimal
    // number, so two different defaults tell a number from anything else.
    const int low = XmlIntDef(node, name, 0);
    const int high = XmlIntDef(node, name, 1);
    // For the text "42" both calls give 42 and the value is taken. For "abc" or an empty text they
    // give 0 and 1, which differ, so the attribute is rejected.
    if (low != high) return false;
    value = low;
    return true;
}

bool XmlFirstChar(IXMLDOMNode* node, const char* name, char& value)
{
    const std::string text = XmlText(node, name);
    if (text.empty()) return false;
    // Only the first byte is taken, so a GBK double-byte character yields its lead byte.
    value = text[0];
    return true;
}

bool XmlFlag(IXMLDOMNode* node, const char* name) { return XmlText(node, name) == "Y"; }

bool DocumentXml(IXMLDOMDocument* document, std::string& text)
{
    if (!document) return false;
    Bstr xml;
    if (document->get_xml(xml.Put()) != S_OK) return false;
    text = WideToGbk(xml.Text());
    return true;
}

TXmlWriter::TXmlWriter(IXMLDOMDocument* document, const char* rootName) : document_(document)
{
    if (!document_) {
        ok_ = false;
        return;
    }
    // Each pass removes the current first child until none is left, comments and processing
    // instructions included, so afterwards the document holds only the new root.
    for (;;) {
        ComPtr<IXMLDOMNode> child;
        const HRESULT hr = document_->get_firstChild(child.Put());
        if (hr == S_FALSE || !child) break;
        ComPtr<IXMLDOMNode> removed;
        if (hr != S_OK || document_->removeChild(child.Get(), removed.Put()) != S_OK) {
            ok_ = false;
            return;
        }
    }
    const Bstr name(GbkToWide(rootName));
    ComPtr<IXMLDOMNode> appended;
    if (document_->createElement(name.Get(), root_.Put()) != S_OK || !root_ ||
        document_->appendChild(root_.Get(), appended.Put()) != S_OK)
        ok_ = false;
}

ComPtr<IXMLDOMElement> TXmlWriter::Add(IXMLDOMElement* parent, const char* name)
{
    if (!ok_ || !parent) {
        ok_ = false;
        return {};
    }
    ComPtr<IXMLDOMElement> element;
    ComPtr<IXMLDOMNode> appended;
    const Bstr elementName(GbkToWide(name));
    if (document_->createElement(elementName.Get(), element.Put()) != S_OK || !element ||
        parent->appendChild(element.Get(), appended.Put()) != S_OK) {
        ok_ = false;
        return {};
    }
    return element;
}

void TXmlWriter::Set(IXMLDOMElement* element, const char* name, const std::string& value)
{
    if (!ok_ || !element) {
        ok_ = false;
        return;
    }
    const Bstr attrName(GbkToWide(name));
    Variant v;
    const std::wstring wide = GbkToWide(value);
    v.Get()->vt = VT_BSTR;
    // The explicit length keeps the whole converted text, embedded NUL characters included.
    v.Get()->bstrVal = ::SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
    if (!v.Get()->bstrVal || element->setAttribute(attrName.Get(), *v) != S_OK) ok_ = false;
}

void TXmlWriter::SetInt(IXMLDOMElement* element, const char* name, int value)
{
    Set(element, name, std::to_string(value));
}

void TXmlWriter::SetFlag(IXMLDOMElement* element, const char* name, bool value)
{
    Set(element, name, value ? "Y" : "N");
}

void TXmlWriter::SetChar(IXMLDOMElement* element, const char* name, char value)
{
    // A NUL char becomes an empty value rather than a one-byte string holding NUL.
    Set(element, name, value ? std::string(1, value) : std::string());
}

// ---- Text writer ------------------------------------------------------------

namespace {

// The value as the DOM's save writes it between quotes: UTF-8, with the
// markup characters and the line and tab characters as references, so a
// reader gives back the same text instead of normalising them to blanks.
void AppendValue(std::string& out, const std::string& gbk)
{
    const std::wstring wide = GbkToWide(gbk);
    for (size_t i = 0; i < wide.size(); ++i) {
        unsigned c = wide[i];
        switch (c) {
        case L'&': out += "&amp;"; continue;
        case L'<': out += "&lt;"; continue;
        case L'>': out += "&gt;"; continue;
        case L'"': out += "&quot;"; continue;
        case L'\r': out += "&#13;"; continue;
        case L'\n': out += "&#10;"; continue;
        case L'\t': out += "&#9;"; continue;
        default: break;
        }
        // A high surrogate followed by a low one is combined into one code point and written as a
        // single four-byte UTF-8 sequence. For example, D83D DE00 gives 0x10000 + (0x3D << 10) +
        // 0x200 = 0x1F600. A lone surrogate is passed on as it is.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<unsigned>(wide[i + 1]) - 0xDC00);
            ++i;
        }
        AppendUtf8(out, c);
    }
}

} // namespace

TXmlTextWriter::TXmlTextWriter(const char* rootName)
{
    text_ += '<';
    text_ += rootName;
    open_.push_back(rootName);
    startTagOpen_ = true;
}

void TXmlTextWriter::CloseTo(size_t depth)
{
    while (open_.size() > depth) {
        // Only the innermost open element can still have an open start tag. The first element
        // closed therefore gets "/>", and the rest get end tags.
        if (startTagOpen_) {
            text_ += "/>";
            startTagOpen_ = false;
        } else {
            text_ += "</";
            text_ += open_.back();
            text_ += '>';
        }
        open_.pop_back();
    }
}

TXmlTextWriter::Node TXmlTextWriter::Add(int parent, const char* name)
{
    if (!ok_ || parent < 0 || static_cast<size_t>(parent) >= open_.size()) {
        ok_ = false;
        return {};
    }
    // Closing down to parent + 1 ends every element deeper than parent. For example, with root, a
    // and b open, Add(0, ...) closes b and then a, leaving only the root open before the new
    // element starts.
    CloseTo(static_cast<size_t>(parent) + 1);
    // The parent's start tag is still open only if the parent was the last element added. It is
    // finished with ">" here because it now has content.
    if (startTagOpen_) text_ += '>';
    text_ += '<';
    text_ += name;
    open_.push_back(name);
    startTagOpen_ = true;
    return Node{static_cast<int>(open_.size()) - 1};
}

void TXmlTextWriter::Set(int element, const char* name, const std::string& value)
{
    // element must be the top of the stack with its start tag still open. Once a child has been
    // added to it, a Set on it fails the writer.
    if (!ok_ || !startTagOpen_ || element < 0 || static_cast<size_t>(element) + 1 != open_.size()) {
        ok_ = false;
        return;
    }
    text_ += ' ';
    text_ += name;
    text_ += "=\"";
    AppendValue(text_, value);
    text_ += '"';
}

void TXmlTextWriter::SetInt(int element, const char* name, int value) { Set(element, name, std::to_string(value)); }

void TXmlTextWriter::SetFlag(int element, const char* name, bool value) { Set(element, name, value ? "Y" : "N"); }

void TXmlTextWriter::SetChar(int element, const char* name, char value)
{
    Set(element, name, value ? std::string(1, value) : std::string());
}

bool TXmlTextWriter::Finish(std::string& text)
{
    text.clear();
    if (!ok_) return false;
    CloseTo(0);
    // The DOM's save ends the document with a line break.
    text_ += '\n';
    text.swap(text_);
    // text_ has been swapped out, so any Add, Set or Finish after this fails instead of writing
    // into the emptied buffer.
    ok_ = false;   // used up
    return true;
}
