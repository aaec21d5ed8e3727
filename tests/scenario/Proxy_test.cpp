// A user behind a proxy: the proxy set in Internet Options (the settings
// record WinHTTP reads and the values beside it), the catalog under a host
// name only the proxy resolves. Switched off, or with the server on the
// bypass list, the program goes straight to the server again. Set while the
// program runs, it serves the next downloads once Windows has said so.
#include "tests/scenario/ScenarioTest.h"

#include "catalog/CatalogPaths.h"
#include "core/Scoped.h"
#include "core/TextCodec.h"
#include "tests/support/ForwardProxy.h"
#include "tests/support/RunTool.h"

#include <algorithm>

namespace {

const wchar_t* const InternetSettings = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
const wchar_t* const Connections = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";

void SetValue(const wchar_t* keyPath, const wchar_t* name, DWORD type, const void* data, size_t size)
{
    ScopedRegKey key;
    ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, keyPath, 0, nullptr, 0, KEY_SET_VALUE, nullptr, key.Put(),
                                nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(::RegSetValueExW(key.Get(), name, 0, type, static_cast<const BYTE*>(data), static_cast<DWORD>(size)),
              ERROR_SUCCESS);
}

void SetText(const wchar_t* name, const std::string& text)
{
    const std::wstring wide = GbkToWide(text);
    SetValue(InternetSettings, name, REG_SZ, wide.c_str(), (wide.size() + 1) * sizeof(wchar_t));
}

// The proxy as Internet Options keeps it: the connection record (version
// 0x46, a change counter, flags 1 direct and 2 proxy, then the proxy, the
// bypass list and the script address, each with its length) and the three
// values beside it.
void SetUserProxy(bool on, const std::string& proxy, const std::string& bypass)
{
    static DWORD counter = 0x20;
    std::string record;
    const auto dword = [&](DWORD v) { record.append(reinterpret_cast<const char*>(&v), sizeof v); };
    const auto text = [&](const std::string& t) {
        dword(static_cast<DWORD>(t.size()));
        record += t;
    };
    dword(0x46);
    dword(++counter);
    dword(on ? 1 | 2 : 1);
    text(proxy);
    text(bypass);
    text("");
    record.append(32, '\0');
    SetValue(Connections, L"DefaultConnectionSettings", REG_BINARY, record.data(), record.size());
    const DWORD enable = on ? 1 : 0;
    SetValue(InternetSettings, L"ProxyEnable", REG_DWORD, &enable, sizeof enable);
    SetText(L"ProxyServer", proxy);
    SetText(L"ProxyOverride", bypass);
}

// Back to the prefix's own state: no settings at all.
void RemoveUserProxy()
{
    ScopedRegKey key;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, Connections, 0, KEY_SET_VALUE, key.Put()) == ERROR_SUCCESS)
        ::RegDeleteValueW(key.Get(), L"DefaultConnectionSettings");
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, InternetSettings, 0, KEY_SET_VALUE, key.Put()) == ERROR_SUCCESS) {
        for (const wchar_t* name : {L"ProxyEnable", L"ProxyServer", L"ProxyOverride"}) ::RegDeleteValueW(key.Get(), name);
    }
}

class ProxyScenario : public ScenarioTest {
protected:
    void SetUp() override
    {
        ScenarioTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        if (!ForwardProxy::Available()) GTEST_SKIP() << "no forward proxy (TESSALY_PROXY_ADDR)";
        proxyTouched_ = true;
    }
    void TearDown() override
    {
        if (proxyTouched_) RemoveUserProxy();
        ScenarioTest::TearDown();
    }

    // A first start against the server root, on a machine without local
    // state: every preview arrives and the published catalog is applied.
    void FirstStartAgainst(const std::string& root, const TDownLoadFiles& published)
    {
        ForgetLocalState();
        PointProgramAt(root);
        StartProgram();
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_TRUE(Eventually([&] { return PreviewsArrived(published); })) << "previews from " << root;
        EXPECT_TRUE(Eventually([&] { return KeptTokens() == PublishedTokens(); })) << "catalog from " << root;
        ExitProgram();
    }

private:
    bool proxyTouched_ = false;
};

TEST_F(ProxyScenario, TheCatalogComesThroughTheUsersProxyAndDirectWhenItIsOffOrBypassed)
{
    MakeAlbums(3, 1);
    Publish();
    ASSERT_FALSE(HasFatalFailure());
    const auto published = PublishedList();
    const std::string prefix = server->Path("");
    std::string direct = server->Url("");
    direct.pop_back();
    const std::string proxied = "http://" + std::string(ProxyOnlyHost) + prefix.substr(0, prefix.size() - 1);

    // The proxy on: the catalog's name is known to the proxy alone.
    SetUserProxy(true, ForwardProxy::Address(), "<local>");
    ASSERT_FALSE(HasFatalFailure());
    FirstStartAgainst(proxied, *published);
    const std::vector<std::string> through = ForwardProxy::Requests(prefix);
    const auto asked = [&](const std::string& request) {
        return std::find(through.begin(), through.end(), request) != through.end();
    };
    EXPECT_TRUE(asked("GET " + proxied + "/wallfiles/filetotal.xmz"));
    for (const auto& subject : published->Subjects()) {
        const std::string preview = proxied + subject->WebPath + "160/" + subject->FileName;
        EXPECT_TRUE(asked("GET " + preview)) << preview;
    }

    // Switched off in Internet Options: straight to the server.
    SetUserProxy(false, ForwardProxy::Address(), "<local>");
    FirstStartAgainst(direct, *published);
    EXPECT_EQ(ForwardProxy::Requests(prefix).size(), through.size()) << "nothing more through the proxy";

    // On, with the server's address on the bypass list.
    SetUserProxy(true, ForwardProxy::Address(), "127.0.0.1;<local>");
    FirstStartAgainst(direct, *published);
    EXPECT_EQ(ForwardProxy::Requests(prefix).size(), through.size()) << "the bypassed host is reached directly";
}

// The program runs on (it starts with Windows) while its computer is taken
// to the office, where the catalog is reached through the proxy alone.
// Windows tells every program that the Internet settings changed; the
// program reads them again, and the pictures of its next download come
// through the proxy.
TEST_F(ProxyScenario, AProxySetWhileTheProgramRunsServesItsNextDownloads)
{
    MakeAlbums(3, 2);
    Publish();
    ASSERT_FALSE(HasFatalFailure());
    const auto published = PublishedList();
    const TWallSubject* chosen = published->Subjects().Get(1);
    ASSERT_NE(chosen, nullptr);
    ASSERT_GE(chosen->Size, 0);
    const std::string guide = root.Path() + "guide.tsl";
    ASSERT_EQ(RunTool({"guide", tree, std::to_string(chosen->Id), guide}), 0);
    const std::string prefix = server->Path("");
    const std::string proxied = "http://" + std::string(ProxyOnlyHost) + prefix.substr(0, prefix.size() - 1);

    // Started without a proxy: the catalog's name is reached by nothing.
    RemoveUserProxy();
    ForgetLocalState();
    PointProgramAt(proxied);
    StartProgram();
    ASSERT_FALSE(HasFatalFailure());
    const auto readFor = [&](const char* why) {
        return program->WaitForLine([why](const std::string& line) {
            return line.rfind(std::string("Proxy settings (") + why + ")", 0) == 0;
        });
    };
    ASSERT_TRUE(readFor("start"));

    // The proxy set in Internet Options, and Windows telling every program.
    SetUserProxy(true, ForwardProxy::Address(), "<local>");
    ASSERT_FALSE(HasFatalFailure());
    DWORD_PTR ignored = 0;
    ::SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"Internet Settings"),
                          SMTO_ABORTIFHUNG, 5000, &ignored);

    // A guide file handed to the running program brings an album.
    TracedProcess second;
    ASSERT_TRUE(second.Start(ProgramPath(), L"\"" + GbkToWide(guide) + L"\""));
    EXPECT_EQ(second.WaitExit(std::chrono::seconds(30)), 0);
    ASSERT_TRUE(readFor("changed")) << "the settings read again when Windows said so";
    EXPECT_TRUE(Eventually([&] { return PicturesArrived(*chosen, chosen->Size, ImageFileDownload); }))
        << "the album's pictures";
    const std::vector<std::string> through = ForwardProxy::Requests(prefix);
    for (const auto& image : chosen->Images) {
        const std::string request = "GET " + ImageFileUrl(*image, chosen->Size);
        EXPECT_NE(std::find(through.begin(), through.end(), request), through.end()) << request;
    }
    ExitProgram();
}

} // namespace
