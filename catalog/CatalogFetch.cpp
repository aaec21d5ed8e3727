#include "catalog/CatalogFetch.h"

#include "catalog/CatalogPaths.h"
#include "catalog/NoThrow.h"
#include "catalog/WallDownloadFiles.h"
#include "core/MyFunc.h"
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

// Fetches name from the server and reads it; accepted tells whether the
// reader took it (and the data-folder copy was replaced). False when the
// fetch failed.
bool FetchDocument(TDownLoadFiles& files, const char* name, TReader reader, bool& accepted)
{
    accepted = false;
    const std::string temp = TempFileName("A000");
    if (temp.empty()) return false;
    const bool fetched = NoThrow([&] {
        if (!FetchFile(CatalogUrl(name), temp)) return false;
        accepted = (files.*reader)(temp);
        if (accepted && !ReplaceWithCopy(temp, ReceiveFile(name))) Trace(std::string("Copy failed: ") + name);
        return true;
    });
    ::DeleteFileW(GbkToWide(temp).c_str());
    return fetched;
}

} // namespace

bool FetchFileTotal(TDownLoadFiles& files)
{
    bool accepted = false;
    return FetchDocument(files, FileTotalName, &TDownLoadFiles::ReadFileTotal, accepted) && accepted;
}

bool FetchCategories(TDownLoadFiles& files)
{
    bool accepted = false;
    return FetchDocument(files, CategoryName, &TDownLoadFiles::ReadCategories, accepted) && accepted;
}

bool FetchFileList(TDownLoadFiles& files)
{
    bool accepted = false;
    return FetchDocument(files, FileListName, &TDownLoadFiles::ReadFileList, accepted) && accepted;
}

bool FetchLastVersions(TDownLoadFiles& files)
{
    bool accepted = false;
    return FetchDocument(files, LastVerName, &TDownLoadFiles::ReadLastVersions, accepted);
}
