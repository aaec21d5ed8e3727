// What the dialog tests share: the windows' model and command list of a
// run, a scratch data folder, a recorder of the music commands, picture
// files, and driving controls the way a user would.
#pragma once

#include "core/MainSetupFiles.h"
#include "core/TextCodec.h"
#include "core/comm.h"
#include "ui/Kit.h"
#include "dialogs/Music.h"
#include "download/DownloadThread.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TracedProcess.h"

#include <gtest/gtest.h>

#include <commctrl.h>
#include <memory>
#include <string>
#include <vector>

namespace dialogtest {

// The common controls of the program's manifest (version 6) when the
// program is built beside the tests, for windows that look like the
// program's.
void UseProgramControls();

// Lets queued messages be handled for a moment.
void Pump(int milliseconds = 30);

// Clicks a button as a user would.
inline void Click(HWND button)
{
    ::SendMessageW(button, BM_CLICK, 0, 0);
}

// A 24-bit BMP file: a diagonal gradient of the two colours.
std::string BmpBytes(int width, int height, COLORREF from, COLORREF to);
// Writes a picture file; false when it could not be written.
bool WritePicture(const std::string& path, int width, int height, COLORREF from = RGB(20, 60, 160),
                  COLORREF to = RGB(240, 200, 40));

// The model, command list and data folder of one test; the music commands
// are recorded instead of sent.
class DialogFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The commands left for the worker, oldest first.
    std::vector<std::string> Commands() const;

    TempDir temp_;
    std::vector<std::string> music_;   // music commands, in order
    std::string savedReceive_, savedDownload_, savedProgram_;
};

} // namespace dialogtest

namespace dialogtest {

// For looking, never for asserting: when TESSALY_SHOTS names a folder, the
// window's part of the screen is saved there as <name>.png. With pump set
// the window's queued messages are handled first.
void SaveShot(HWND wnd, const std::string& name, bool pump = true);

} // namespace dialogtest
