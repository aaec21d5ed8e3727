// The installer of this build, run silently: it installs the programs, the
// Start menu entry, the ".tsl" association and the Add/Remove Programs
// entry; the installed program starts from a guide file and ends on
// WM_CLOSE; the silent uninstaller removes all of it and keeps the pictures.
#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <utility>

namespace fs = std::filesystem;

namespace {

#ifdef _WIN64
constexpr const wchar_t* Arch = L"win64";
#else
constexpr const wchar_t* Arch = L"win32";
#endif
constexpr const wchar_t* UninstallKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tessaly";
constexpr const wchar_t* GuideClass = L"Tessaly.Guide";

std::wstring Widen(const char* text)
{
    return std::wstring(text, text + strlen(text));
}

fs::path TestProgramDir()
{
    wchar_t self[MAX_PATH] = L"";
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    return fs::path(self).parent_path();
}

// The build puts the installer beside the bin folder of the programs.
fs::path InstallerFile()
{
    return TestProgramDir().parent_path() / L"installer" /
           (L"tessaly-setup-" + Widen(TESSALY_FILE_VERSION) + L"-" + Arch + L".exe");
}

fs::path KnownFolder(int csidl)
{
    wchar_t path[MAX_PATH] = L"";
    if (FAILED(::SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path))) return {};
    return path;
}

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

// Runs a command line and returns its exit code; -1 when it did not start
// or did not end in time.
long RunAndWait(std::wstring commandLine, DWORD limitMs)
{
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return -1;
    ::CloseHandle(pi.hThread);
    DWORD code = static_cast<DWORD>(-1);
    if (::WaitForSingleObject(pi.hProcess, limitMs) == WAIT_OBJECT_0) ::GetExitCodeProcess(pi.hProcess, &code);
    else ::TerminateProcess(pi.hProcess, 1);
    ::CloseHandle(pi.hProcess);
    return static_cast<long>(code);
}

bool KeyExists(HKEY root, const std::wstring& key)
{
    HKEY opened = nullptr;
    if (::RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS) return false;
    ::RegCloseKey(opened);
    return true;
}

std::wstring RegText(HKEY root, const std::wstring& key, const wchar_t* value)
{
    wchar_t data[2048] = L"";
    DWORD size = sizeof data;
    if (::RegGetValueW(root, key.c_str(), value, RRF_RT_REG_SZ, nullptr, data, &size) != ERROR_SUCCESS) return {};
    return data;
}

HWND ProgramWindow()
{
    return ::FindWindowW(L"TApplication", L"Tessaly");
}

std::wstring ImageOf(HANDLE process)
{
    wchar_t path[MAX_PATH] = L"";
    DWORD size = MAX_PATH;
    if (!::QueryFullProcessImageNameW(process, 0, path, &size)) return {};
    return std::wstring(path, size);
}

bool SamePath(const fs::path& a, const fs::path& b)
{
    return _wcsicmp(fs::absolute(a).lexically_normal().c_str(), fs::absolute(b).lexically_normal().c_str()) == 0;
}

// The installed program writes its data into the common application-data
// folder the other tests' programs share: the folder is set aside for the
// test and put back afterwards.
class DataFolderAside {
public:
    explicit DataFolderAside(fs::path folder) : folder_(std::move(folder)), aside_(folder_)
    {
        aside_ += L".installer-test";
        std::error_code ignored;
        fs::remove_all(aside_, ignored);
        if (fs::exists(folder_)) fs::rename(folder_, aside_, ignored);
    }
    ~DataFolderAside()
    {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
        if (fs::exists(aside_)) fs::rename(aside_, folder_, ignored);
    }
    DataFolderAside(const DataFolderAside&) = delete;
    DataFolderAside& operator=(const DataFolderAside&) = delete;

private:
    fs::path folder_;
    fs::path aside_;
};

// A system command replaced, for the test, by record_args.exe, which notes
// each command line it is started with; the command is put back after.
class RecordedCommand {
public:
    RecordedCommand(const fs::path& command, const fs::path& record) : command_(command), aside_(command)
    {
        aside_ += L".installer-test";
        std::error_code ignored;
        fs::remove(record, ignored);
        ::SetEnvironmentVariableW(L"TESSALY_RECORD_ARGS", record.c_str());
        fs::rename(command_, aside_, ignored);
        // Wine runs its own build of a system command unless told otherwise.
        SetWineOverride(L"native");
        ok_ = !ignored && fs::copy_file(TestProgramDir() / L"record_args.exe", command_, ignored) && !ignored;
    }
    ~RecordedCommand()
    {
        std::error_code ignored;
        fs::remove(command_, ignored);
        fs::rename(aside_, command_, ignored);
        SetWineOverride(nullptr);
        ::SetEnvironmentVariableW(L"TESSALY_RECORD_ARGS", nullptr);
    }
    RecordedCommand(const RecordedCommand&) = delete;
    RecordedCommand& operator=(const RecordedCommand&) = delete;
    bool Ok() const { return ok_; }

private:
    void SetWineOverride(const wchar_t* order) const
    {
        HKEY key = nullptr;
        if (::RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Wine\\DllOverrides", 0, nullptr, 0, KEY_SET_VALUE,
                              nullptr, &key, nullptr) != ERROR_SUCCESS)
            return;
        const std::wstring name = command_.filename().wstring();
        if (order)
            ::RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(order),
                             static_cast<DWORD>((::lstrlenW(order) + 1) * sizeof(wchar_t)));
        else
            ::RegDeleteValueW(key, name.c_str());
        ::RegCloseKey(key);
    }

    fs::path command_, aside_;
    bool ok_ = false;
};

std::wstring ReadUtf16(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return std::wstring(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t));
}

} // namespace

TEST(Installer, InstallsStartsAndUninstallsSilently)
{
    const fs::path installer = InstallerFile();
    if (!fs::exists(installer)) {
        GTEST_SKIP() << "no installer at " << installer.string()
                     << ": makensis (Debian package nsis) was missing when the tests were built";
    }
    ASSERT_EQ(ProgramWindow(), nullptr) << "a Tessaly is already running";

    const fs::path programFiles = KnownFolder(CSIDL_PROGRAM_FILES);
    const fs::path target = programFiles / L"Tessaly";
    const fs::path menu = KnownFolder(CSIDL_COMMON_PROGRAMS) / L"Tessaly";
    const fs::path data = KnownFolder(CSIDL_COMMON_APPDATA) / L"Tessaly";
    const fs::path pictures = data / L"Download";
    ASSERT_FALSE(programFiles.empty());
    ASSERT_FALSE(KnownFolder(CSIDL_COMMON_APPDATA).empty());
    const DataFolderAside dataAside(data);
    ASSERT_FALSE(fs::exists(target)) << target.string() << " exists before the installation";

    // ---- Install, with the rights command recorded instead of run (Wine
    // keeps no access rights to read back)
    const fs::path record = fs::temp_directory_path() / L"installer-test-icacls.txt";
    {
        const RecordedCommand icacls(KnownFolder(CSIDL_SYSTEM) / L"icacls.exe", record);
        ASSERT_TRUE(icacls.Ok()) << "icacls.exe could not be replaced for the test";
        ASSERT_EQ(RunAndWait(L"\"" + installer.wstring() + L"\" /S", 120000), 0);
    }
    // Every account of the machine may change the library: the local Users
    // group by its SID, inherited by folders and files, on what is there.
    const std::wstring rights = ReadUtf16(record);
    fs::remove(record);
    EXPECT_NE(rights.find(L"icacls.exe\" \"" + data.wstring() + L"\" /grant *S-1-5-32-545:(OI)(CI)M /T"),
              std::wstring::npos)
        << "icacls ran as: " << fs::path(rights).string();
    EXPECT_TRUE(fs::is_directory(pictures));
    EXPECT_TRUE(fs::is_directory(data / L"Receive"));
    for (const wchar_t* name : {L"tessaly.exe", L"update.exe", L"utils.dll", L"uninst.exe"})
        EXPECT_TRUE(fs::is_regular_file(target / name)) << "not installed: " << fs::path(name).string();
    // The music travels when the build made it.
    if (fs::exists(TestProgramDir() / L"default.wma")) {
        EXPECT_TRUE(fs::is_regular_file(target / L"default.wma"));
    }
    EXPECT_TRUE(fs::is_regular_file(menu / L"Tessaly.lnk"));

    const std::wstring program = (target / L"tessaly.exe").wstring();
    EXPECT_EQ(RegText(HKEY_CLASSES_ROOT, L".tsl", nullptr), GuideClass);
    EXPECT_EQ(RegText(HKEY_CLASSES_ROOT, std::wstring(GuideClass) + L"\\shell\\open\\command", nullptr),
              L"\"" + program + L"\" \"%1\"");
    EXPECT_EQ(RegText(HKEY_LOCAL_MACHINE, UninstallKey, L"DisplayName"), L"Tessaly");
    EXPECT_EQ(RegText(HKEY_LOCAL_MACHINE, UninstallKey, L"DisplayVersion"), Widen(TESSALY_FILE_VERSION));
    EXPECT_EQ(RegText(HKEY_LOCAL_MACHINE, UninstallKey, L"UninstallString"),
              L"\"" + (target / L"uninst.exe").wstring() + L"\"");

    // ---- A guide file opened through the association starts the installed program
    const fs::path guide = fs::temp_directory_path() / L"installer-test.tsl";
    { std::ofstream(guide, std::ios::binary) << "not a guide"; }
    SHELLEXECUTEINFOW open{};
    open.cbSize = sizeof open;
    open.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
    open.lpVerb = L"open";
    const std::wstring guidePath = guide.wstring();
    open.lpFile = guidePath.c_str();
    open.nShow = SW_SHOWNORMAL;
    ASSERT_TRUE(::ShellExecuteExW(&open)) << "the .tsl file did not open, error " << ::GetLastError();
    ASSERT_NE(open.hProcess, nullptr);
    EXPECT_TRUE(SamePath(ImageOf(open.hProcess), target / L"tessaly.exe")) << "started: " << fs::path(ImageOf(open.hProcess)).string();
    const bool windowCame = WaitUntil([] { return ProgramWindow() != nullptr; }, std::chrono::seconds(30));
    EXPECT_TRUE(windowCame) << "the installed program's application window did not appear";
    if (windowCame) ::PostMessageW(ProgramWindow(), WM_CLOSE, 0, 0);
    const bool ended = ::WaitForSingleObject(open.hProcess, 30000) == WAIT_OBJECT_0;
    EXPECT_TRUE(ended) << "the installed program did not end on WM_CLOSE";
    if (!ended) ::TerminateProcess(open.hProcess, 1);
    ::CloseHandle(open.hProcess);
    fs::remove(guide);

    // A picture the user downloaded, which a silent uninstall keeps.
    const fs::path picture = pictures / L"installer-test" / L"kept.jpg";
    fs::create_directories(picture.parent_path());
    { std::ofstream(picture, std::ios::binary) << "picture"; }

    // ---- Uninstall: the uninstaller copies itself away and returns at once,
    // so its work is awaited by its results.
    ASSERT_EQ(RunAndWait(L"\"" + (target / L"uninst.exe").wstring() + L"\" /S", 120000), 0);
    EXPECT_TRUE(WaitUntil([&] { return !fs::exists(target) && !KeyExists(HKEY_LOCAL_MACHINE, UninstallKey); },
                          std::chrono::seconds(60)))
        << "the uninstaller left " << target.string() << " or its Add/Remove Programs entry";
    EXPECT_FALSE(fs::exists(menu));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, L".tsl"));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, GuideClass));
    EXPECT_TRUE(fs::is_regular_file(picture)) << "the silent uninstaller removed the user's pictures";
}
