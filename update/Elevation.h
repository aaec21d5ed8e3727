// Installing into a program folder this user cannot write: a second copy
// of the updater, started with administrator rights, does the writing.
// The first copy keeps the question, the closing and the restart, so the
// main program never runs with administrator rights.
#pragma once

#include "update/Arguments.h"
#include "update/InstallList.h"

#include <string>

// Exit codes of an elevated copy.
inline constexpr unsigned long ElevatedDone = 0;
inline constexpr unsigned long ElevatedFailed = 1;   // nothing changed

// True when every target can be written: an existing file opened for
// writing (a file in use counts as writable: that is no question of
// rights), a missing one created in its nearest existing folder.
bool TargetsWritable(const TInstallList& list);

enum class TElevation { Done, Failed, Refused };

// Starts this updater again with administrator rights ("runas") in the
// given mode with the same four arguments, and waits for it. Refused when
// the user said no to the system's question.
TElevation RunElevated(const wchar_t* mode, const TUpdateArgs& args);

// What an elevated install did, kept for an elevated restore (which cannot
// learn it from the files any more): previous-folder\installed.txt.
bool SaveInstallRecord(const TInstallList& list);
TInstallList LoadInstallRecord();
