#include "catalog/CatalogFetch.h"

#include "catalog/CatalogPaths.h"
#include "catalog/NoThrow.h"
#include "catalog/WallDownloadFiles.h"
#include "core/MyFunc.h"
#include "core/Scoped.h"
#include "core/TextCodec.h"
#include "download/WallHttpThread.h"

#include <windows.h>

namespace {

using TReader = bool (TDownLoadFiles::*)(const std::string&);

// Copies source over target through a temporary file beside target, so a
// failed copy never leaves a half-written document in the data folder.
bool ReplaceWithCopy(const std::string& source, const std::string& target)
{
    if (!EnsureFileFolder(target)) return false;
    const size_t slash = GbkLastSeparator(target);
    const std::wstring folder = GbkToWide(slash == std::string::npos ? std::string(".") : target.substr(0, slash + 1));
    wchar_t temp[MAX_PATH];
    if (!::GetTempFileNameW(folder.c_str(), L"A000", 0, temp)) return false;
    if (::CopyFileW(GbkToWide(source).c_str(), temp, FALSE) &&
        ::MoveFileExW(temp, GbkToWide(target).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    ::DeleteFileW(temp);
    return false;
}

// Whether two files hold the same bytes; false when either cannot be read.
bool SameBytes(const std::string& a, const std::string& b)
{
    std::string first, second;
    return ReadFileBytes(GbkToWide(a), first) && ReadFileBytes(GbkToWide(b), second) && first == second;
}

// The summary's validators beside its held copy: two lines, "ETag=" and
// "LastModified=". Nothing (no conditional request) when unreadable.
TValidators ReadValidators(const std::string& path)
{
    TValidators validators;
    std::string bytes;
    if (!ReadFileBytes(GbkToWide(path), bytes) || bytes.size() > 4096) return validators;
    size_t from = 0;
    while (from < bytes.size()) {
        size_t end = bytes.find('\n', from);
        if (end == std::string::npos) end = bytes.size();
        std::string line = bytes.substr(from, end - from);
        from = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("ETag=", 0) == 0) validators.ETag = line.substr(5);
        else if (line.rfind("LastModified=", 0) == 0) validators.LastModified = line.substr(13);
    }
    return validators;
}

// A validator goes into one line here and into one request header.
std::string OneLine(const std::string& text)
{
    std::string line;
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x20) line += c;
    return line;
}

void WriteValidators(const std::string& path, const TValidators& validators)
{
    const std::string text = "ETag=" + OneLine(validators.ETag) + "\r\nLastModified=" +
                             OneLine(validators.LastModified) + "\r\n";
    const std::wstring wide = GbkToWide(path);
    ScopedFile file(::CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                  nullptr));
    DWORD written = 0;
    if (!file || !::WriteFile(file.Get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ||
        written != text.size()) {
        file.Reset();
        ::DeleteFileW(wide.c_str());
    }
}

// Fetches a document from url and reads it; accepted tells whether the
// reader took it (and the data-folder copy of name was replaced). The
// fetch's own result otherwise: Failed, or NotModified for a held copy.
TFetchResult FetchDocument(TDownLoadFiles& files, const std::string& url, const char* name, TReader reader,
                           const TFetchManners& manners, bool& accepted, bool* sameAsHeld = nullptr)
{
    accepted = false;
    const std::string temp = TempFileName("A000");
    if (temp.empty()) return TFetchResult::Failed;
    TFetchResult result = TFetchResult::Failed;
    NoThrow([&] {
        result = FetchFile(url, temp, manners);
        if (result != TFetchResult::Fetched) return false;
        accepted = (files.*reader)(temp);
        if (!accepted && sameAsHeld) *sameAsHeld = SameBytes(temp, ReceiveFile(name));
        // A document read but not kept must not count as applied: the next
        // start would read the older copy under the newer tokens and never
        // ask again. It is fetched anew by the next cycle.
        if (accepted && !ReplaceWithCopy(temp, ReceiveFile(name))) {
            Trace(std::string("Copy failed: ") + name);
            accepted = false;
            result = TFetchResult::Failed;
        }
        return true;
    });
    ::DeleteFileW(GbkToWide(temp).c_str());
    return result;
}

bool FetchDocument(TDownLoadFiles& files, const char* name, TReader reader, const std::string& token, bool& accepted)
{
    return FetchDocument(files, CatalogUrl(name) + VersionQuery(token), name, reader, TFetchManners{}, accepted) ==
           TFetchResult::Fetched;
}

} // namespace

std::string VersionQuery(const std::string& token)
{
    if (token.empty()) return {};
    static const char hex[] = "0123456789ABCDEF";
    std::string query = "?v=";
    for (const char c : token) {
        const unsigned char u = static_cast<unsigned char>(c);
        if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-' || u == '.' ||
            u == '_' || u == '~') {
            query += c;
        } else {
            query += '%';
            query += hex[u >> 4];
            query += hex[u & 15];
        }
    }
    return query;
}

bool FetchFileTotal(TDownLoadFiles& files)
{
    const std::string held = ReceiveFile(FileTotalName);
    const std::string heldValidators = ReceiveFile(FileTotalValidatorsName);
    TFetchManners manners;
    manners.Revalidate = true;
    TValidators served;
    manners.Served = &served;
    if (PathIsFile(held)) manners.Held = ReadValidators(heldValidators);
    // The validators always name the held copy: they are gone while it
    // may change, and come back for the bytes it holds afterwards.
    ::DeleteFileW(GbkToWide(heldValidators).c_str());
    bool accepted = false, same = false;
    const std::string processed = files.FileTotalXml;
    TFetchResult result = FetchDocument(files, CatalogUrl(FileTotalName), FileTotalName,
                                        &TDownLoadFiles::ReadFileTotal, manners, accepted, &same);
    if (result == TFetchResult::NotModified) {
        // Unchanged since the held copy: nothing to fetch, read or apply,
        // unless this run has not gone through that copy yet.
        WriteValidators(heldValidators, manners.Held);
        if (!files.FileTotalXml.empty()) return false;
        if (files.ReadFileTotal(held)) return true;
        ::DeleteFileW(GbkToWide(heldValidators).c_str());
        // A held copy that no longer reads: ask for the whole summary.
        manners.Held = {};
        result = FetchDocument(files, CatalogUrl(FileTotalName), FileTotalName, &TDownLoadFiles::ReadFileTotal,
                               manners, accepted, &same);
    }
    if (result == TFetchResult::Fetched && (accepted || same)) WriteValidators(heldValidators, served);
    // Read but not kept: not processed either, so the next check reads it.
    if (result == TFetchResult::Failed) files.FileTotalXml = processed;
    return result == TFetchResult::Fetched && accepted;
}

bool FetchCategories(TDownLoadFiles& files)
{
    bool accepted = false;
    return FetchDocument(files, CategoryName, &TDownLoadFiles::ReadCategories, files.CategoryTotal, accepted) &&
           accepted;
}

bool FetchFileList(TDownLoadFiles& files)
{
    bool accepted = false;
    return FetchDocument(files, FileListName, &TDownLoadFiles::ReadFileList, files.FileTotal, accepted) && accepted;
}

bool FetchLastVersions(TDownLoadFiles& files)
{
    bool accepted = false;
    return FetchDocument(files, LastVerName, &TDownLoadFiles::ReadLastVersions, files.LastVerTotal, accepted);
}
