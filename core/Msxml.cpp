#include "core/Msxml.h"

// {F5078F32-C551-11D3-89B9-0000F81FE221}
const CLSID CLSID_TessalyDomDocument30 = {
    0xF5078F32, 0xC551, 0x11D3, {0x89, 0xB9, 0x00, 0x00, 0xF8, 0x1F, 0xE2, 0x21}};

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
    return doc;
}
