#include "catalog/WallDownloadFiles.h"

#include "catalog/CatalogPaths.h"
#include "catalog/CatalogXml.h"
#include "catalog/NoThrow.h"
#include "catalog/SubjectXml.h"
#include "core/MyFunc.h"
#include "core/MyZip.h"
#include "core/NameCode.h"
#include "core/TextCodec.h"
#include "core/md5.h"

#include <shlwapi.h>

#include <algorithm>

namespace {

// Token presets after a failed read: "!" for the newest tokens, "?" for
// the applied ones, so a missing newest summary and a missing kept copy
// never compare equal.
const std::string NewestFailed = "!";
const std::string AppliedMissing = "?";

// Deletes a file on scope exit unless told to keep it.
class TempFile {
public:
    explicit TempFile(std::string path) : path_(std::move(path)) {}
    ~TempFile()
    {
        if (!path_.empty()) ::DeleteFileW(GbkToWide(path_).c_str());
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    const std::string& Path() const { return path_; }
    void Keep() { path_.clear(); }

private:
    std::string path_;
};

std::string FolderOf(const std::string& path)
{
    const size_t slash = GbkLastSeparator(path);
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
}

// A new, empty, uniquely named file in the folder; empty on failure.
std::string TempFileIn(const std::string& folder)
{
    wchar_t name[MAX_PATH];
    if (!::GetTempFileNameW(GbkToWide(folder).c_str(), L"A000", 0, name)) return {};
    return WideToGbk(name);
}

// The summary's text with the XML declaration of our own documents. The
// text is no longer in the encoding the server declared (GBK, UTF-16, ...),
// and a parser that honours a declaration in loadXML would refuse the text
// when the kept copy is written: declared as UTF-8 it loads everywhere.
std::string WithOwnDeclaration(const std::string& xml)
{
    if (xml.compare(0, 5, "<?xml") != 0) return xml;
    const size_t end = xml.find("?>");
    if (end == std::string::npos) return xml;
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + xml.substr(end + 2);
}

bool ReadFileBytes(const std::string& path, std::string& bytes)
{
    ScopedFile file(::CreateFileW(GbkToWide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    LARGE_INTEGER size;
    if (!file || !::GetFileSizeEx(file.Get(), &size) || size.QuadPart > 0x7FFFFFFF) return false;
    bytes.resize(static_cast<size_t>(size.QuadPart));
    for (size_t at = 0; at < bytes.size();) {
        DWORD got = 0;
        const DWORD part = static_cast<DWORD>(std::min<size_t>(bytes.size() - at, 1u << 24));
        if (!::ReadFile(file.Get(), bytes.data() + at, part, &got, nullptr) || got == 0) return false;
        at += got;
    }
    return true;
}

// The subject list of a document: its advertisements and subjects into
// ads and subjects. Written once for the DOM and for the quick reader.
// False when a subject cannot be read, or the "Subject" section is missing:
// a list that reads short would make every later subject look gone from
// the catalog.
template <typename Document>
bool ReadSubjectList(const Document& document, TWallAds& ads, TWallSubjects& subjects)
{
    ads.Clear();
    const auto ad = FindSection(document, "Ad");
    using Node = decltype(RawNode(ad));
    ads.Interval = XmlInt(RawNode(ad), "Interval");
    TXmlList<Node> lines;
    if (ChildElements(RawNode(ad), lines)) {
        for (const auto& child : lines) {
            auto line = std::make_unique<TWallAd>();
            line->Text = XmlText(RawNode(child), "Text");
            line->URL = XmlText(RawNode(child), "URL");
            ads.Add(std::move(line));
        }
    }

    subjects.Clear();
    const auto section = FindSection(document, "Subject");
    TXmlList<Node> elements;
    if (!RawNode(section) || !ChildElements(RawNode(section), elements)) return false;
    // The screen once for the whole list: asking Windows costs more than
    // choosing the size.
    const int screenWidth = ::GetSystemMetrics(SM_CXSCREEN);
    const int screenHeight = ::GetSystemMetrics(SM_CYSCREEN);
    for (const auto& child : elements) {
        std::unique_ptr<TWallSubject> subject;
        if (!ReadSubjectElement(RawNode(child), false, subject)) return false;
        subject->Marked = false;
        subject->Downloaded = false;
        subject->InWallList = false;
        subject->Size = BestSize(subject->SizeList, screenWidth, screenHeight);
        subjects.Add(std::move(subject));
    }
    return true;
}

// A list that names nothing replaces only a list that names nothing
// either. The vendor's catalog is never empty, so such an answer is a
// fault, and taking it would drop every mark, wallpaper-list entry and
// preset and let the pruning empty the picture store; before the first
// list it costs nothing.
bool ListMayReplace(int newCount, int currentCount)
{
    return newCount > 0 || currentCount == 0;
}

bool WriteFileBytes(const std::string& path, const std::string& bytes)
{
    ScopedFile file(::CreateFileW(GbkToWide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    for (size_t at = 0; at < bytes.size();) {
        DWORD put = 0;
        const DWORD part = static_cast<DWORD>(std::min<size_t>(bytes.size() - at, 1u << 24));
        if (!::WriteFile(file.Get(), bytes.data() + at, part, &put, nullptr) || put == 0) return false;
        at += put;
    }
    return true;
}

bool LoadsAsXml(const std::string& path)
{
    // The quick reader takes the program's own texts at once; what it
    // declines is left to the DOM.
    std::string text;
    if (ReadFileBytes(path, text) && XmlTreeReadable(text)) return true;
    ComPtr<IXMLDOMDocument> check = CreateDomDocument();
    if (!check) return false;
    Variant source;
    source.Get()->vt = VT_BSTR;
    source.Get()->bstrVal = ::SysAllocString(GbkToWide(path).c_str());
    VARIANT_BOOL loaded = VARIANT_FALSE;
    return source.Get()->bstrVal && check->load(*source, &loaded) == S_OK && loaded == VARIANT_TRUE;
}

} // namespace

IXMLDOMDocument* TDownLoadFiles::Document()
{
    if (!document_) document_ = CreateDomDocument();
    return document_.Get();
}

bool TDownLoadFiles::LoadDocument(const std::string& path)
{
    return NoThrow([&] {
        IXMLDOMDocument* document = Document();
        if (!document || path.empty()) return false;
        // Parsed from memory: a file of the container's recorded name in a
        // shared folder could be replaced or deleted by another reader.
        std::string bytes;
        if (!TMyZip().Read(path, bytes, TMyZip::MaxDocumentPayload)) return false;
        IStream* stream = ::SHCreateMemStream(reinterpret_cast<const BYTE*>(bytes.data()),
                                              static_cast<UINT>(bytes.size()));
        if (!stream) return false;
        Variant source;
        source.Get()->vt = VT_UNKNOWN;
        source.Get()->punkVal = stream;   // released with source
        VARIANT_BOOL loaded = VARIANT_FALSE;
        return document->load(*source, &loaded) == S_OK && loaded == VARIANT_TRUE && !HasDocumentType(document);
    });
}

bool TDownLoadFiles::SaveDocument(const std::string& path)
{
    return NoThrow([&] {
        IXMLDOMDocument* document = Document();
        if (!document || path.empty()) return false;

        TempFile text(TempFileName("A000"));
        if (text.Path().empty()) return false;
        Variant target;
        target.Get()->vt = VT_BSTR;
        target.Get()->bstrVal = ::SysAllocString(GbkToWide(text.Path()).c_str());
        if (!target.Get()->bstrVal || document->save(*target) != S_OK) return false;
        bool keepText = false;
        const bool saved = PackText(text.Path(), path, keepText);
        if (keepText) text.Keep();
        return saved;
    });
}

bool TDownLoadFiles::SaveText(const std::string& xml, const std::string& path)
{
    return NoThrow([&] {
        if (path.empty()) return false;
        TempFile text(TempFileName("A000"));
        if (text.Path().empty() || !WriteFileBytes(text.Path(), xml)) return false;
        bool keepText = false;
        const bool saved = PackText(text.Path(), path, keepText);
        if (keepText) text.Keep();
        return saved;
    });
}

bool TDownLoadFiles::PackText(const std::string& text, const std::string& path, bool& keepText)
{
    keepText = false;
    return NoThrow([&] {
        // A text that does not load again would replace a good document by
        // a useless one.
        if (!LoadsAsXml(text)) return false;
        if (!SaveStepDone(TSaveStep::TextWritten)) {
            keepText = true;
            return false;
        }

        if (!EnsureFileFolder(path)) return false;
        TempFile packed(TempFileIn(FolderOf(path)));
        if (packed.Path().empty()) return false;
        TMyZip zip;
        if (!zip.Pack(text, packed.Path())) return false;
        if (!SaveStepDone(TSaveStep::Packed)) {
            keepText = true;
            packed.Keep();
            return false;
        }

        if (!::MoveFileExW(GbkToWide(packed.Path()).c_str(), GbkToWide(path).c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return false;
        packed.Keep();
        if (!SaveStepDone(TSaveStep::Replaced)) keepText = true;
        return true;
    });
}

bool TDownLoadFiles::ReadSummary(std::string& category, std::string& file, std::string& lastVer)
{
    IXMLDOMDocument* document = Document();
    const ComPtr<IXMLDOMNode> total = FindSection(document, "Total");
    category = XmlText(total.Get(), "Category");
    file = XmlText(total.Get(), "File");
    lastVer = XmlText(total.Get(), "LastVer");

    Servers.Clear();
    TXmlNodes servers;
    if (!ChildElements(FindSection(document, "Server").Get(), servers)) return false;
    for (const ComPtr<IXMLDOMNode>& server : servers)
        Servers.Add(XmlText(server.Get(), "IP"), XmlInt(server.Get(), "Timeout"));
    return true;
}

bool TDownLoadFiles::ReadFileTotal(const std::string& path)
{
    const bool read = NoThrow([&] {
        if (!PathIsFile(path) || !LoadDocument(path)) return false;
        std::string text;
        if (!DocumentXml(Document(), text)) return false;
        text = WithOwnDeclaration(text);
        if (text == FileTotalXml) return false;   // processed already
        FileTotalXml = text;
        return ReadSummary(CategoryTotal, FileTotal, LastVerTotal);
    });
    if (!read) CategoryTotal = FileTotal = LastVerTotal = NewestFailed;
    return read;
}

bool TDownLoadFiles::ReadOldFileTotal(const std::string& path)
{
    OldCategoryTotal = OldFileTotal = OldLastVerTotal = AppliedMissing;
    return NoThrow([&] {
        if (!PathIsFile(path) || !LoadDocument(path)) return false;
        return ReadSummary(OldCategoryTotal, OldFileTotal, OldLastVerTotal);
    });
}

bool TDownLoadFiles::WriteOldFileTotal(const std::string& path)
{
    if (FileTotalXml.empty()) return false;
    return NoThrow([&] {
        IXMLDOMDocument* document = Document();
        if (!document) return false;
        const Bstr xml(GbkToWide(FileTotalXml));
        VARIANT_BOOL loaded = VARIANT_FALSE;
        if (document->loadXML(xml.Get(), &loaded) != S_OK || loaded != VARIANT_TRUE) return false;
        return SaveDocument(path);
    });
}

bool TDownLoadFiles::ReadCategories(const std::string& path)
{
    return NoThrow([&] {
        if (!PathIsFile(path) || !LoadDocument(path)) return false;
        // Read aside: a category that does not read (no numeric Id) or a
        // broken section keeps the previous list, whose subjects and
        // presets refer to it.
        TWallCategorys categories;
        TXmlNodes children;
        const ComPtr<IXMLDOMNode> section = FindSection(Document(), "Category");
        if (!section || !ChildElements(section.Get(), children)) {
            Trace("The category list has no category section; the previous one stays");
            return false;
        }
        for (const ComPtr<IXMLDOMNode>& child : children) {
            auto category = std::make_unique<TWallCategory>();
            if (!XmlDecimal(child.Get(), "Id", category->Id)) {
                Trace("The category list does not read completely; the previous one stays");
                return false;
            }
            category->Desc = XmlText(child.Get(), "Desc");
            category->Remark = XmlText(child.Get(), "Remark");
            category->AutoDownload = false;
            categories.Add(std::move(category));
        }
        if (!ListMayReplace(categories.Count(), Model.Categorys.Count())) {
            Trace("The category list names no category; the previous one stays");
            return false;
        }
        Model.Categorys.Swap(categories);
        return true;
    });
}

bool TDownLoadFiles::ReadFileList(const std::string& path)
{
    Model.Ads.Interval = 10000;
    return NoThrow([&] {
        if (!PathIsFile(path)) return false;
        // Read aside: only a list read completely replaces the model's.
        TWallAds ads;
        TWallSubjects subjects;
        TXmlTree tree;
        bool broken = false;
        bool complete = false;
        if (LoadTree(path, tree, broken)) complete = ReadSubjectList(tree, ads, subjects);
        else if (!broken && LoadDocument(path)) complete = ReadSubjectList(Document(), ads, subjects);
        if (!complete) {
            Trace("The subject list does not read completely; the previous one stays");
            return false;
        }
        if (!ListMayReplace(subjects.Count(), Model.Subjects.Count())) {
            Trace("The subject list names no subject; the previous one stays");
            return false;
        }
        Model.Ads.Swap(ads);   // the period goes with the lines
        Model.Subjects.Swap(subjects);
        return true;
    });
}

bool TDownLoadFiles::LoadTree(const std::string& path, TXmlTree& tree, bool& broken)
{
    broken = true;
    std::string text;
    if (!TMyZip().Read(path, text)) return false;
    broken = false;
    return tree.Parse(text);
}

bool TDownLoadFiles::ReadLastVersions(const std::string& path)
{
    return NoThrow([&] {
        if (!PathIsFile(path) || !LoadDocument(path)) return false;
        LastVers.Clear();
        LastVers.LastVer.clear();
        const ComPtr<IXMLDOMNode> file = FindSection(Document(), "File");
        if (!HasAttribute(file.Get(), "LastVer")) return false;
        LastVers.LastVer = XmlText(file.Get(), "LastVer");
        TXmlNodes children;
        if (!ChildElements(file.Get(), children)) return false;
        for (const ComPtr<IXMLDOMNode>& child : children) {
            auto entry = std::make_unique<TWallLastVer>();
            const std::string id = XmlText(child.Get(), "Id");
            entry->URL = ProgramFileUrl(id);
            entry->FileName = DecodeName(id);
            entry->Total = XmlText(child.Get(), "Total");
            entry->Totalxyz = XmlText(child.Get(), "Totalxyz");
            entry->Ready = false;
            LastVers.Add(std::move(entry));
        }
        return true;
    });
}

bool ProgramFileReady(const TWallLastVer& entry)
{
    const std::string container = ProgramFileContainer(entry);
    return PathIsFile(container) && DigestText(FileDigest(container)) == entry.Totalxyz;
}

void TDownLoadFiles::CheckProgramFiles()
{
    for (const auto& entry : LastVers) {
        if (AppClosing) return;
        entry->Ready = ProgramFileReady(*entry);
    }
}
