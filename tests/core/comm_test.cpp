/*
 * Checks what InitEnvironment derives from a settings key under HKEY_LOCAL_MACHINE and from the
 * machine: the debug switch, the server root, the files URL and the data folders. It also checks
 * ProgramVersion, AskUser and IsFormShown. The fixture deletes the key before and after each test,
 * so every test starts without it. The globals change only when InitEnvironment runs again after a
 * value is written, and SetDword and SetText assert that the key could be opened for writing.
 */
#include "core/Scoped.h"
#include <shlobj.h>
#include "core/TextCodec.h"
#include "core/comm.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

// Writes the deployment key for one test and removes it afterwards.
class SettingsKeyFixture : public ::testing::Test {
protected:
    void SetUp() override { ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, SettingsKey); }
    void TearDown() override { ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, SettingsKey); }

    // Creates the key when it is absent; the caller checks whether a handle came back.
    static ScopedRegKey OpenForWrite()
    {
        ScopedRegKey key;
        ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, SettingsKey, 0, nullptr, 0, KEY_WRITE, nullptr, key.Put(), nullptr);
        return key;
    }
    static void SetDword(const wchar_t* name, DWORD value)
    {
        ScopedRegKey key = OpenForWrite();
        ASSERT_TRUE(key);
        ::RegSetValueExW(key.Get(), name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
    }
    // The byte count includes the terminating null, so the text 1 is written as 4 bytes.
    static void SetText(const wchar_t* name, const std::wstring& value)
    {
        ScopedRegKey key = OpenForWrite();
        ASSERT_TRUE(key);
        ::RegSetValueExW(key.Get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                         static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    }
};

using Environment = SettingsKeyFixture;

TEST_F(Environment, DebugSwitchIsExactlyDwordOne)
{
    InitEnvironment();
    EXPECT_FALSE(DebugMode) << "no key";
    // The root used when there is no setting, kept to compare against every case that must leave
    // it alone.
    const std::string vendor = strServerURL;
    EXPECT_EQ(0u, vendor.rfind("http://", 0));

    // Makes the key exist with no values in it.
    OpenForWrite();
    InitEnvironment();
    EXPECT_FALSE(DebugMode) << "key without value";

    // Only a REG_DWORD of exactly 1 turns debug on. The values 0 and 2, and the text 1 below,
    // leave it off and the root unchanged.
    for (DWORD value : {0u, 2u}) {
        SetDword(L"Debug", value);
        InitEnvironment();
        EXPECT_FALSE(DebugMode) << value;
        EXPECT_EQ(vendor, strServerURL);
    }
    SetText(L"Debug", L"1");
    InitEnvironment();
    EXPECT_FALSE(DebugMode) << "text 1";

    SetDword(L"Debug", 1);
    InitEnvironment();
    EXPECT_TRUE(DebugMode);
    EXPECT_EQ("http://127.0.0.1", strServerURL);
    EXPECT_EQ("http://127.0.0.1/wallfiles", FilesURL);
    EXPECT_TRUE(IsOnline()) << "debug mode is always online";
}

TEST_F(Environment, ServerUrlSettingReplacesVendorRootOnlyWhenSound)
{
    InitEnvironment();
    const std::string vendor = strServerURL;

    struct Case {
        const wchar_t* setting;
        std::string expected;   // empty: the vendor root stays
    };
    // An accepted setting keeps its text, including the case of the scheme, minus one trailing
    // slash. Another scheme, a missing host or scheme, a space or a query leaves the vendor root
    // in place. FilesURL is always the root plus /wallfiles.
    const Case cases[] = {
        {L"http://127.0.0.1:8123", "http://127.0.0.1:8123"},
        {L"http://127.0.0.1:8123/", "http://127.0.0.1:8123"},
        {L"HTTPS://example.test/root", "HTTPS://example.test/root"},
        {L"", ""},
        {L"ftp://127.0.0.1", ""},
        {L"http://", ""},
        {L"127.0.0.1:8123", ""},
        {L"http://a b", ""},
        {L"http://host/x?y=1", ""},
        {L"file://c:/windows", ""},
    };
    for (const Case& c : cases) {
        SetText(L"ServerURL", c.setting);
        InitEnvironment();
        const std::string expected = c.expected.empty() ? vendor : c.expected;
        EXPECT_EQ(expected, strServerURL) << WideToGbk(c.setting);
        EXPECT_EQ(expected + "/wallfiles", FilesURL);
    }

    // Debug mode still means the server on this machine.
    SetText(L"ServerURL", L"http://127.0.0.1:8123");
    // When Debug is set together with a ServerURL, Debug wins over the setting.
    SetDword(L"Debug", 1);
    InitEnvironment();
    EXPECT_EQ("http://127.0.0.1", strServerURL);
}

// InitEnvironment must also create the receive folder, which the final attribute check confirms.
TEST(EnvironmentFolders, DataFoldersUnderCommonAppData)
{
    InitEnvironment();
    wchar_t common[MAX_PATH];
    ASSERT_TRUE(SUCCEEDED(::SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, 0, common)));
    const std::string base = WideToGbk(common);
    EXPECT_EQ(base + "\\Tessaly\\Receive\\", ReceiveDir);
    EXPECT_EQ(base + "\\Tessaly\\Download\\", DownloadDir);
    EXPECT_EQ(DownloadDir, StandardDownloadDir());
    const DWORD attr = ::GetFileAttributesW(GbkToWide(ReceiveDir).c_str());
    EXPECT_TRUE(attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY)) << "created";
}

TEST(EnvironmentVersion, ReadsFileVersionOfAnExecutable)
{
    EXPECT_EQ(TESSALY_FILE_VERSION, ProgramVersion(BinDir() + "tessaly.exe"));
    // A missing file gives an empty version rather than an error.
    EXPECT_EQ("", ProgramVersion(BinDir() + "no-such-program.exe"));
    // The test program carries no version resource.
    wchar_t self[MAX_PATH];
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    EXPECT_EQ("", ProgramVersion(WideToGbk(self)));
}

TEST(EnvironmentServices, EmptyQuestionAnswersNoWithoutAWindow)
{
    EXPECT_EQ(IDNO, AskUser(nullptr, ""));
}

TEST(EnvironmentServices, FormShownOnlyWhenVisible)
{
    WNDCLASSW wc{};
    wc.lpfnWndProc = ::DefWindowProcW;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = L"TFmProbe";
    ASSERT_TRUE(::RegisterClassW(&wc));
    const HWND wnd = ::CreateWindowExW(0, L"TFmProbe", L"probe", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                       wc.hInstance, nullptr);
    ASSERT_TRUE(wnd);
    EXPECT_FALSE(IsFormShown("TFmProbe")) << "hidden";
    ::ShowWindow(wnd, SW_SHOWNOACTIVATE);
    EXPECT_TRUE(IsFormShown("TFmProbe"));
    // Matching is on the whole class name, so a prefix does not match.
    EXPECT_FALSE(IsFormShown("TFmProb")) << "exact class name only";
    ::DestroyWindow(wnd);
    EXPECT_FALSE(IsFormShown("TFmProbe"));
}

} // namespace
