/*
 * Fixture helpers that drive the real program end to end. SetUp skips the test without a vendor
 * server; otherwise it writes the server address into the program's registry setting, recomputes
 * this process's paths with InitEnvironment, and wipes the data folder and the wallpaper, which
 * TearDown does again after closing any instance. The vendor helpers build sample albums with the
 * tool, publish them into the tree and upload every file to the server. Program helpers start and
 * close tessaly.exe through TracedProcess and WM_CLOSE. Observation helpers compare file digests
 * and decoded pixels and read the stored wallpaper setting.
 */
#include "tests/scenario/ScenarioTest.h"

#include "core/GdiplusSession.h"
#include "core/MyFunc.h"
#include "core/TextCodec.h"
#include "core/comm.h"
#include "core/md5.h"
#include "shell/Desktop.h"
#include "tests/support/RunTool.h"

#include <gdiplus.h>

#include <algorithm>

namespace {

const wchar_t* const SettingsKeyPath = L"Software\\Korvane\\Tessaly";

// The program's data folder: <common app data>\Tessaly\ (the parent of
// ReceiveDir), where utils.dll also keeps the wallpaper bitmap.
std::string DataRoot()
{
    // ReceiveDir must end in a backslash: "X\\Tessaly\\Receive\\" loses that backslash, then is
    // cut after the one before, giving "X\\Tessaly\\".
    std::string receive = ReceiveDir;
    receive.pop_back();
    return receive.substr(0, receive.rfind('\\') + 1);
}

void SetServerUrl(const std::string& url)
{
    ScopedRegKey key;
    // An ASSERT here returns only from this helper, so callers check HasFatalFailure afterwards.
    ASSERT_EQ(::RegCreateKeyExW(HKEY_LOCAL_MACHINE, SettingsKeyPath, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                                key.Put(), nullptr),
              ERROR_SUCCESS);
    const std::wstring value = GbkToWide(url);
    // The byte count includes the terminating null: a 13-character URL takes 28 bytes.
    ASSERT_EQ(::RegSetValueExW(key.Get(), L"ServerURL", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                               static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
}

void RemoveServerUrl()
{
    ScopedRegKey key;
    // Opens without creating, so a key that is missing is quietly left alone.
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, SettingsKeyPath, 0, KEY_SET_VALUE, key.Put()) == ERROR_SUCCESS)
        ::RegDeleteValueW(key.Get(), L"ServerURL");
}

// The program's whole local state goes, so every scenario starts as on a
// fresh machine and leaves none behind for the other test programs.
void CleanDataFolder()
{
    const std::string data = DataRoot();
    RemoveFolder(ReceiveDir);
    RemoveFolder(DownloadDir);
    ::DeleteFileW(GbkToWide(data + "wallpaper.bmp").c_str());
}

// The pixels of a picture file as 32-bit rows; false when it cannot be read.
bool ReadPixels(const std::string& path, std::vector<UINT32>& pixels, SIZE& size)
{
    // GDI+ must be started before any Bitmap is built.
    if (!EnsureGdiplus()) return false;
    Gdiplus::Bitmap picture(GbkToWide(path).c_str());
    if (picture.GetLastStatus() != Gdiplus::Ok) return false;
    size = {static_cast<LONG>(picture.GetWidth()), static_cast<LONG>(picture.GetHeight())};
    Gdiplus::Rect rect(0, 0, size.cx, size.cy);
    Gdiplus::BitmapData data{};
    // LockBits converts to 32 bits per pixel whatever the file's own format is, so two files in
    // different formats can still compare equal.
    if (picture.LockBits(&rect, Gdiplus::ImageLockModeRead, PixelFormat32bppRGB, &data) != Gdiplus::Ok) return false;
    pixels.assign(static_cast<size_t>(size.cx) * size.cy, 0);
    for (LONG y = 0; y < size.cy; ++y) {
        // Rows are found through Stride rather than the width, because a row may be padded.
        const auto* row = reinterpret_cast<const UINT32*>(static_cast<const BYTE*>(data.Scan0) + y * data.Stride);
        // The unused high byte may hold anything.
        for (LONG x = 0; x < size.cx; ++x) pixels[static_cast<size_t>(y) * size.cx + x] = row[x] & 0xFFFFFF;
    }
    picture.UnlockBits(&data);
    return true;
}

std::string ArtifactFolder() { return BinDir() + "..\\artifacts\\scenario\\"; }

} // namespace

void ScenarioTest::SetUp()
{
    ASSERT_TRUE(com.Ok());
    // serverUp stays false on a skip, so TearDown undoes nothing.
    if (!VendorServer::Available()) GTEST_SKIP() << "no test vendor server (TESSALY_VENDOR_URL)";
    serverUp = true;
    server = std::make_unique<VendorServer>();
    ASSERT_EQ(FindRunningNavigator(), nullptr) << "an instance is already running";

    std::string url = server->Url("");
    // The URL without its trailing slash, which is the form strServerURL is checked against below.
    url.pop_back();
    SetServerUrl(url);
    ASSERT_FALSE(HasFatalFailure());
    // The same paths and addresses as the program computes at its start.
    InitEnvironment();
    ASSERT_EQ(strServerURL, url);
    CleanDataFolder();
    ClearDesktopWallpaper();

    albums = root.Path() + "albums";
    tree = root.Path() + "server";
    // Read from the built program, so Publish stamps the catalog with the version under test.
    version = ProgramVersion(BinDir() + "tessaly.exe");
    ASSERT_FALSE(version.empty());
}

void ScenarioTest::TearDown()
{
    // Nothing was set up when SetUp skipped.
    if (!serverUp) return;
    if (program && program->Running()) {
        if (const HWND app = ::FindWindowW(L"TApplication", L"Tessaly")) ::PostMessageW(app, WM_CLOSE, 0, 0);
        // Killed when the end after WM_CLOSE does not report 0.
        if (program->WaitExit() != 0) program->Kill();
    }
    program.reset();
    // An instance started by the updater is not the one program tracks.
    CloseUntracedProgram();
    RemoveServerUrl();
    ClearDesktopWallpaper();
    CleanDataFolder();
}

// ---- The vendor's side -----------------------------------------------------------

void ScenarioTest::MakeAlbums(int count, int pictures)
{
    ASSERT_EQ(RunTool({"sample", albums, "--albums", std::to_string(count), "--pictures", std::to_string(pictures)}),
              0);
}

void ScenarioTest::AddAlbum(const std::string& folder, const std::string& title, const std::string& category)
{
    const std::string added = albums + "\\" + folder;
    ASSERT_TRUE(EnsureFolder(added));
    // Pictures of two different sample albums, so the two differ.
    for (const char* source : {"\\album01\\01.jpg", "\\album02\\02.jpg"}) {
        std::string picture;
        ASSERT_TRUE(ReadWholeFile(albums + source, picture)) << source;
        const std::string name = source == std::string("\\album01\\01.jpg") ? "\\01.jpg" : "\\02.jpg";
        ASSERT_TRUE(WriteWholeFile(added + name, picture));
    }
    ASSERT_TRUE(WriteWholeFile(added + "\\album.ini",
                               "[Album]\r\nTitle=" + title + "\r\nCategory=" + category + "\r\n"));
}

void ScenarioTest::Publish()
{
    ASSERT_EQ(RunTool({"publish", albums, tree, "--version", version}), 0);
    TextList list;
    ListFiles(tree, list, true);
    // The summary last, as a real publish does, so the program never sees a
    // new token before the list it names.
    std::stable_partition(list.begin(), list.end(),
                          [](const std::string& f) { return f.find(FileTotalName) == std::string::npos; });
    for (const std::string& file : list) {
        // A path relative to the tree with forward slashes: "<tree>\\wallfiles\\a" becomes
        // "wallfiles/a".
        std::string name = file.substr(tree.size() + 1);
        std::replace(name.begin(), name.end(), '\\', '/');
        std::string bytes;
        ASSERT_TRUE(ReadWholeFile(file, bytes)) << file;
        ASSERT_TRUE(server->Put(name, bytes)) << name;
    }
}

std::unique_ptr<TDownLoadFiles> ScenarioTest::PublishedList()
{
    auto list = std::make_unique<TDownLoadFiles>();
    // EXPECT rather than ASSERT, so the list is returned even when a read fails.
    EXPECT_TRUE(list->ReadCategories(tree + "\\wallfiles\\" + CategoryName));
    EXPECT_TRUE(list->ReadFileList(tree + "\\wallfiles\\" + FileListName));
    return list;
}

std::string ScenarioTest::PublishedTokens()
{
    TDownLoadFiles reader;
    // Never equal to KeptTokens' "<none>": a summary that does not read
    // is no catalog the program could have applied.
    if (!reader.ReadFileTotal(tree + "\\wallfiles\\" + FileTotalName)) return "<not published>";
    return reader.CategoryTotal + " " + reader.FileTotal + " " + reader.LastVerTotal;
}

// ---- The program -------------------------------------------------------------------

void ScenarioTest::PointProgramAt(const std::string& url)
{
    SetServerUrl(url);
    // This process recomputes strServerURL and its paths from the new setting.
    InitEnvironment();
}

void ScenarioTest::ForgetLocalState() { CleanDataFolder(); }

std::wstring ScenarioTest::ProgramPath() { return GbkToWide(BinDir() + "tessaly.exe"); }

void ScenarioTest::StartProgram()
{
    // Replaces any earlier tracked process.
    program = std::make_unique<TracedProcess>();
    ASSERT_TRUE(program->Start(ProgramPath()));
    ASSERT_TRUE(WaitUntil([] { return FindRunningNavigator() != nullptr; }, std::chrono::seconds(30)))
        << "no bar window";
}

void ScenarioTest::ExitProgram()
{
    ASSERT_TRUE(program);
    const HWND app = ::FindWindowW(L"TApplication", L"Tessaly");
    ASSERT_NE(app, nullptr) << "no application window";
    ::PostMessageW(app, WM_CLOSE, 0, 0);
    // Passes only for exit code 0 within 30 seconds.
    EXPECT_EQ(program->WaitExit(std::chrono::seconds(30)), 0) << "orderly end";
    EXPECT_EQ(FindRunningNavigator(), nullptr);
    program.reset();
}

void ScenarioTest::CloseUntracedProgram()
{
    const HWND bar = FindRunningNavigator();
    if (!bar) return;
    DWORD pid = 0;
    ::GetWindowThreadProcessId(bar, &pid);
    // Opened before WM_CLOSE so the handle stays valid after the process ends.
    ScopedHandle process(::OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, pid));
    if (const HWND app = ::FindWindowW(L"TApplication", L"Tessaly")) ::PostMessageW(app, WM_CLOSE, 0, 0);
    // When OpenProcess fails there is nothing to wait on: ended is false and no terminate is
    // tried.
    const bool ended = process && WaitUntil([&] { return ::WaitForSingleObject(process.Get(), 0) == WAIT_OBJECT_0; },
                                            std::chrono::seconds(30));
    EXPECT_TRUE(ended) << "orderly end";
    if (!ended && process) ::TerminateProcess(process.Get(), 1);
}

std::unique_ptr<TDownLoadFiles> ScenarioTest::LocalState()
{
    auto state = std::make_unique<TDownLoadFiles>();
    EXPECT_TRUE(state->LoadAll());
    return state;
}

std::string ScenarioTest::KeptTokens()
{
    TDownLoadFiles reader;
    if (!reader.ReadOldFileTotal(ReceiveFile(FileTotalOldName))) return "<none>";
    return reader.OldCategoryTotal + " " + reader.OldFileTotal + " " + reader.OldLastVerTotal;
}

// ---- Observations -----------------------------------------------------------------

bool ScenarioTest::HasDigest(const std::string& path, const std::string& digest)
{
    // An empty digest never matches, and a missing file is not hashed.
    return !digest.empty() && FileExists(path) && DigestText(FileDigest(path)) == digest;
}

bool ScenarioTest::PreviewsArrived(const TDownLoadFiles& list)
{
    // An empty list counts as arrived.
    for (const auto& subject : list.Model.Subjects)
        if (!HasDigest(SubjectFileNew(*subject), subject->Total)) return false;
    return true;
}

bool ScenarioTest::PicturesArrived(const TWallSubject& subject, int size,
                                   std::string (*imageFile)(const TWallImage&))
{
    // A size outside the range, or a subject without images, fails instead of passing with nothing
    // to check.
    if (size < 0 || size >= SizeCount || subject.Images.Count() == 0) return false;
    for (const auto& image : subject.Images)
        if (!HasDigest(imageFile(*image), image->Total[static_cast<size_t>(size)])) return false;
    return true;
}

std::string ScenarioTest::DesktopWallpaper()
{
    // The stored setting, not SystemParametersInfo: that answers from a copy
    // this process made earlier, and the program is another process.
    wchar_t path[MAX_PATH] = L"";
    // RegGetValueW wants the buffer size in bytes.
    DWORD size = sizeof(path);
    if (::RegGetValueW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", L"Wallpaper", RRF_RT_REG_SZ, nullptr, path,
                       &size) != ERROR_SUCCESS)
        return {};
    return WideToGbk(path);
}

void ScenarioTest::ClearDesktopWallpaper()
{
    ::SystemParametersInfoW(SPI_SETDESKWALLPAPER, 0, const_cast<wchar_t*>(L""), SPIF_UPDATEINIFILE);
}

bool ScenarioTest::SamePicture(const std::string& a, const std::string& b, SIZE* sizeOfA)
{
    std::vector<UINT32> pa, pb;
    SIZE sa{}, sb{};
    if (!ReadPixels(a, pa, sa) || !ReadPixels(b, pb, sb)) return false;
    // Written even when the sizes differ.
    if (sizeOfA) *sizeOfA = sa;
    // Exact match: equal sizes and every 24-bit pixel alike.
    return sa.cx == sb.cx && sa.cy == sb.cy && pa == pb;
}

HWND ScenarioTest::MainWindow()
{
    const HWND main = ::FindWindowW(L"TFmMain", nullptr);
    // A hidden main window counts as none.
    return main && ::IsWindowVisible(main) ? main : nullptr;
}

void ScenarioTest::Screenshot(const std::string& name)
{
    if (!EnsureGdiplus() || !EnsureFolder(ArtifactFolder())) return;
    const int width = ::GetSystemMetrics(SM_CXSCREEN), height = ::GetSystemMetrics(SM_CYSCREEN);
    const HDC screen = ::GetDC(nullptr);
    const HDC memory = ::CreateCompatibleDC(screen);
    const HBITMAP bitmap = ::CreateCompatibleBitmap(screen, width, height);
    // The old object goes back into the memory DC before GDI+ wraps the bitmap.
    const HGDIOBJ old = ::SelectObject(memory, bitmap);
    ::BitBlt(memory, 0, 0, width, height, screen, 0, 0, SRCCOPY);
    ::SelectObject(memory, old);
    {
        Gdiplus::Bitmap shot(bitmap, nullptr);
        CLSID png;
        // Without a PNG encoder no file is written, and the GDI objects are still freed.
        if (FindImageEncoder(L"image/png", png))
            shot.Save(GbkToWide(ArtifactFolder() + name + ".png").c_str(), &png, nullptr);
    }
    ::DeleteObject(bitmap);
    ::DeleteDC(memory);
    ::ReleaseDC(nullptr, screen);
}

bool ScenarioTest::Eventually(const std::function<bool()>& condition, int seconds)
{
    return WaitUntil(condition, std::chrono::seconds(seconds));
}
