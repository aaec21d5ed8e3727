// Installing a new version into a program folder as one step, and taking it
// back.
//
// Both the updater that runs with the user's rights and its elevated copy
// install the same way, in the program folder's work folder
// (core/UpdateJournal.h), which only those who may write the program folder
// can change:
//  1. every container is unpacked into new\ and compared with the installed
//     file; the files that differ are checked there (Authentic), so what is
//     installed is exactly what was checked, whatever the user's side
//     changes in its own folders meanwhile;
//  2. every file to be replaced is copied to old\ and the record of the
//     whole install (what was there, what is new) is written, each flushed
//     to the disk, before the first file is replaced;
//  3. each new file is moved over its target: libraries and data first,
//     the programs last, the main program after the updater. A running
//     updater cannot be overwritten but can be renamed: its own file is
//     moved to aside\ first.
// Any failure puts back what was replaced and removes what was added, so
// either the whole new version is in place or the old one; a crash leaves
// the record, and the next start takes the install back.
#pragma once

#include "update/InstallList.h"

#include <string>

// Whether an unpacked file may be installed: it is no program code, or it
// carries the signature of the publisher who signed this updater; and a
// program file is made for the machine type of this updater. An unsigned
// updater therefore installs no program code at all.
bool Authentic(const TInstallItem& item);
// Authentic for every item; an update with one file that fails is refused
// whole (a new program beside an old library is no version at all).
bool AllAuthentic(const TInstallList& list);

enum class TInstallResult {
    Installed,   // every changed file is in place; the record says so
    Nothing,     // every file is already current
    Refused,     // a file failed its checks (or did not unpack): nothing changed
    InUse,       // a file to replace is in use: nothing changed
    Failed,      // the folder could not be written (no rights, a full disk): nothing changed
    Declined,    // the user said no to the system's question for administrator rights
};

// The whole install of the containers in sourceFolder into programFolder
// (with its trailing separator).
TInstallResult InstallVersion(const std::string& sourceFolder, const std::string& programFolder);

// Which record a restore acts on.
enum class TRestoreScope {
    Unfinished,   // only an install that did not finish (a crash)
    Recent,       // that, or one finished within RestoreWindowMinutes
};
// A finished install is taken back only this soon after it: the check that
// the new version starts takes a fraction of it. Later a restore could only
// bring an older version back.
constexpr unsigned RestoreWindowMinutes = 10;

enum class TRestoreResult {
    Restored,   // the record's install was taken back; the record is gone
    Nothing,    // no record in the scope
    Failed,     // a file could not be put back; the record stays for another try
};

// Takes back the install the program folder's record describes: each
// replaced file from its kept copy, whose digest must be the recorded one,
// and each added file when it is still the one installed. A file another
// program holds is moved aside when it is running code (the restored file
// then counts from its next start).
TRestoreResult RestoreVersion(const std::string& programFolder, TRestoreScope scope);

// Removes what earlier runs left in the work folder: programs moved aside
// (a running one stays until a later run) and, unless the record says an
// install did not finish, the record and the kept and new files.
void RemoveLeftovers(const std::string& programFolder);
