// The program pointed at the test vendor server, on top of any fixture:
// short HTTP time-outs, so a failing transfer ends within a test, and a
// network that is always there. Header only: the HTTP settings live in the
// download library, which only some test programs link.
#pragma once

#include "core/comm.h"
#include "download/WallHttpThread.h"
#include "tests/support/VendorServer.h"

#include <gtest/gtest.h>

#include <string>

template <class Base>
class ServerFixture : public Base {
protected:
    // Skips the test when no server was started for this run.
    void SetUp() override
    {
        Base::SetUp();
        if (::testing::Test::HasFatalFailure()) return;
        if (!VendorServer::Available()) GTEST_SKIP() << "no test vendor server (TESSALY_VENDOR_URL)";
        serverUp_ = true;
        savedHttp_ = HttpSettings();
        savedServer_ = strServerURL;
        savedFiles_ = FilesURL;
        ShortTimeouts();
        PointAtServer();
    }
    void TearDown() override
    {
        if (serverUp_) {
            HttpSettings() = savedHttp_;
            strServerURL = savedServer_;
            FilesURL = savedFiles_;
        }
        Base::TearDown();
    }

    static bool AlwaysOnline() { return true; }

    static void ShortTimeouts()
    {
        HttpSettings().ConnectTimeoutMs = 5000;
        HttpSettings().ProbeTimeoutMs = 5000;
        HttpSettings().RetryPauseMs = 50;
        HttpSettings().MaxTransferTimeoutMs = 5000;
        HttpSettings().OnlineCheck = AlwaysOnline;
    }

    // The program's addresses at this object's prefix of the server; again
    // after server is replaced.
    void PointAtServer()
    {
        strServerURL = server.Url("");
        strServerURL.pop_back();
        FilesURL = strServerURL + "/wallfiles";
    }

    // True once SetUp found the server (and changed the settings).
    bool ServerUp() const { return serverUp_; }

    VendorServer server;

private:
    bool serverUp_ = false;
    THttpSettings savedHttp_;
    std::string savedServer_, savedFiles_;
};
