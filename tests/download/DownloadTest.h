// Fixture of the download engine's tests: the test vendor server, a
// temporary folder, short time-outs and a network that is always there.
#pragma once

#include "core/Scoped.h"
#include "core/TextCodec.h"
#include "core/comm.h"
#include "download/HttpClient.h"
#include "download/WallHttpThread.h"
#include "tests/support/TestSupport.h"
#include "tests/support/VendorServer.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <string>
#include <vector>

inline std::atomic<bool> TestOnline{true};
inline bool TestOnlineCheck() { return TestOnline.load(); }

class DownloadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!VendorServer::Available()) GTEST_SKIP() << "no test vendor server (TESSALY_VENDOR_URL)";
        saved_ = HttpSettings();
        HttpSettings().ConnectTimeoutMs = 5000;
        HttpSettings().ProbeTimeoutMs = 5000;
        HttpSettings().RetryPauseMs = 50;
        HttpSettings().MaxTransferTimeoutMs = 5000;
        HttpSettings().OnlineCheck = TestOnlineCheck;
        TestOnline = true;
        AppClosing = false;
        strFileVersion = "9.8.7.6";
    }
    void TearDown() override
    {
        AppClosing = false;
        TestOnline = true;
        HttpSettings() = saved_;
    }

    // Puts random bytes on the server as name; returns them.
    std::string Serve(const std::string& name, size_t size, unsigned seed = 7)
    {
        std::string bytes = RandomBytes(size, seed);
        EXPECT_TRUE(server.Put(name, bytes)) << name;
        return bytes;
    }

    std::string ReadFile(const std::string& path)
    {
        std::string bytes;
        return ReadWholeFile(path, bytes) ? bytes : std::string("<missing>");
    }

    VendorServer server;
    TempDir dir;

private:
    THttpSettings saved_;
};

// Polls until the condition holds or the time runs out.
template <typename Condition>
bool WaitUntil(Condition condition, DWORD timeoutMs = 10000)
{
    const ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
    while (!condition()) {
        if (::GetTickCount64() >= deadline) return false;
        ::Sleep(5);
    }
    return true;
}

// Names of the files directly in a folder (GBK).
inline std::vector<std::string> FilesIn(const std::string& folder)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAW fd;
    ScopedFind find(::FindFirstFileW((GbkToWide(folder) + L"*").c_str(), &fd));
    if (!find) return names;
    do {
        if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(WideToGbk(fd.cFileName));
    } while (::FindNextFileW(find.Get(), &fd));
    return names;
}
