// Which downloaded program files differ from the installed ones.
//
// Each container in the source folder is named after its plain file name,
// encoded (EncodeName) and followed by ".xyz". It is unpacked into the
// updater's temporary folder and compared by digest with the installed file
// of the same name; what differs is offered for installation.
#pragma once

#include <string>
#include <vector>

// One changed program file. The install list and the target list run side
// by side; they are kept together here.
struct TInstallItem {
    std::string Name;           // the plain name, relative to the program folder
    std::string Unpacked;       // the new file, unpacked
    std::string Target;         // the installed file it replaces
    std::string Previous;       // where the installed file is kept while the update can be taken back
    bool HadPrevious = false;   // set on installing: a file was there and was kept
};
using TInstallList = std::vector<TInstallItem>;

// The system temporary folder followed by "\~wall~\": the files the first
// run unpacks to look at before it asks. They are left there after a run.
std::string UnpackFolder();

// True when a decoded name may be installed: a relative path of plain names
// that stays inside the folder it is appended to. Containers come from the
// server, so a name with a drive, a leading separator, "." or "..", a
// stream (":"), a device name (CON, NUL, COM1, ...), a wildcard or control
// character, a trailing dot or blank, or bytes that are not valid GBK is
// refused, and so is a name inside the updater's own work folder.
bool IsInstallableName(const std::string& plain);

// The plain name of a container found under the source folder: the path
// after the folder, without ".xyz", decoded. Empty when the file is not
// considered: its name does not end in ".xyz" exactly (case matters), it
// lies in a subfolder (names are only defined for files directly in the
// source folder), or the decoded name is not installable.
std::string PlainNameOf(const std::string& sourceFolder, const std::string& containerPath);

// Unpacks every container of the source folder into unpackFolder and lists
// the files that differ from those under targetFolder (the folder followed
// directly by the plain name), in listing order; Previous is the place in
// the target's work folder (core/UpdateJournal.h) where the installed file
// is kept. An unpacked file equal to the installed one is deleted again. A
// container that does not unpack leaves no file, so its entry is listed
// only when the installed file is not empty, and the entry then fails the
// checks that every file passes before it is installed.
TInstallList BuildInstallList(const std::string& sourceFolder, const std::string& targetFolder,
                              const std::string& unpackFolder = UnpackFolder());
