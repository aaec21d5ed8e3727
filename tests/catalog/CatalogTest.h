// Fixture of the catalog tests: COM for the document object, a private data
// folder, download folder and temporary folder (so nothing leaks between
// tests running side by side), and helpers that build and inspect
// containers without the code under test.
#pragma once

#include "catalog/CatalogPaths.h"
#include "catalog/WallDownloadFiles.h"
#include "core/Msxml.h"
#include "core/MyFunc.h"
#include "core/MyZip.h"
#include "core/TextCodec.h"
#include "core/comm.h"
#include "tests/support/ServerFixture.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

// {2933BF95-7B36-11D2-B20E-00C04F983E60}; not in MinGW's uuid library.
inline constexpr IID IidXmlDomDocument2 = {
    0x2933BF95, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};

class CatalogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(com.Ok());
        savedReceive_ = ReceiveDir;
        savedDownload_ = DownloadDir;
        savedServer_ = strServerURL;
        savedFiles_ = FilesURL;
        savedTmp_ = Env(L"TMP");
        savedTemp_ = Env(L"TEMP");

        ReceiveDir = root.Path() + "Receive\\";
        DownloadDir = root.Path() + "Download\\";
        temp = root.Path() + "Temp";
        ASSERT_TRUE(EnsureFolder(ReceiveDir));
        ASSERT_TRUE(EnsureFolder(temp));
        ::SetEnvironmentVariableW(L"TMP", GbkToWide(temp).c_str());
        ::SetEnvironmentVariableW(L"TEMP", GbkToWide(temp).c_str());
        ASSERT_EQ(TempFolder(), temp);
        strServerURL = "http://wall.example";
        FilesURL = strServerURL + "/wallfiles";
        AppClosing = false;
    }

    void TearDown() override
    {
        AppClosing = false;
        ReceiveDir = savedReceive_;
        DownloadDir = savedDownload_;
        strServerURL = savedServer_;
        FilesURL = savedFiles_;
        ::SetEnvironmentVariableW(L"TMP", savedTmp_.empty() ? nullptr : savedTmp_.c_str());
        ::SetEnvironmentVariableW(L"TEMP", savedTemp_.empty() ? nullptr : savedTemp_.c_str());
    }

    // D + name.
    std::string Data(const std::string& name) const { return ReceiveDir + name; }

    // Packs an XML text (GBK) into a container, through a DOM of its own.
    bool WriteContainer(const std::string& path, const std::string& xml)
    {
        ComPtr<IXMLDOMDocument> doc = CreateDomDocument();
        VARIANT_BOOL ok = VARIANT_FALSE;
        if (!doc || doc->loadXML(Bstr(GbkToWide(xml)).Get(), &ok) != S_OK || ok != VARIANT_TRUE) return false;
        const std::string file = TempFileName("tst");
        Variant target;
        target.Get()->vt = VT_BSTR;
        target.Get()->bstrVal = ::SysAllocString(GbkToWide(file).c_str());
        const bool saved = doc->save(*target) == S_OK;
        TMyZip zip;
        const bool packed = saved && zip.Pack(file, path);
        ::DeleteFileW(GbkToWide(file).c_str());
        return packed;
    }

    // Packs raw bytes (not necessarily XML) into a container.
    bool WriteRawContainer(const std::string& path, const std::string& bytes)
    {
        const std::string file = TempFileName("raw");
        TMyZip zip;
        const bool packed = WriteWholeFile(file, bytes) && zip.Pack(file, path);
        ::DeleteFileW(GbkToWide(file).c_str());
        return packed;
    }

    // The document inside a container, loaded into a DOM of its own; null
    // when it does not unpack or load.
    ComPtr<IXMLDOMDocument> ReadContainer(const std::string& path)
    {
        TMyZip zip;
        const std::string file = zip.Unpack(path, temp + "\\check\\");
        if (file.empty()) return {};
        ComPtr<IXMLDOMDocument> doc = CreateDomDocument();
        // MSXML 3 selects with XSL patterns (0-based) unless told otherwise.
        ComPtr<IXMLDOMDocument2> doc2;
        if (doc && SUCCEEDED(doc->QueryInterface(IidXmlDomDocument2, doc2.PutVoid())) && doc2) {
            Variant language;
            language.Get()->vt = VT_BSTR;
            language.Get()->bstrVal = ::SysAllocString(L"XPath");
            doc2->setProperty(Bstr(L"SelectionLanguage").Get(), *language);
        }
        Variant source;
        source.Get()->vt = VT_BSTR;
        source.Get()->bstrVal = ::SysAllocString(GbkToWide(file).c_str());
        VARIANT_BOOL ok = VARIANT_FALSE;
        const bool loaded = doc && doc->load(*source, &ok) == S_OK && ok == VARIANT_TRUE;
        ::DeleteFileW(GbkToWide(file).c_str());
        return loaded ? doc : ComPtr<IXMLDOMDocument>();
    }

    static ComPtr<IXMLDOMNode> Select(IXMLDOMDocument* doc, const std::string& xpath)
    {
        ComPtr<IXMLDOMNode> node;
        if (doc) doc->selectSingleNode(Bstr(GbkToWide(xpath)).Get(), node.Put());
        return node;
    }

    // Attribute names of an element in document order.
    static std::vector<std::string> AttributeNames(IXMLDOMNode* node)
    {
        std::vector<std::string> names;
        ComPtr<IXMLDOMNamedNodeMap> attrs;
        if (!node || node->get_attributes(attrs.Put()) != S_OK || !attrs) return names;
        long count = 0;
        attrs->get_length(&count);
        for (long i = 0; i < count; ++i) {
            ComPtr<IXMLDOMNode> attr;
            Bstr name;
            if (attrs->get_item(i, attr.Put()) == S_OK && attr && attr->get_nodeName(name.Put()) == S_OK)
                names.push_back(WideToGbk(name.Text()));
        }
        return names;
    }

    // Element names of the children of an element, in order.
    static std::vector<std::string> ChildNames(IXMLDOMNode* node)
    {
        std::vector<std::string> names;
        ComPtr<IXMLDOMNode> child;
        if (!node || node->get_firstChild(child.Put()) != S_OK) return names;
        while (child) {
            Bstr name;
            child->get_nodeName(name.Put());
            names.push_back(WideToGbk(name.Text()));
            ComPtr<IXMLDOMNode> next;
            if (child->get_nextSibling(next.Put()) != S_OK) break;
            child = next;
        }
        return names;
    }

    static std::vector<std::string> FilesBelow(const std::string& folder)
    {
        TextList list;
        ListFiles(folder, list, true);
        return list;
    }

    ComApartment com;   // first: outlives the document object of files
    TempDir root;
    std::string temp;   // the temporary folder of this test, no trailing separator
    TDownLoadFiles files;

private:
    static std::wstring Env(const wchar_t* name)
    {
        wchar_t buf[MAX_PATH * 2];
        const DWORD n = ::GetEnvironmentVariableW(name, buf, MAX_PATH * 2);
        return n && n < MAX_PATH * 2 ? std::wstring(buf, n) : std::wstring();
    }

    std::string savedReceive_, savedDownload_, savedServer_, savedFiles_;
    std::wstring savedTmp_, savedTemp_;
};

// prefix followed by n in decimal (built by appending: GCC 12 warns
// falsely about a literal prefix put before a temporary string).
inline std::string Numbered(const char* prefix, int n, const char* suffix = "")
{
    std::string text(prefix);
    text += std::to_string(n);
    text += suffix;
    return text;
}

// A subject with n images; every text carries the Id so records differ.
inline std::unique_ptr<TWallSubject> MakeSubject(int id, int images, const std::string& sizeList = "1024x768")
{
    auto s = std::make_unique<TWallSubject>();
    s->Id = id;
    s->Desc = Numbered("专辑", id);
    s->Category = id % 3 + 1;
    s->Total = std::string(32, 'a');
    s->SizeList = sizeList;
    s->LocalPath = Numbered("\\s", id, "\\");
    s->FileName = Numbered("t", id, ".jpg");
    s->WebPath = Numbered("/w/", id, "/");
    s->Counts = images;
    for (int i = 1; i <= images; ++i) {
        auto image = std::make_unique<TWallImage>();
        image->Subject = s.get();
        image->No = i;
        image->FileName = Numbered("p", i, ".jpg");
        image->Total.Set(0, std::string(32, static_cast<char>('0' + i % 10)));
        s->Images.Add(std::move(image));
    }
    return s;
}

// MD5 of "abc", the content of the files the tests put into the store, so
// a file holding "abc" is present with that digest and any other is not.
inline const std::string AbcDigest = "900150983cd24fb0d6963f7d28e17f72";

// Writes a file, creating its folders.
inline void Put(const std::string& path, const std::string& bytes = "abc")
{
    ASSERT_TRUE(EnsureFileFolder(path)) << path;
    ASSERT_TRUE(WriteWholeFile(path, bytes)) << path;
}

// The items joined by blanks.
inline std::string Joined(const std::vector<std::string>& items)
{
    std::string text;
    for (const std::string& item : items) {
        if (!text.empty()) text += ' ';
        text += item;
    }
    return text;
}

// The queue as "Kind:Key" items joined by blanks.
inline std::string QueueText(const TWallHttpTaskes& tasks)
{
    std::string text;
    for (int i = 0; i < tasks.Count(); ++i) {
        if (!text.empty()) text += ' ';
        text += tasks.Get(i)->Kind;
        text += ':';
        text += tasks.Get(i)->Key;
    }
    return text;
}

// Appends the "Kind:Key" items of a text like QueueText's.
inline void Enqueue(TWallHttpTaskes& tasks, const std::string& items)
{
    size_t from = 0;
    while (from < items.size()) {
        size_t end = items.find(' ', from);
        if (end == std::string::npos) end = items.size();
        const std::string item = items.substr(from, end - from);
        const size_t colon = item.find(':');
        tasks.Add(item.substr(0, colon), item.substr(colon + 1), "http://x/", "C:\\x");
        from = end + 1;
    }
}

// A wallpaper list as "Type:Id" items joined by blanks.
inline std::string PapersText(const TWallPapers& papers)
{
    std::string text;
    for (const auto& p : papers) {
        if (!text.empty()) text += ' ';
        text += p->Type;
        text += ':';
        text += p->Id;
    }
    return text;
}

// Appends a wallpaper-list entry; a folder entry without subfolders.
inline void AddPaper(TWallPapers& papers, char type, const std::string& id, const std::string& name = {})
{
    auto p = std::make_unique<TWallPaper>();
    p->Type = type;
    p->Id = id;
    p->Name = name;
    if (type == '0') p->HasSub = 'N';
    papers.Add(std::move(p));
}

// A catalog fixture (CatalogTest or one made from it) with the program
// pointed at the test vendor server.
template <class Base = CatalogTest>
class CatalogServerTest : public ServerFixture<Base> {
protected:
    // Serves an XML text packed as a container under wallfiles/name.
    void Serve(const std::string& name, const std::string& xml)
    {
        const std::string local = this->temp + "\\serve.xmz";
        ASSERT_TRUE(this->WriteContainer(local, xml)) << name;
        std::string bytes;
        ASSERT_TRUE(ReadWholeFile(local, bytes));
        ASSERT_TRUE(this->server.Put("wallfiles/" + name, bytes)) << name;
    }
};
