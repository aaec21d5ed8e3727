// The MSXML 3 document object model: creating documents and small holders
// for the BSTR and VARIANT values its methods trade in.
#pragma once

#include "core/Scoped.h"

#include <oleauto.h>
#include <msxml2.h>
#include <string>

// DOMDocument30: the version-3 document, present on every system we run on.
// MinGW's uuid library does not carry its class id.
extern const CLSID CLSID_TessalyDomDocument30;

// A new synchronous document that resolves nothing outside itself; null when
// the class cannot be created (COM must be initialised on the thread).
// Document types are prohibited where the parser allows it.
ComPtr<IXMLDOMDocument> CreateDomDocument();
// True when the loaded document carries a document type, which none of
// ours does: readers refuse such a document.
bool HasDocumentType(IXMLDOMDocument* doc);

// Owns a BSTR.
class Bstr {
public:
    Bstr() = default;
    explicit Bstr(const wchar_t* text) : s_(::SysAllocString(text)) {}
    explicit Bstr(const std::wstring& text)
        : s_(::SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {}
    ~Bstr() { ::SysFreeString(s_); }
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    BSTR Get() const { return s_; }
    BSTR* Put() { ::SysFreeString(s_); s_ = nullptr; return &s_; }
    std::wstring Text() const { return s_ ? std::wstring(s_, ::SysStringLen(s_)) : std::wstring(); }
private:
    BSTR s_ = nullptr;
};

// Owns a VARIANT and clears it.
class Variant {
public:
    Variant() { ::VariantInit(&v_); }
    ~Variant() { ::VariantClear(&v_); }
    Variant(const Variant&) = delete;
    Variant& operator=(const Variant&) = delete;
    VARIANT* Get() { return &v_; }
    const VARIANT& operator*() const { return v_; }
    VARIANT* Put() { ::VariantClear(&v_); return &v_; }
private:
    VARIANT v_;
};
