// The forward proxy of the tests (tools/forward_proxy.py), which
// scripts/run-tests.sh starts and names in TESSALY_PROXY_ADDR. It alone
// resolves ProxyOnlyHost, to the test vendor server: a catalog under that
// name is reachable through the proxy or not at all.
#pragma once

#include <string>
#include <vector>

inline constexpr const char* ProxyOnlyHost = "catalog.tessaly.test";

class ForwardProxy {
public:
    // False when no proxy was started for this run; tests then skip.
    static bool Available();
    // "127.0.0.1:PORT", as a proxy setting names it.
    static std::string Address();
    // The requests the proxy took whose URL contains `part` (a test's
    // server prefix), oldest first, as "METHOD URL".
    static std::vector<std::string> Requests(const std::string& part);
};
