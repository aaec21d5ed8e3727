#include "core/Msxml.h"

// {F5078F32-C551-11D3-89B9-0000F81FE221}
const CLSID CLSID_TessalyDomDocument30 = {
    0xF5078F32, 0xC551, 0x11D3, {0x89, 0xB9, 0x00, 0x00, 0xF8, 0x1F, 0xE2, 0x21}};

namespace {

// {2933BF95-7B36-11D2-B20E-00C04F983E60}: IXMLDOMDocument2, for its
// properties; not in MinGW's uuid library either.
const IID IidXmlDomDocument2 = {0x2933BF95, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};

void SetProperty(IXMLDOMDocument2* doc, const wchar_t* name, VARIANT_BOOL value)
{
    Variant v;
    v.Get()->vt = VT_BOOL;
    v.Get()->boolVal = value;
    doc->setProperty(Bstr(name).Get(), *v);   // an older MSXML without it: HasDocumentType still refuses
}

} // namespace

ComPtr<IXMLDOMDocument> CreateDomDocument()
{
    ComPtr<IXMLDOMDocument> doc;
    if (FAILED(::CoCreateInstance(CLSID_TessalyDomDocument30, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IXMLDOMDocument, doc.PutVoid())) || !doc)
        return {};
    // load() returns only when the document is complete; documents come from
    // the network and may not pull in anything else.
    doc->put_async(VARIANT_FALSE);
    doc->put_validateOnParse(VARIANT_FALSE);
    doc->put_resolveExternals(VARIANT_FALSE);
    // Our documents never carry a document type; one from outside could
    // expand its entities beyond any memory. MSXML 3 reads them unless told.
    ComPtr<IXMLDOMDocument2> doc2;
    if (SUCCEEDED(doc->QueryInterface(IidXmlDomDocument2, doc2.PutVoid())) && doc2)
        SetProperty(doc2.Get(), L"ProhibitDTD", VARIANT_TRUE);
    return doc;
}

bool HasDocumentType(IXMLDOMDocument* doc)
{
    ComPtr<IXMLDOMDocumentType> type;
    return doc && doc->get_doctype(type.Put()) == S_OK && type;
}
