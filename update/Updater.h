// The updater's one run: find the changed program files, ask the user,
// close the main program, install, and start the main program again.
#pragma once

#include <string>
#include <string_view>

// Waits of the run, in milliseconds.
constexpr unsigned long ClosePollMs = 500;      // between looks for the main program's window
constexpr unsigned long ReleaseWaitMs = 2000;   // after it is gone, for it to let go of its files
constexpr unsigned long RestartCheckMs = 3000;  // the restarted program must live this long, or end well

// Asks once whether to update; true for Yes.
bool AskToUpdate(const std::string& title);

// Closes the main program: WM_CLOSE to its top-level window of class
// "TApplication" with this title, again every ClosePollMs until no such
// window is left. Waits as long as it takes.
void CloseMainProgram(const std::string& title);

// Starts a command line with its window shown normally. False when it
// could not be started, or when it ended within RestartCheckMs with a
// failure (a broken program file): the update is then taken back.
bool StartProgram(const std::string& commandLine);

// The whole run for the process's command line; the exit code (always 0:
// nothing to install, a refused update, a No and a finished update end
// alike). An update with program code that is not signed by this
// updater's publisher is refused whole, before the question: nothing is
// replaced. When the program does not start again after installing, the
// previous files are put back and it is started once more.
//
// When the program folder cannot be written (a standard user, or UAC),
// the run asks, after the Yes and only then, for an elevated copy of
// itself ("/elevated" in front of the four arguments) that installs all or
// nothing and exits; a refused or failed elevation is told in a message
// box and the old program starts again. A new version that then does not
// start is taken back by another elevated copy ("/restore"). The elevated
// copies' exit code: 0 done, 1 nothing changed.
int RunUpdate(std::wstring_view commandLine);
