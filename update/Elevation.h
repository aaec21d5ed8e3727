// Installing into a program folder this user cannot write: a second copy
// of the updater, started with administrator rights, does the writing.
// The first copy keeps the question, the closing and the restart, so the
// main program never runs with administrator rights.
#pragma once

#include "update/Arguments.h"
#include "update/Install.h"
#include "update/InstallList.h"

#include <string>

// Exit codes of an elevated copy.
inline constexpr unsigned long ElevatedDone = 0;
inline constexpr unsigned long ElevatedFailed = 1;   // nothing changed
inline constexpr unsigned long ElevatedInUse = 2;    // nothing changed: a program file is in use
inline constexpr unsigned long ElevatedRefused = 3;  // nothing changed: a file failed its checks

// True when the program folder (its work folder is made there) and every
// target can be written: an existing file opened for writing (a file in
// use counts as writable: that is no question of rights), a missing one
// created in its nearest existing folder.
//
// The environment variable TESSALY_UPDATE_AS_STANDARD_USER=1 makes the
// answer false, as for a standard user under UAC: Wine knows no access
// rights, and its "runas" starts the elevated copy as any other start, so
// the tests run the elevated path to its end through it. It only ever
// leads to one more question by the system, never to fewer checks.
bool ProgramFolderWritable(const std::string& programFolder, const TInstallList& list);

// Starts this updater again with administrator rights ("runas") in the
// given mode with the same four arguments, and waits for it: Installed
// for its exit code 0 (done), Declined when the user said no to the
// system's question, else what its exit code says.
TInstallResult RunElevated(const wchar_t* mode, const TUpdateArgs& args);
