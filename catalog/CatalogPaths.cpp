/*
 * Builds server addresses and local file paths for catalog documents, subject thumbnails and
 * wallpaper images. Each one joins the environment's base addresses or folders with fields of the
 * subject or image. It also tests whether a path is a file or a folder through its Windows
 * attributes. Picture and program addresses go through URLEscape. Local paths are converted from
 * GBK to UTF-16 only when the file system is asked. The overloads without a store use DownloadDir,
 * so both forms give the same path for the same folder.
 */
#include "catalog/CatalogPaths.h"

#include "core/MyFunc.h"
#include "core/NameCode.h"
#include "core/TextCodec.h"

#include <windows.h>

namespace {

// URLEscape of the finished address; the plain text should escaping give
// nothing.
std::string Escaped(const std::string& address)
{
    std::string escaped = URLEscape(address);
    // An empty result from URLEscape falls back to the unescaped address, so a non-empty address
    // never comes back empty.
    return escaped.empty() ? address : escaped;
}

DWORD Attributes(const std::string& path)
{
    // An empty path counts as missing without asking the file system, so both PathIsFile and
    // PathIsFolder are false for it.
    if (path.empty()) return INVALID_FILE_ATTRIBUTES;
    return ::GetFileAttributesW(GbkToWide(path).c_str());
}

} // namespace

std::string CatalogUrl(const std::string& name) { return FilesURL + "/" + name; }

std::string ProgramFileUrl(const std::string& encodedName)
{
    return Escaped(FilesURL + "/lastver/" + encodedName + ".xyz");
}

std::string SizeFolder(int size)
{
    // Any size outside 0..SizeCount-1, -1 for example, takes the 512 folder instead of indexing
    // past the size table.
    if (size < 0 || size >= SizeCount) return "512/";
    return SizeText(size) + "/";
}

std::string SubjectFileUrl(const TWallSubject& subject)
{
    return Escaped(strServerURL + subject.WebPath + "160/" + subject.FileName);
}

std::string ImageFileUrl(const TWallImage& image)
{
    return image.Subject ? ImageFileUrl(image, image.Subject->Size) : std::string();
}

std::string ImageFileUrl(const TWallImage& image, int size)
{
    const TWallSubject* subject = image.Subject;
    if (!subject) return {};
    return Escaped(strServerURL + subject->WebPath + SizeFolder(size) + image.FileName);
}

std::string ReceiveFile(const std::string& name) { return ReceiveDir + name; }

std::string SubjectFile(const TWallSubject& subject, const std::string& folder)
{
    return SubjectFile(DownloadDir, subject, folder);
}

std::string ImageFile(const TWallImage& image, const std::string& folder)
{
    return ImageFile(DownloadDir, image, folder);
}

std::string SubjectFile(const std::string& store, const TWallSubject& subject, const std::string& folder)
{
    // No store yet means no file, not a path relative to the current folder.
    if (store.empty()) return {};
    return store + folder + "\\subject" + subject.LocalPath + subject.FileName;
}

std::string ImageFile(const std::string& store, const TWallImage& image, const std::string& folder)
{
    if (store.empty() || !image.Subject) return {};
    return store + folder + "\\wallpaper" + image.Subject->LocalPath + image.FileName;
}

std::string SubjectFileNew(const TWallSubject& subject) { return SubjectFile(subject, NewFolder); }
std::string SubjectFileDownload(const TWallSubject& subject) { return SubjectFile(subject, DownloadFolder); }
std::string ImageFileNew(const TWallImage& image) { return ImageFile(image, NewFolder); }
std::string ImageFileDownload(const TWallImage& image) { return ImageFile(image, DownloadFolder); }

std::string ProgramFileContainer(const TWallLastVer& lastVer)
{
    return ReceiveDir + "update\\" + EncodeName(lastVer.FileName) + ".xyz";
}

// The form in which two names of one file compare equal: full path, one
// kind of separator, upper case. Folded as UTF-16 because a GBK trail byte
// may be an ASCII letter that a byte-wise fold would change.
std::wstring PathKey(const std::string& path)
{
    std::wstring wide = GbkToWide(path);
    // Called with a zero buffer, the function returns the length needed including the terminating
    // NUL. The second call returns the length without it, so n < size means the whole path fit. If
    // either call fails, the path is kept as given and only upper-cased.
    const DWORD size = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (size) {
        std::wstring full(size, L'\0');
        const DWORD n = ::GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
        if (n && n < size) {
            full.resize(n);
            wide.swap(full);
        }
    }
    if (!wide.empty()) ::CharUpperBuffW(wide.data(), static_cast<DWORD>(wide.size()));
    return wide;
}

bool PathIsFile(const std::string& path)
{
    const DWORD a = Attributes(path);
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool PathIsFolder(const std::string& path)
{
    const DWORD a = Attributes(path);
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}
