// update.exe: started by the main program once a newer version's files have
// been downloaded; replaces the changed files and starts it again.
#include "update/Updater.h"

#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    // The whole line, program name included: the arguments are split by
    // the updater's own rule, not the C runtime's.
    return RunUpdate(::GetCommandLineW());
}
