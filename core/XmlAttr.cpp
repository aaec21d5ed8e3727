// Attribute readers for MSXML DOM nodes.
#include "core/MyFunc.h"

#include "core/Msxml.h"
#include "core/TextCodec.h"

#include <climits>

namespace {

// Reads the attribute into value; false when it is missing or reading fails.
bool ReadAttribute(IXMLDOMNode* node, const std::string& name, Variant& value)
{
    if (!node || name.empty()) return false;
    const Bstr attrName(GbkToWide(name));
    if (!attrName.Get()) return false;

    ComPtr<IXMLDOMElement> element;
    if (SUCCEEDED(node->QueryInterface(IID_IXMLDOMElement, element.PutVoid())) && element) {
        // S_FALSE and VT_NULL when the attribute is not there.
        if (element->getAttribute(attrName.Get(), value.Put()) != S_OK) return false;
        return (*value).vt == VT_BSTR;
    }
    // Not an element (a processing instruction, say): its attribute map, if any.
    ComPtr<IXMLDOMNamedNodeMap> attrs;
    if (node->get_attributes(attrs.Put()) != S_OK || !attrs) return false;
    ComPtr<IXMLDOMNode> attr;
    if (attrs->getNamedItem(attrName.Get(), attr.Put()) != S_OK || !attr) return false;
    return attr->get_nodeValue(value.Put()) == S_OK && (*value).vt == VT_BSTR;
}

// Optional blanks, optional sign, decimal digits, nothing after; int range.
} // namespace

bool ParseXmlDecimal(const std::string& text, int& out)
{
    size_t i = text.find_first_not_of(' ');
    if (i == std::string::npos) return false;
    bool negative = false;
    if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
    if (i >= text.size()) return false;
    long long value = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
        if (value > static_cast<long long>(INT_MAX) + 1) return false;
    }
    if (negative) value = -value;
    if (value < INT_MIN || value > INT_MAX) return false;
    out = static_cast<int>(value);
    return true;
}


std::string XmlText(IXMLDOMNode* node, const std::string& name)
{
    Variant value;
    if (!ReadAttribute(node, name, value) || !(*value).bstrVal) return {};
    const VARIANT& v = *value;
    return WideToGbk(std::wstring_view(v.bstrVal, ::SysStringLen(v.bstrVal)));
}

int XmlInt(IXMLDOMNode* node, const std::string& name)
{
    Variant value;
    if (!ReadAttribute(node, name, value)) return 0;
    // The invariant locale: "1.5" or "1,000" must not read differently on
    // systems with other number formats.
    Variant number;
    if (FAILED(::VariantChangeTypeEx(number.Get(), value.Get(), LOCALE_INVARIANT, 0, VT_I4))) return 0;
    return (*number).lVal;
}

int XmlIntDef(IXMLDOMNode* node, const std::string& name, int def)
{
    int value = 0;
    return ParseXmlDecimal(XmlText(node, name), value) ? value : def;
}
