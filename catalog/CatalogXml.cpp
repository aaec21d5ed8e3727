#include "catalog/CatalogXml.h"

#include "core/MyFunc.h"
#include "core/TextCodec.h"

ComPtr<IXMLDOMNode> FindSection(IXMLDOMDocument* document, const char* name)
{
    if (!document) return {};
    ComPtr<IXMLDOMElement> root;
    if (document->get_documentElement(root.Put()) != S_OK || !root) return {};
    TXmlNodes children;
    if (!ChildElements(root.Get(), children)) return {};
    const std::wstring wanted = GbkToWide(name);
    for (const ComPtr<IXMLDOMNode>& child : children) {
        Bstr nodeName;
        if (child->get_nodeName(nodeName.Put()) == S_OK && nodeName.Text() == wanted) return child;
    }
    return {};
}

bool ChildElements(IXMLDOMNode* parent, TXmlNodes& children)
{
    children.clear();
    if (!parent) return true;
    ComPtr<IXMLDOMNodeList> list;
    if (parent->get_childNodes(list.Put()) != S_OK || !list) return false;
    long count = 0;
    if (FAILED(list->get_length(&count))) return false;
    for (long i = 0; i < count; ++i) {
        ComPtr<IXMLDOMNode> child;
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
    if (low != high) return false;
    value = low;
    return true;
}

bool XmlFirstChar(IXMLDOMNode* node, const char* name, char& value)
{
    const std::string text = XmlText(node, name);
    if (text.empty()) return false;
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
    Set(element, name, value ? std::string(1, value) : std::string());
}
