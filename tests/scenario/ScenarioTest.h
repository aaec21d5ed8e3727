// What a user meets, end to end: the real tessaly.exe in this prefix, pointed
// at the test vendor server, which serves a catalog made by tessaly-tool.
// Nothing is mocked; the test looks at what the program leaves behind: files
// and their digests, its documents, its windows, the desktop wallpaper.
#pragma once

#include "catalog/CatalogPaths.h"
#include "catalog/WallDownloadFiles.h"
#include "core/Scoped.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TracedProcess.h"
#include "tests/support/VendorServer.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

class ScenarioTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // ---- The vendor's side ---------------------------------------------------

    // Sample albums in the albums folder.
    void MakeAlbums(int albums, int pictures);
    // A further album of copied sample pictures in the category named.
    void AddAlbum(const std::string& folder, const std::string& title, const std::string& category);
    // Publishes the albums (as the version of the program under test) and
    // hands the whole tree to the server.
    void Publish();
    // The published subject list, read as the program reads it: each
    // subject's Size is the best one for this screen.
    std::unique_ptr<TDownLoadFiles> PublishedList();
    // Tokens of the published summary, "category file lastver".
    std::string PublishedTokens();

    // ---- The program -------------------------------------------------------

    // Points the program's "ServerURL" at another root (and this process's
    // environment with it).
    static void PointProgramAt(const std::string& url);
    // Removes the program's whole local state, as on a fresh machine.
    static void ForgetLocalState();

    static std::wstring ProgramPath();
    // Starts tessaly.exe and waits for its bar.
    void StartProgram();
    // The orderly end, as from the tray menu's exit: WM_CLOSE to the
    // application window; waits for the process to end with 0.
    void ExitProgram();
    // Closes a running instance the test did not start itself (a restart
    // by the updater) and waits for its end.
    static void CloseUntracedProgram();
    // The program's documents in the data folder, read back.
    std::unique_ptr<TDownLoadFiles> LocalState();
    // Tokens of the kept summary, "category file lastver"; "<none>" without one.
    std::string KeptTokens();

    // ---- Observations ---------------------------------------------------------

    static bool HasDigest(const std::string& path, const std::string& digest);
    // Every preview of the list in "new" with its digest.
    static bool PreviewsArrived(const TDownLoadFiles& list);
    // Every picture of the subject in the size given, with its digest, at
    // the paths the folder's path builder gives.
    static bool PicturesArrived(const TWallSubject& subject, int size,
                                std::string (*imageFile)(const TWallImage&));
    // The desktop wallpaper as the system reports it; empty for none.
    static std::string DesktopWallpaper();
    static void ClearDesktopWallpaper();
    // True when the two picture files hold the same pixels; size of the first.
    static bool SamePicture(const std::string& a, const std::string& b, SIZE* sizeOfA = nullptr);
    // The main window, visible; nullptr when there is none.
    static HWND MainWindow();
    // Saves the screen as a PNG among the test artifacts.
    static void Screenshot(const std::string& name);
    // Waits, bounded, pumping.
    static bool Eventually(const std::function<bool()>& condition, int seconds = 60);

    ComApartment com;
    TempDir root;
    std::unique_ptr<VendorServer> server;
    std::string albums, tree, version;
    std::unique_ptr<TracedProcess> program;
    bool serverUp = false;
};
