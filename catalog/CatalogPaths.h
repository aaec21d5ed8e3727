// Where everything of the catalog and the picture store lives: the server
// addresses and the local paths, built by plain concatenation from the base
// addresses and folders of the environment (strServerURL, FilesURL,
// ReceiveDir, DownloadDir). No separator is ever added between the parts;
// LocalPath and WebPath of a subject carry their own.
#pragma once

#include "core/WallClass.h"
#include "core/comm.h"

#include <string>

// Names of the documents in the data folder (and, for the first four, on
// the server below FilesURL).
inline constexpr const char* FileTotalName = "filetotal.xmz";
inline constexpr const char* CategoryName = "category.xmz";
inline constexpr const char* FileListName = "file.xmz";
inline constexpr const char* LastVerName = "lastver.xmz";
inline constexpr const char* FileTotalOldName = "filetotalold.xmz";
// The validators (ETag, Last-Modified) the server gave the held summary.
inline constexpr const char* FileTotalValidatorsName = "filetotal.ini";
inline constexpr const char* SetupFileName = "setupfile.xmz";
inline constexpr const char* DownloadFileName = "downloadfile.xmz";
inline constexpr const char* FileIndexName = "fileindex.ini";
// The shuffled order of the rotation, in two files that take turns (see
// catalog/FileIndex.cpp).
inline constexpr const char* ShuffleOrderNames[2] = {"fileorder0.txt", "fileorder1.txt"};

// The two picture folders below the download folder: "new" for the latest
// subjects, "download" for the downloaded ones.
inline constexpr const char* NewFolder = "new";
inline constexpr const char* DownloadFolder = "download";

// ---- Server addresses ---------------------------------------------------

// FilesURL, "/", name: a catalog document. Not escaped.
std::string CatalogUrl(const std::string& name);
// FilesURL, "/lastver/", the encoded name as listed, ".xyz"; escaped.
std::string ProgramFileUrl(const std::string& encodedName);
// strServerURL, WebPath, "160/", FileName; escaped.
std::string SubjectFileUrl(const TWallSubject& subject);
// strServerURL, WebPath, the size folder of the subject's Size, FileName of
// the image; escaped. Empty for an image without its subject.
std::string ImageFileUrl(const TWallImage& image);
// The same in another size of the table (for another monitor).
std::string ImageFileUrl(const TWallImage& image, int size);
// SizeText(size) and "/" for a size of the table, "512/" for any other.
std::string SizeFolder(int size);

// ---- Local paths ----------------------------------------------------------

// ReceiveDir followed by name.
std::string ReceiveFile(const std::string& name);
// DownloadDir, folder ("new" or "download"), "\subject", LocalPath, FileName.
std::string SubjectFile(const TWallSubject& subject, const std::string& folder);
// DownloadDir, folder, "\wallpaper", LocalPath of the subject, FileName of
// the image. Empty for an image without its subject.
std::string ImageFile(const TWallImage& image, const std::string& folder);
// The same below another picture store (the windows pass the folder
// their model was handed); empty when store is empty.
std::string SubjectFile(const std::string& store, const TWallSubject& subject, const std::string& folder);
std::string ImageFile(const std::string& store, const TWallImage& image, const std::string& folder);
// The form in which two names of one file compare equal: full path, one
// kind of separator, upper case.
std::wstring PathKey(const std::string& path);

std::string SubjectFileNew(const TWallSubject& subject);
std::string SubjectFileDownload(const TWallSubject& subject);
std::string ImageFileNew(const TWallImage& image);
std::string ImageFileDownload(const TWallImage& image);
// ReceiveDir, "update\", EncodeName(FileName), ".xyz".
std::string ProgramFileContainer(const TWallLastVer& lastVer);

// The hand-off file of download guides below a download folder. Defined
// here so the shell's second instance can use it without the catalog
// library.
inline std::string HandOffFile(const std::string& downloadDir)
{
    return downloadDir + "download\\wdownload.tmp";
}
// The same below the current download folder.
inline std::string HandOffFile() { return HandOffFile(DownloadDir); }

// True when a file (not a folder) / a folder exists at the path.
bool PathIsFile(const std::string& path);
bool PathIsFolder(const std::string& path);
