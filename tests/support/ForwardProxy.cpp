/*
 * Reads the test forward proxy's address from the environment, and its request log through the
 * loopback HTTP helper. Requests fetches the log, splits it into newline-ended lines of
 * tab-separated fields, and keeps the method and URL of each line whose URL contains the given
 * part.
 */
#include "tests/support/ForwardProxy.h"

#include "tests/support/VendorServer.h"

#include <cstdlib>

bool ForwardProxy::Available() { return !Address().empty(); }

std::string ForwardProxy::Address()
{
    const char* value = std::getenv("TESSALY_PROXY_ADDR");
    return value ? value : "";
}

std::vector<std::string> ForwardProxy::Requests(const std::string& part)
{
    std::vector<std::string> found;
    std::string text;
    // A failed fetch gives an empty list, the same as no matching requests.
    if (!LoopbackCall("http://" + Address(), "GET", "/_proxy/log", {}, &text)) return found;
    size_t from = 0;
    for (size_t end; (end = text.find('\n', from)) != std::string::npos; from = end + 1) {
        const std::string line = text.substr(from, end - from);
        const size_t tab = line.find('\t');
        const size_t tab2 = line.find('\t', tab + 1);
        if (tab == std::string::npos) continue;
        std::string url = line.substr(tab + 1, tab2 == std::string::npos ? std::string::npos : tab2 - tab - 1);
        // WinHTTP names the default port; the tests' addresses do not.
        const size_t host = url.find("://");
        const size_t path = host == std::string::npos ? std::string::npos : url.find('/', host + 3);
        if (path != std::string::npos && path >= 3 && url.compare(path - 3, 3, ":80") == 0) url.erase(path - 3, 3);
        if (url.find(part) != std::string::npos) found.push_back(line.substr(0, tab) + " " + url);
    }
    return found;
}
