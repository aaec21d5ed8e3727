#include "download/ProxyResolver.h"

#include "download/WinHttpHandle.h"
#include "core/TextCodec.h"
#include "core/comm.h"

#include <windows.h>
#include <iphlpapi.h>
#include <winhttp.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace {

// A string WinHTTP allocated for us, taken over and freed.
std::wstring TakeGlobal(LPWSTR text)
{
    if (!text) return {};
    std::wstring copy(text);
    ::GlobalFree(text);
    return copy;
}

wchar_t Lower(wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c; }

bool SameText(std::wstring_view a, std::wstring_view b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

bool StartsWithText(std::wstring_view text, std::wstring_view prefix)
{
    return text.size() >= prefix.size() && SameText(text.substr(0, prefix.size()), prefix);
}

// "*" stands for any run of characters; letters without regard to case.
bool WildcardMatch(std::wstring_view pattern, std::wstring_view text)
{
    size_t p = 0, t = 0, star = std::wstring_view::npos, resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == L'*') {
            star = p++;
            resume = t;
        } else if (p < pattern.size() && Lower(pattern[p]) == Lower(text[t])) {
            ++p;
            ++t;
        } else if (star != std::wstring_view::npos) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == L'*') ++p;
    return p == pattern.size();
}

bool IsListSeparator(wchar_t c) { return c == L';' || c == L',' || c == L' ' || c == L'\t' || c == L'\r' || c == L'\n'; }

// Calls f for each non-empty entry of a list.
template <typename F>
void ForEachEntry(std::wstring_view list, F f)
{
    size_t i = 0;
    while (i < list.size()) {
        while (i < list.size() && IsListSeparator(list[i])) ++i;
        size_t end = i;
        while (end < list.size() && !IsListSeparator(list[end])) ++end;
        if (end > i && f(list.substr(i, end - i))) return;
        i = end;
    }
}

std::wstring_view WithoutScheme(std::wstring_view entry)
{
    for (std::wstring_view scheme : {L"http://", L"https://"})
        if (StartsWithText(entry, scheme)) return entry.substr(scheme.size());
    return entry;
}

// "host:port" of a proxy entry, without a scheme in front or "/" behind.
std::wstring ProxyAddress(std::wstring_view entry)
{
    entry = WithoutScheme(entry);
    while (!entry.empty() && entry.back() == L'/') entry.remove_suffix(1);
    return std::wstring(entry);
}

// The first proxy of a lookup's list ("a:80;b:80"): a session takes one.
std::wstring FirstProxy(const std::wstring& list)
{
    std::wstring first;
    ForEachEntry(list, [&](std::wstring_view entry) {
        first = ProxyAddress(entry);
        return true;
    });
    return first;
}

struct CrackedUrl {
    std::wstring Scheme, Host;
    int Port = 0;
};

std::optional<CrackedUrl> Crack(const std::wstring& url)
{
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof(parts);
    parts.dwSchemeLength = parts.dwHostNameLength = static_cast<DWORD>(-1);
    if (!::WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts) || parts.dwHostNameLength == 0)
        return std::nullopt;
    if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) return std::nullopt;
    CrackedUrl out;
    out.Scheme.assign(parts.lpszScheme, parts.dwSchemeLength);
    out.Host.assign(parts.lpszHostName, parts.dwHostNameLength);
    for (wchar_t& c : out.Host) c = Lower(c);
    out.Port = parts.nPort;
    return out;
}

// The route a fixed proxy setting gives; none when it names no proxy.
std::optional<TProxyRoute> FixedRoute(const TProxySettings& settings, const CrackedUrl& url)
{
    if (settings.Proxy.empty()) return std::nullopt;
    if (OnBypassList(settings.Bypass, url.Host, url.Port)) return TProxyRoute{};
    // A list with proxies for other schemes only sends this one direct.
    return TProxyRoute{ProxyForScheme(settings.Proxy, url.Scheme)};
}

TProxySettings CurrentUserSettings()
{
    TProxySettings settings;
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
    if (!::WinHttpGetIEProxyConfigForCurrentUser(&config)) {
        Trace("Proxy: no Internet settings for this user, error " + std::to_string(::GetLastError()));
        return settings;
    }
    settings.AutoDetect = config.fAutoDetect != FALSE;
    settings.ScriptUrl = TakeGlobal(config.lpszAutoConfigUrl);
    settings.Proxy = TakeGlobal(config.lpszProxy);
    settings.Bypass = TakeGlobal(config.lpszProxyBypass);
    return settings;
}

// What "netsh winhttp set proxy" keeps for services and programs that run
// without a user's settings.
TProxySettings MachineDefaultSettings()
{
    TProxySettings settings;
    WINHTTP_PROXY_INFO info{};
    if (!::WinHttpGetDefaultProxyConfiguration(&info)) return settings;
    std::wstring proxy = TakeGlobal(info.lpszProxy), bypass = TakeGlobal(info.lpszProxyBypass);
    if (info.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY) {
        settings.Proxy = std::move(proxy);
        settings.Bypass = std::move(bypass);
    }
    return settings;
}

// Tells whether the machine's IPv4 addresses changed since the last look:
// a laptop joined another network, where another proxy, or none, serves.
// It lives as long as the process (the system writes into its OVERLAPPED
// until the notice is cancelled); used under the resolver's lock only.
class TAddressWatch {
public:
    TAddressWatch()
    {
        overlapped_.hEvent = event_.Get();
        Arm();
    }
    ~TAddressWatch()
    {
        if (armed_) ::CancelIPChangeNotify(&overlapped_);
    }
    TAddressWatch(const TAddressWatch&) = delete;
    TAddressWatch& operator=(const TAddressWatch&) = delete;

    bool Changed()
    {
        if (!armed_ || ::WaitForSingleObject(event_.Get(), 0) != WAIT_OBJECT_0) return false;
        Arm();
        return true;
    }

private:
    void Arm()
    {
        ::ResetEvent(event_.Get());
        HANDLE ignored = nullptr;
        armed_ = event_ && ::NotifyAddrChange(&ignored, &overlapped_) == ERROR_IO_PENDING;
        if (!armed_) Trace("Proxy: network changes cannot be watched here");
    }

    ScopedHandle event_{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    OVERLAPPED overlapped_{};
    bool armed_ = false;
};

TProxyLookup WinHttpLookup(const std::wstring& url, bool detect, const std::wstring& script)
{
    TProxyLookup out;
    ScopedInternet session(::WinHttpOpen(L"Tessaly", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                         WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session) return out;
    // Bounds the script's download; the caller does not wait that long.
    ::WinHttpSetTimeouts(session.Get(), 5000, 5000, 5000, 5000);
    WINHTTP_AUTOPROXY_OPTIONS options{};
    if (detect) {
        options.dwFlags |= WINHTTP_AUTOPROXY_AUTO_DETECT;
        options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
    }
    if (!script.empty()) {
        options.dwFlags |= WINHTTP_AUTOPROXY_CONFIG_URL;
        options.lpszAutoConfigUrl = script.c_str();
    }
    // A script on a server that asks for a login gets the user's own.
    options.fAutoLogonIfChallenged = TRUE;
    WINHTTP_PROXY_INFO info{};
    if (::WinHttpGetProxyForUrl(session.Get(), url.c_str(), &options, &info)) {
        out.Answered = true;
        std::wstring proxy = TakeGlobal(info.lpszProxy);
        TakeGlobal(info.lpszProxyBypass);
        if (info.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY) out.Proxy = std::move(proxy);
    } else {
        const DWORD error = ::GetLastError();
        out.DetectionFailed = error == ERROR_WINHTTP_AUTODETECTION_FAILED;
        Trace("Proxy: automatic configuration failed, error " + std::to_string(error));
    }
    return out;
}

} // namespace

std::wstring ProxyForScheme(const std::wstring& list, const std::wstring& scheme)
{
    std::wstring generic, own;
    ForEachEntry(list, [&](std::wstring_view entry) {
        const size_t equals = entry.find(L'=');
        if (equals == std::wstring_view::npos) {
            if (generic.empty()) generic = ProxyAddress(entry);
        } else if (SameText(entry.substr(0, equals), scheme)) {
            own = ProxyAddress(entry.substr(equals + 1));
            return true;
        }
        return false;
    });
    return own.empty() ? generic : own;
}

bool OnBypassList(const std::wstring& list, const std::wstring& host, int port)
{
    bool bypass = false;
    ForEachEntry(list, [&](std::wstring_view entry) {
        if (SameText(entry, L"<local>")) {
            bypass = host.find(L'.') == std::wstring::npos && host.find(L':') == std::wstring::npos;
            return bypass;
        }
        entry = WithoutScheme(entry);
        // "host:port" names one port of the host; "[::1]" keeps its colons.
        const size_t colon = entry.rfind(L':');
        const size_t bracket = entry.rfind(L']');
        if (colon != std::wstring_view::npos && (bracket == std::wstring_view::npos || colon > bracket)) {
            const std::wstring_view digits = entry.substr(colon + 1);
            if (digits != L"*" && digits != std::to_wstring(port)) return false;
            entry = entry.substr(0, colon);
        }
        bypass = WildcardMatch(entry, host);
        return bypass;
    });
    return bypass;
}

TProxySources TProxySources::System()
{
    TProxySources sources;
    sources.User = CurrentUserSettings;
    sources.Machine = MachineDefaultSettings;
    sources.Lookup = WinHttpLookup;
    sources.NetworkChanged = [] {
        static TAddressWatch watch;
        return watch.Changed();
    };
    return sources;
}

// Shared with the lookups that run on their own threads, which may outlive
// the resolver.
struct TProxyResolver::State {
    struct Entry {
        bool started = false;
        bool done = false;
        bool waitedOut = false;   // a request went on without the answer: later ones do not wait
        unsigned serial = 0;      // of the lookup that fills it; a forgotten one's answer is dropped
        unsigned long long retryAt = 0;   // a failed lookup is asked again from then on
        TProxyLookup result;
    };
    // Why the settings are to be read again at the next request.
    enum class Reread { No, Failure, Network, Changed };

    TProxySources sources;
    TProxySettings user, machineDefault;
    int limitMs = LookupLimitMs;

    std::mutex mutex;
    std::condition_variable answered;
    std::map<std::wstring, Entry> cache;   // by scheme, host and port; entries are never erased
    unsigned lastSerial = 0;
    bool detectionFailed = false;          // no WPAD here: not asked again before detectionRetryAt
    unsigned long long detectionRetryAt = 0;
    unsigned long long lookupRetryMs = RetryFirstMs;    // the wait after the next failed lookup
    Reread reread = Reread::No;
    unsigned long long failureRereadAt = 0;             // a failed request is heeded from then on
    unsigned long long failureRetryMs = RetryFirstMs;

    unsigned long long Now() const { return sources.Clock ? sources.Clock() : ::GetTickCount64(); }

    void Read(const char* why)
    {
        user = sources.User ? sources.User() : TProxySettings{};
        machineDefault = sources.Machine ? sources.Machine() : TProxySettings{};
        Trace(std::string("Proxy settings (") + why + "): detect " + (user.AutoDetect ? "Y" : "N") +
              ", script \"" + WideToGbk(user.ScriptUrl) + "\", proxy \"" + WideToGbk(user.Proxy) +
              "\", bypass \"" + WideToGbk(user.Bypass) + "\"");
    }

    // Under the lock, first thing of every request: the settings read again
    // when something said so, and what automatic configuration found
    // forgotten with the old settings.
    void Refresh()
    {
        if (sources.NetworkChanged && sources.NetworkChanged() && reread < Reread::Network)
            reread = Reread::Network;
        if (reread == Reread::No) return;
        static const char* const why[] = {"", "after a failed request", "the network changed", "changed"};
        Read(why[static_cast<int>(reread)]);
        for (auto& [key, entry] : cache) entry = Entry{};
        detectionFailed = false;
        if (reread != Reread::Failure) {
            lookupRetryMs = RetryFirstMs;
            failureRereadAt = 0;
            failureRetryMs = RetryFirstMs;
        }
        reread = Reread::No;
    }

    // A lookup's answer, on its own thread.
    void Answered(const std::wstring& key, unsigned serial, const TProxyLookup& result)
    {
        const std::lock_guard done(mutex);
        const auto found = cache.find(key);
        if (found == cache.end() || found->second.serial != serial) return;   // forgotten meanwhile
        Entry& entry = found->second;
        entry.done = true;
        entry.result = result;
        if (result.Answered) {
            lookupRetryMs = RetryFirstMs;
        } else {
            entry.retryAt = Now() + lookupRetryMs;
            if (result.DetectionFailed) {
                detectionFailed = true;
                detectionRetryAt = entry.retryAt;
            }
            lookupRetryMs = std::min(lookupRetryMs * 2, RetryLongestMs);
        }
        answered.notify_all();
    }

    // The answer of automatic configuration; none when there is no such
    // configuration, it failed or it did not answer in time.
    std::optional<TProxyRoute> Automatic(std::unique_lock<std::mutex>& lock, const std::wstring& url,
                                         const CrackedUrl& cracked, const std::shared_ptr<State>& self)
    {
        const unsigned long long now = Now();
        if (detectionFailed && now >= detectionRetryAt) detectionFailed = false;
        const bool detect = user.AutoDetect && !detectionFailed;
        if (!detect && user.ScriptUrl.empty()) return std::nullopt;
        if (!sources.Lookup) return std::nullopt;
        const std::wstring key = cracked.Scheme + L"://" + cracked.Host + L":" + std::to_wstring(cracked.Port);
        Entry& entry = cache[key];   // map entries stay where they are
        if (entry.done && !entry.result.Answered && now >= entry.retryAt) entry = Entry{};
        if (!entry.started) {
            entry.started = true;
            entry.serial = ++lastSerial;
            Trace("Proxy: looking up " + WideToGbk(key));
            std::thread([self, key, url, detect, script = user.ScriptUrl, serial = entry.serial] {
                self->Answered(key, serial, self->sources.Lookup(url, detect, script));
            }).detach();
        }
        if (!entry.done && !entry.waitedOut &&
            !answered.wait_for(lock, std::chrono::milliseconds(limitMs), [&] { return entry.done; })) {
            entry.waitedOut = true;
            Trace("Proxy: no automatic configuration in time for " + WideToGbk(key));
        }
        if (!entry.done || !entry.result.Answered) return std::nullopt;
        return TProxyRoute{FirstProxy(entry.result.Proxy)};
    }
};

TProxyResolver::TProxyResolver() : TProxyResolver(TProxySources::System()) {}

TProxyResolver::TProxyResolver(TProxySettings user, TProxySettings machineDefault, Lookup lookup, int limitMs)
    : TProxyResolver(
          [&] {
              TProxySources sources;
              sources.User = [user] { return user; };
              sources.Machine = [machineDefault] { return machineDefault; };
              sources.Lookup = std::move(lookup);
              return sources;
          }(),
          limitMs)
{
}

TProxyResolver::TProxyResolver(TProxySources sources, int limitMs) : state_(std::make_shared<State>())
{
    state_->sources = std::move(sources);
    state_->limitMs = limitMs;
    state_->Read("start");
}

TProxyResolver::~TProxyResolver() = default;

TProxyRoute TProxyResolver::RouteFor(const std::wstring& url)
{
    const std::wstring& wide = url;
    const std::optional<CrackedUrl> cracked = Crack(wide);
    if (!cracked) return {};
    State& s = *state_;
    std::unique_lock lock(s.mutex);
    s.Refresh();
    // Internet Options' order: automatic configuration first, then the
    // fixed proxy; then the machine's default; then direct.
    if (auto route = s.Automatic(lock, wide, *cracked, state_)) return *route;
    if (auto route = FixedRoute(s.user, *cracked)) return *route;
    if (auto route = FixedRoute(s.machineDefault, *cracked)) return *route;
    return {};
}

void TProxyResolver::SettingsChanged()
{
    const std::lock_guard lock(state_->mutex);
    state_->reread = State::Reread::Changed;
}

void TProxyResolver::RequestFailed()
{
    State& s = *state_;
    const std::lock_guard lock(s.mutex);
    const unsigned long long now = s.Now();
    if (now < s.failureRereadAt) return;
    s.failureRereadAt = now + s.failureRetryMs;
    s.failureRetryMs = std::min(s.failureRetryMs * 2, RetryLongestMs);
    if (s.reread == State::Reread::No) s.reread = State::Reread::Failure;
}

std::shared_ptr<TProxyResolver> TProxyResolver::Shared()
{
    static const std::shared_ptr<TProxyResolver> shared = std::make_shared<TProxyResolver>();
    return shared;
}
