// The record of an update being installed into a program folder. It lies in
// the updater's work folder inside that program folder, so only those who
// may write the program folder can change it (administrators, for a folder
// under Program Files), and the updater never takes its record from a
// folder the user can write. With it a crash half-way is undone at the next
// start of the main program or the updater, and a new version that does not
// start is taken back.
//
// The work folder holds, besides the record, "new\" (the files to install,
// unpacked and checked there), "old\" (the files they replace) and "aside\"
// (running programs moved out of the way).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The work folder's name, the first component of its paths under the
// program folder.
inline constexpr const char* UpdateWorkName = "~update";

// programFolder (with its trailing separator) followed by the work folder
// and its separator.
std::string UpdateWorkFolder(const std::string& programFolder);

struct TJournalFile {
    std::string Name;          // the plain name under the program folder
    bool HadPrevious = false;  // a file was there and lies in old\ under Name
    std::string OldDigest;     // its digest as 32 hex digits, empty when none
    std::string NewDigest;     // the digest of the file put in its place
};

enum class TJournalState {
    Installing,   // written before the first file is replaced: undo at the next start
    Installed,    // every file is in place: kept to take back a version that does not start
};

struct TUpdateJournal {
    TJournalState State = TJournalState::Installing;
    uint64_t Written = 0;      // when the state was written (FILETIME, UTC)
    std::vector<TJournalFile> Files;
};

// Writes the record as one step (written beside it, flushed, moved into
// place); Written is set to now. False, with the earlier record as it was,
// on failure.
bool SaveJournal(const std::string& programFolder, TUpdateJournal& journal);
// The record; nothing when there is none or it does not read completely.
std::optional<TUpdateJournal> LoadJournal(const std::string& programFolder);
// True when there is no record afterwards.
bool RemoveJournal(const std::string& programFolder);
// True when the record says an install was begun and not finished.
bool InstallUnfinished(const std::string& programFolder);
