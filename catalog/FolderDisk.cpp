/*
 * Answers the folder library's questions of the Windows file system by turning each GBK path into
 * UTF-16 and calling the Win32 API directly, with nothing cached between calls. Disk kind comes
 * from the path's form or the drive type, and whether folder times can be relied on comes from the
 * volume's file system name. A listing comes from a find loop that passes over dot entries, names
 * that do not survive a round trip to GBK, linked folders and system files. One shared instance is
 * made on first use, and every method is virtual so a test disk can override it.
 */
#include "catalog/FolderDisk.h"

#include "core/Scoped.h"
#include "core/TextCodec.h"

namespace {

// Adds a backslash unless the folder is empty or already ends in a separator: "D:\pics" and "*"
// give "D:\pics\*", while "C:\" gives "C:\*".
std::wstring JoinWide(const std::wstring& folder, const wchar_t* name)
{
    if (folder.empty() || folder.back() == L'\\' || folder.back() == L'/') return folder + name;
    return folder + L'\\' + name;
}

bool IsDots(const wchar_t* name)
{
    return name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'));
}

// The name in GBK when it comes back unchanged, else nothing.
bool GbkName(const wchar_t* name, std::string& gbk)
{
    // A name that fails to convert, or whose characters GBK cannot hold, is passed over by the
    // caller, since its GBK form would not name the same file again.
    gbk = WideToGbk(name);
    return !gbk.empty() && GbkToWide(gbk) == name;
}

// The root of the volume the folder is on ("C:\", "\\server\share\").
std::wstring VolumeOf(const std::wstring& folder)
{
    wchar_t volume[MAX_PATH] = L"";
    if (::GetVolumePathNameW(folder.c_str(), volume, MAX_PATH)) return volume;
    return {};
}

} // namespace

TDiskKind TFolderDisk::KindOf(const std::string& folder)
{
    // A path that starts with two separators, of either slash, is a share and is network without
    // asking the system; a path with no drive letter counts as fixed.
    const std::wstring path = GbkToWide(folder);
    if (path.size() >= 2 && (path[0] == L'\\' || path[0] == L'/') && (path[1] == L'\\' || path[1] == L'/'))
        return TDiskKind::Network;
    if (path.size() < 2 || path[1] != L':') return TDiskKind::Fixed;
    const std::wstring drive = path.substr(0, 2) + L"\\";
    switch (::GetDriveTypeW(drive.c_str())) {
    case DRIVE_REMOTE: return TDiskKind::Network;
    case DRIVE_REMOVABLE:
    case DRIVE_CDROM: return TDiskKind::Removable;
    default: return TDiskKind::Fixed;
    }
}

bool TFolderDisk::KeepsFolderTimes(const std::string& folder)
{
    // If the volume or its file system name cannot be had, the answer is true, so the folder's
    // time is relied on; only "FAT", "FAT32" and "exFAT", matched exactly, give false.
    const std::wstring volume = VolumeOf(GbkToWide(folder));
    wchar_t system[32] = L"";
    if (volume.empty() ||
        !::GetVolumeInformationW(volume.c_str(), nullptr, 0, nullptr, nullptr, nullptr, system, 32))
        return true;
    const std::wstring name = system;
    return name != L"FAT" && name != L"FAT32" && name != L"exFAT";
}

bool TFolderDisk::Exists(const std::string& folder)
{
    const DWORD attributes = ::GetFileAttributesW(GbkToWide(folder).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool TFolderDisk::FolderTime(const std::string& folder, unsigned long long& time)
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(GbkToWide(folder).c_str(), GetFileExInfoStandard, &data) ||
        !(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return false;
    // Joins the FILETIME halves into one 64-bit count, the form TIndexedFolder keeps.
    time = static_cast<unsigned long long>(data.ftLastWriteTime.dwHighDateTime) << 32 | data.ftLastWriteTime.dwLowDateTime;
    return true;
}

TListResult TFolderDisk::List(const std::string& folder, TFolderListing& listing)
{
    listing = TFolderListing{};
    const std::wstring dir = GbkToWide(folder);
    // The time first: a change made during the listing then shows at the
    // next look.
    if (!FolderTime(folder, listing.Time)) {
        const DWORD error = ::GetLastError();
        // Only the not-found errors mean the folder is gone; any other error, such as access
        // denied or an unreachable share, gives Failed, so the folder is not taken as removed.
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? TListResult::Missing
                                                                              : TListResult::Failed;
    }
    WIN32_FIND_DATAW fd;
    const std::wstring pattern = JoinWide(dir, L"*");
    // Without short names and in large batches (Windows 7 and later).
    ScopedFind find(::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &fd, FindExSearchNameMatch, nullptr,
                                       FIND_FIRST_EX_LARGE_FETCH));
    // If the system rejects the basic-info or large-fetch options, the plain find is tried with
    // the same pattern.
    if (!find && ::GetLastError() == ERROR_INVALID_PARAMETER)
        find.Reset(::FindFirstFileW(pattern.c_str(), &fd));
    if (!find) {
        const DWORD error = ::GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? TListResult::Missing
                                                                              : TListResult::Failed;
    }
    std::string name;
    do {
        if (IsDots(fd.cFileName) || !GbkName(fd.cFileName, name)) continue;
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            // A junction or link may lead back up the tree.
            if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) listing.Folders.push_back(name);
        } else if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_SYSTEM)) {
            listing.Files.push_back(name);
        }
    } while (::FindNextFileW(find.Get(), &fd));
    // The loop stops at any FindNextFileW failure, and only ERROR_NO_MORE_FILES means every entry
    // was seen; an error partway, as on a share that drops, gives Failed rather than a partial
    // listing that looks complete.
    return ::GetLastError() == ERROR_NO_MORE_FILES ? TListResult::Listed : TListResult::Failed;
}

HANDLE TFolderDisk::OpenWatch(const std::string& folder)
{
    // Backup semantics let CreateFileW open a folder at all; the overlapped flag lets reads of
    // changes on the handle run asynchronously.
    return ::CreateFileW(GbkToWide(folder).c_str(), FILE_LIST_DIRECTORY,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
}

std::shared_ptr<TFolderDisk> SystemFolderDisk()
{
    static const std::shared_ptr<TFolderDisk> disk = std::make_shared<TFolderDisk>();
    return disk;
}

bool SubtreeWatchSeesExistingFolders()
{
    // False only when ntdll exports wine_get_version; if ntdll cannot be found the answer is true.
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return !(ntdll && ::GetProcAddress(ntdll, "wine_get_version"));
}
