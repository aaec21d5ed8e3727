// Which way a request goes: straight to its server or through a forward
// proxy, as the current user's Internet settings say. The HTTP client asks
// once per request; the answer of automatic detection or a configuration
// script is kept per host. A program that starts with Windows runs for days
// on a laptop that moves between networks: the settings are read again when
// Windows says they changed, when the network changed and after a request
// failed, and an automatic configuration that found nothing is asked again
// after a while.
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

// Runs an automatic lookup for a URL; may take long, or never end.
using TProxyLookupFunction =
    std::function<TProxyLookup(const std::wstring& url, bool detect, const std::wstring& script)>;

// Where a resolver's knowledge comes from: the tests' seam. An empty member
// gives nothing (no settings, no lookup, a network that never changes); the
// clock is the tick count unless given.
struct TProxySources {
    std::function<TProxySettings()> User;      // the user's Internet settings
    std::function<TProxySettings()> Machine;   // the machine's WinHTTP default
    TProxyLookupFunction Lookup;
    std::function<unsigned long long()> Clock;   // milliseconds
    // True once after each change of the machine's network addresses.
    std::function<bool()> NetworkChanged;

    // The system's own: Internet Options, "netsh winhttp", WinHTTP's
    // lookup, the tick count, and the addresses watched with
    // NotifyAddrChange.
    static TProxySources System();
};

class TProxyResolver {
public:
    using Lookup = TProxyLookupFunction;

    // How long a request waits for an automatic lookup before it goes on
    // without it: a network without WPAD must not delay the start. The
    // lookup goes on alone and its answer serves the later requests.
    static constexpr int LookupLimitMs = 1500;

    // How soon what failed is tried again: an automatic configuration that
    // found nothing (for a host, or no WPAD at all), and reading the
    // settings after a request failed. The wait doubles with each failure
    // up to the longest; changed settings or a changed network start over.
    static constexpr unsigned long long RetryFirstMs = 60 * 1000;
    static constexpr unsigned long long RetryLongestMs = 30 * 60 * 1000;

    // The system's sources (TProxySources::System).
    TProxyResolver();
    // Given settings and lookup, which never change. Without a default,
    // the fallback after the user's settings is a direct connection.
    TProxyResolver(TProxySettings user, TProxySettings machineDefault, Lookup lookup, int limitMs = LookupLimitMs);
    // Given sources: the tests' seam. The settings are read at once.
    explicit TProxyResolver(TProxySources sources, int limitMs = LookupLimitMs);
    ~TProxyResolver();
    TProxyResolver(const TProxyResolver&) = delete;
    TProxyResolver& operator=(const TProxyResolver&) = delete;

    // Any thread. The route for a URL (converted from GBK once, by the
    // HTTP client); direct for one that is no http(s) URL.
    TProxyRoute RouteFor(const std::wstring& url);

    // Any thread: Windows said the Internet settings changed. The next
    // request reads them again and asks automatic configuration anew.
    void SettingsChanged();
    // Any thread: a request reached neither its server nor its proxy; the
    // route may have died with a move to another network. The next request
    // reads the settings again and asks automatic configuration anew, unless
    // a failure did so less than the re-try wait ago.
    void RequestFailed();

    // The process's resolver, on the system's sources.
    static std::shared_ptr<TProxyResolver> Shared();

private:
    struct State;
    std::shared_ptr<State> state_;   // shared with lookups still running
};
