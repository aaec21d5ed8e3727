/*
 * Moves catalog documents in and out of zip containers through a temporary work folder.
 * TWorkFolder creates that folder and removes it on destruction. ReadContainerBytes unpacks a
 * container into the folder's unpack subfolder and reads the file whose path Unpack returns.
 * ReadContainerXml parses those bytes with MSXML and copies the element tree into TXmlElement
 * through ElementFromNode. WriteContainer packs bytes under an inner name. Each helper deletes its
 * intermediate file after use, so one folder serves several calls in turn.
 */
#include "tools/ToolXml.h"

#include "core/MyFunc.h"
#include "core/MyZip.h"
#include "core/Msxml.h"
#include "core/TextCodec.h"
#include "core/md5.h"

#include <windows.h>

namespace {

// Copies a node recursively: its name, then its attributes in document order with their text, then
// only its element children. Text, comments and other node types are skipped. Any failing COM call
// returns false, leaving element partly filled.
bool ElementFromNode(IXMLDOMNode* node, TXmlElement& element)
{
    Bstr name;
    if (node->get_nodeName(name.Put()) != S_OK) return false;
    element = TXmlElement(WideToGbk(name.Text()));

    ComPtr<IXMLDOMNamedNodeMap> attributes;
    if (node->get_attributes(attributes.Put()) == S_OK && attributes) {
        long count = 0;
        if (attributes->get_length(&count) != S_OK) return false;
        for (long i = 0; i < count; ++i) {
            ComPtr<IXMLDOMNode> attribute;
            Bstr attributeName, value;
            if (attributes->get_item(i, attribute.Put()) != S_OK || !attribute ||
                attribute->get_nodeName(attributeName.Put()) != S_OK || attribute->get_text(value.Put()) != S_OK)
                return false;
            element.Set(WideToGbk(attributeName.Text()), WideToGbk(value.Text()));
        }
    }

    ComPtr<IXMLDOMNodeList> children;
    if (node->get_childNodes(children.Put()) != S_OK || !children) return false;
    long count = 0;
    if (children->get_length(&count) != S_OK) return false;
    for (long i = 0; i < count; ++i) {
        ComPtr<IXMLDOMNode> child;
        DOMNodeType type = NODE_INVALID;
        if (children->get_item(i, child.Put()) != S_OK || !child || child->get_nodeType(&type) != S_OK) return false;
        if (type != NODE_ELEMENT) continue;
        TXmlElement sub;
        if (!ElementFromNode(child.Get(), sub)) return false;
        element.Children.push_back(std::move(sub));
    }
    return true;
}

} // namespace

TWorkFolder::TWorkFolder()
{
    // A unique name from the system, taken over as a folder.
    const std::string name = TempFileName("tpb");
    if (name.empty()) return;
    const std::wstring wide = GbkToWide(name);
    ::DeleteFileW(wide.c_str());
    // path_ gets the name with a trailing backslash only on success, so callers append file names
    // directly. An empty path_ tells the destructor there is nothing to remove.
    if (::CreateDirectoryW(wide.c_str(), nullptr)) path_ = name + "\\";
}

TWorkFolder::~TWorkFolder()
{
    if (!path_.empty()) RemoveFolder(path_);
}

bool ReadContainerBytes(const TWorkFolder& work, const std::string& container, std::string& bytes)
{
    if (!work.Ok() || ::GetFileAttributesW(GbkToWide(container).c_str()) == INVALID_FILE_ATTRIBUTES) return false;
    const std::string folder = work.Path() + "unpack\\";
    EnsureFolder(folder);
    const std::string file = TMyZip().Unpack(container, folder);
    const bool ok = !file.empty() && ReadFileBytes(file, bytes);
    // The unpacked file is deleted whether or not reading succeeded, so the unpack folder is empty
    // for the next call.
    if (!file.empty()) ::DeleteFileW(GbkToWide(file).c_str());
    return ok;
}

bool ReadContainerXml(const TWorkFolder& work, const std::string& container, TXmlElement& root, std::string& error)
{
    // Checked here as well so that a missing file gets its own message rather than "not a readable
    // container".
    if (::GetFileAttributesW(GbkToWide(container).c_str()) == INVALID_FILE_ATTRIBUTES) {
        error = "no such file";
        return false;
    }
    std::string bytes;
    if (!ReadContainerBytes(work, container, bytes)) {
        error = "not a readable container";
        return false;
    }
    ComPtr<IXMLDOMDocument> document = CreateDomDocument();
    if (!document) {
        error = "the XML parser is not available";
        return false;
    }
    // Parsed from a file so that the document's own encoding declaration
    // decides how its bytes are read.
    const std::string file = work.Path() + "document.xml";
    if (!WriteFileBytes(file, bytes)) {
        error = "cannot write into the temporary folder";
        return false;
    }
    Variant source;
    source.Get()->vt = VT_BSTR;
    source.Get()->bstrVal = ::SysAllocString(GbkToWide(file).c_str());
    VARIANT_BOOL loaded = VARIANT_FALSE;
    // The temporary copy is deleted right after load, before its result is checked.
    const HRESULT hr = document->load(*source, &loaded);
    ::DeleteFileW(GbkToWide(file).c_str());
    ComPtr<IXMLDOMElement> element;
    if (hr != S_OK || loaded != VARIANT_TRUE || document->get_documentElement(element.Put()) != S_OK || !element) {
        error = "not an XML document";
        return false;
    }
    if (!ElementFromNode(element.Get(), root)) {
        error = "the XML document cannot be read";
        return false;
    }
    return true;
}

bool WriteContainer(const TWorkFolder& work, const std::string& container, const std::string& innerName,
                    const std::string& bytes)
{
    if (!work.Ok()) return false;
    const std::string folder = work.Path() + "pack\\";
    const std::string file = folder + innerName;
    // Short-circuit order: nothing is written without the folder and nothing is packed without the
    // written file. The inner file is deleted either way.
    const bool ok = EnsureFolder(folder) && WriteFileBytes(file, bytes) && TMyZip().Pack(file, container);
    ::DeleteFileW(GbkToWide(file).c_str());
    return ok;
}

// The bytes are written to a file because FileDigest takes a path. A failed write gives an empty
// digest, and the file is deleted after hashing.
std::string BytesDigest(const TWorkFolder& work, const std::string& bytes)
{
    const std::string file = work.Path() + "digest.tmp";
    if (!WriteFileBytes(file, bytes)) return {};
    const std::string digest = DigestText(FileDigest(file));
    ::DeleteFileW(GbkToWide(file).c_str());
    return digest;
}
