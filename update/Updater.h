// The updater's one run: find the changed program files, ask the user,
// close the main program, install, and start the main program again.
#pragma once

#include <string>
#include <string_view>

// Waits of the run, in milliseconds.
constexpr unsigned long ClosePollMs = 500;      // between looks for the main program's window
constexpr unsigned long ReleaseWaitMs = 2000;   // after it is gone, for it to let go of its files
constexpr unsigned long StartWaitMs = 30000;    // for the started program's application window

// Asks once whether to update; true for Yes.
bool AskToUpdate(const std::string& title);

// Closes the main program: WM_CLOSE to its top-level window of class
// "TApplication" with this title, again every ClosePollMs until no such
// window is left. Waits as long as it takes.
void CloseMainProgram(const std::string& title);

// Starts a command line with its window shown normally. A program counts
// as started once its application window (class "TApplication", this
// title) exists, or, when it ended well at once, when another instance it
// handed over to shows one. False when it could not be started, ended
// first, or showed no such window within StartWaitMs (a loader error box
// keeps a broken program alive without one); it is then ended.
bool StartProgram(const std::string& commandLine, const std::string& title);

// The whole run for the process's command line; the exit code.
//
// The first run (no mode word) undoes an install that did not finish,
// then: an update with program code that is not signed by this updater's
// publisher, or with a program file for another machine type, is refused
// whole, before the question; after the Yes the main program is closed
// and the new version installed all or nothing (update/Install.h), by this
// run where it can write the program folder, else by an elevated copy of
// itself ("/elevated" in front of the four arguments), asked for only now.
// A failed or refused install is told in a message box and the old
// program starts again. A new version that does not start is taken back
// (by another elevated copy, "/restore", where needed) and the old one
// started. Its exit code is always 0.
//
// "/elevated" and "/restore" install and restore in the folder this
// updater lies in, which their command line may only repeat (exit codes
// in update/Elevation.h). "/recover" only undoes an install that did not
// finish (0: nothing is left to undo, 1: it could not be undone).
int RunUpdate(std::wstring_view commandLine);
