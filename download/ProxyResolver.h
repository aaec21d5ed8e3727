// Which way a request goes: straight to its server or through a forward
// proxy, as the current user's Internet settings say. The HTTP client asks
// once per request; the answer of automatic detection or a configuration
// script is kept per host for the run.
#pragma once

#include <functional>
#include <memory>
#include <string>

// The route of one request. An empty Proxy means a direct connection.
struct TProxyRoute {
    std::wstring Proxy;   // "host:port" of the forward proxy

    bool Direct() const { return Proxy.empty(); }
    bool operator==(const TProxyRoute&) const = default;
};

// Proxy settings as Internet Options keeps them for the user (or as the
// machine's WinHTTP default keeps them, with only Proxy and Bypass).
struct TProxySettings {
    bool AutoDetect = false;   // WPAD
    std::wstring ScriptUrl;    // a configuration (PAC) script
    std::wstring Proxy;        // "host:port", or per scheme "http=host:port;https=host:port"
    std::wstring Bypass;       // "*.example.com;10.*;<local>"
};

// What an automatic lookup (detection and/or script) found for one URL.
struct TProxyLookup {
    bool Answered = false;         // false: detection found nothing, the script failed
    bool DetectionFailed = false;  // auto-detection itself found no configuration
    std::wstring Proxy;            // the proxy list for the URL; empty: direct
};

// The proxy for a scheme from a proxy list: "http=a:1;https=b:2" gives the
// entry of the scheme, a plain "a:1" serves every scheme. Empty when none.
std::wstring ProxyForScheme(const std::wstring& list, const std::wstring& scheme);

// True when the host (and port) is on a bypass list: entries separated by
// ";", "," or blanks, "*" matching any run of characters, an optional
// scheme ("http://") and port, "<local>" for every name without a dot.
bool OnBypassList(const std::wstring& list, const std::wstring& host, int port);

class TProxyResolver {
public:
    // Runs an automatic lookup for a URL; may take long, or never end.
    using Lookup = std::function<TProxyLookup(const std::wstring& url, bool detect, const std::wstring& script)>;

    // How long a request waits for an automatic lookup before it goes on
    // without it: a network without WPAD must not delay the start. The
    // lookup goes on alone and its answer serves the later requests.
    static constexpr int LookupLimitMs = 1500;

    // The current user's settings, the machine's WinHTTP default and
    // WinHTTP's own lookup.
    TProxyResolver();
    // Given settings and lookup: the tests' seam. Without a default, the
    // fallback after the user's settings is a direct connection.
    TProxyResolver(TProxySettings user, TProxySettings machineDefault, Lookup lookup, int limitMs = LookupLimitMs);
    ~TProxyResolver();
    TProxyResolver(const TProxyResolver&) = delete;
    TProxyResolver& operator=(const TProxyResolver&) = delete;

    // Any thread. The route for a URL (converted from GBK once, by the
    // HTTP client); direct for one that is no http(s) URL.
    TProxyRoute RouteFor(const std::wstring& url);

    // The process's resolver, made at its first use from the settings of
    // that moment.
    static std::shared_ptr<TProxyResolver> Shared();

private:
    struct State;
    std::shared_ptr<State> state_;   // shared with lookups still running
};
