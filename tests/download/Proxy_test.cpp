// The route of a request: the user's proxy settings read the way Internet
// Options means them, automatic configuration bounded and kept per host,
// both looked at anew after a change or a failure, and the HTTP client going
// through the test forward proxy.
#include "download/ProxyResolver.h"
#include "tests/download/DownloadTest.h"
#include "tests/support/ForwardProxy.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>

namespace {

TEST(ProxyLists, TheProxyOfAScheme)
{
    const struct {
        const wchar_t* list;
        const wchar_t* scheme;
        const wchar_t* proxy;
    } cases[] = {
        {L"proxy:8080", L"http", L"proxy:8080"},
        {L"proxy:8080", L"https", L"proxy:8080"},
        {L"http://proxy:8080/", L"http", L"proxy:8080"},
        {L"http=a:1;https=b:2;ftp=c:3", L"http", L"a:1"},
        {L"http=a:1;https=b:2;ftp=c:3", L"HTTPS", L"b:2"},
        {L"ftp=c:3;socks=d:4", L"http", L""},       // none for http: direct
        {L"https=b:2 generic:9", L"http", L"generic:9"},
        {L"", L"http", L""},
    };
    // The wide list is converted with WideToGbk so a failing case can be printed in gtest's narrow
    // output.
    for (const auto& c : cases) EXPECT_EQ(ProxyForScheme(c.list, c.scheme), c.proxy) << WideToGbk(c.list);
}

// "<local>" matches only names without a dot, in any case. "*" wildcards match names and
// addresses, and a scheme prefix on an entry is ignored. Entries split by ";", "," or spaces, and
// empty entries match nothing. An entry with a port matches only that port, unless the port is
// "*".
TEST(ProxyLists, TheBypassList)
{
    const struct {
        const wchar_t* list;
        const wchar_t* host;
        int port;
        bool bypass;
    } cases[] = {
        {L"<local>", L"intranet", 80, true},
        {L"<local>", L"catalog.example.com", 80, false},
        {L"<LOCAL>", L"intranet", 80, true},
        {L"*.example.com", L"catalog.example.com", 80, true},
        {L"*.example.com", L"example.com", 80, false},
        {L"Example.COM", L"example.com", 80, true},
        {L"10.*;192.168.*", L"192.168.1.20", 80, true},
        {L"10.*;192.168.*", L"172.16.0.1", 80, false},
        {L"a.test, b.test  c.test", L"c.test", 80, true},
        {L"http://catalog.test", L"catalog.test", 80, true},
        {L"catalog.test:8080", L"catalog.test", 8080, true},
        {L"catalog.test:8080", L"catalog.test", 80, false},
        {L"*.test:*", L"x.test", 1234, true},
        {L"127.0.0.1;<local>", L"127.0.0.1", 41623, true},
        {L"", L"anything", 80, false},
        {L";;", L"anything", 80, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OnBypassList(c.list, c.host, c.port), c.bypass) << WideToGbk(c.list) << " / " << WideToGbk(c.host);
}

// The lookup given to resolvers whose settings name no script and no detection. Reaching it
// records a failure, but it still returns an empty answer so the test goes on.
TProxyLookup NoLookup(const std::wstring&, bool, const std::wstring&)
{
    ADD_FAILURE() << "no automatic configuration is set, yet it was looked up";
    return {};
}

// The user's settings come before the machine's, and the machine's proxy and bypass list apply
// only when the user set nothing. A URL that is not http or https gets no proxy.
TEST(ProxyResolver, FixedProxyBypassDefaultAndDirect)
{
    TProxySettings fixed;
    fixed.Proxy = L"http=office:3128;https=secure:3129";
    fixed.Bypass = L"*.intranet.test;<local>";
    TProxySettings machine;
    machine.Proxy = L"machine:8000";
    machine.Bypass = L"skip.test";
    const struct {
        const char* name;
        TProxySettings user, machine;
        const wchar_t* url;
        const wchar_t* proxy;
    } cases[] = {
        {"fixed, http", fixed, {}, L"http://catalog.example.com/wallfiles/filetotal.xmz", L"office:3128"},
        {"fixed, https", fixed, {}, L"https://catalog.example.com/", L"secure:3129"},
        {"on the bypass list", fixed, {}, L"http://files.intranet.test/a.jpg", L""},
        {"a name without a dot", fixed, {}, L"http://fileserver/a.jpg", L""},
        {"the user's before the machine's", fixed, machine, L"http://catalog.example.com/", L"office:3128"},
        {"machine default", {}, machine, L"http://catalog.example.com/", L"machine:8000"},
        {"machine bypass", {}, machine, L"http://skip.test/", L""},
        {"nothing set", {}, {}, L"http://catalog.example.com/", L""},
        {"no http address", fixed, {}, L"file:///C:/x.jpg", L""},
    };
    for (const auto& c : cases) {
        // A new resolver for each case, so no route kept from an earlier case can answer a later
        // one.
        TProxyResolver resolver(c.user, c.machine, NoLookup);
        EXPECT_EQ(resolver.RouteFor(c.url).Proxy, c.proxy) << c.name;
    }
}

// A scripted automatic configuration: counts its lookups, and can hold one
// until released.
struct FakeLookup {
    // calls counts lookups started and finished counts lookups returned; while they differ, a
    // lookup is being held.
    std::atomic<int> calls{0};
    std::atomic<int> finished{0};
    TProxyLookup answer;
    // A manual-reset event, created set, so lookups return at once until a test resets it. While
    // reset, each lookup blocks for up to 30 s or until it is set again.
    ScopedHandle release{::CreateEventW(nullptr, TRUE, TRUE, nullptr)};   // set: answer at once

    // The function captures this, so the FakeLookup must outlive every call, even one still
    // running after its resolver is gone. The tests create it before the resolver and hold it in a
    // shared_ptr.
    TProxyResolver::Lookup Function()
    {
        return [this](const std::wstring&, bool, const std::wstring&) {
            ++calls;
            ::WaitForSingleObject(release.Get(), 30000);
            ++finished;
            // The answer returned is whatever answer holds when the wait ends, not when the lookup
            // began.
            return answer;
        };
    }
};

// A script's answer "pac-proxy:8080; other:8080" routes through its first entry and is used
// instead of the fixed proxy. A second URL on the same host reuses the kept answer, and a new host
// causes a new lookup.
TEST(ProxyResolver, AnAutomaticAnswerIsKeptPerHostAndComesBeforeTheFixedProxy)
{
    auto lookup = std::make_shared<FakeLookup>();
    lookup->answer.Answered = true;
    lookup->answer.Proxy = L"pac-proxy:8080; other:8080";
    TProxySettings user;
    user.ScriptUrl = L"http://wpad.example.com/proxy.pac";
    user.Proxy = L"fixed:3128";
    TProxyResolver resolver(user, {}, lookup->Function());

    EXPECT_EQ(resolver.RouteFor(L"http://a.example.com/1.jpg").Proxy, L"pac-proxy:8080");
    EXPECT_EQ(resolver.RouteFor(L"http://a.example.com/2.jpg").Proxy, L"pac-proxy:8080");
    EXPECT_EQ(lookup->calls.load(), 1) << "one lookup per host";
    EXPECT_EQ(resolver.RouteFor(L"http://b.example.com/1.jpg").Proxy, L"pac-proxy:8080");
    EXPECT_EQ(lookup->calls.load(), 2);

    // A script that says DIRECT.
    lookup->answer.Proxy.clear();
    // A new host, so the emptied answer is actually fetched; an answered lookup with no proxy
    // means DIRECT.
    EXPECT_TRUE(resolver.RouteFor(L"http://c.example.com/").Direct());
}

// A detection that found nothing falls back to the fixed proxy. The failure is remembered across
// hosts, so the lookup runs once for three URLs on two hosts.
TEST(ProxyResolver, NoWpadIsAskedOnceAndTheFixedProxyServes)
{
    auto lookup = std::make_shared<FakeLookup>();
    lookup->answer.DetectionFailed = true;
    TProxySettings user;
    user.AutoDetect = true;
    user.Proxy = L"fixed:3128";
    TProxyResolver resolver(user, {}, lookup->Function());
    for (const wchar_t* url : {L"http://a.example.com/", L"http://b.example.com/", L"http://a.example.com/x"})
        EXPECT_EQ(resolver.RouteFor(url).Proxy, L"fixed:3128") << url;
    EXPECT_EQ(lookup->calls.load(), 1) << "detection that found nothing is not repeated for other hosts";
}

TEST(ProxyResolver, ALookupThatDoesNotAnswerIsNotWaitedForAndItsLateAnswerServesLaterRequests)
{
    auto lookup = std::make_shared<FakeLookup>();
    lookup->answer.Answered = true;
    lookup->answer.Proxy = L"late:8080";
    ::ResetEvent(lookup->release.Get());
    TProxySettings user;
    user.AutoDetect = true;
    // The release event is reset, so the lookup blocks and RouteFor must return without it; with
    // no fixed proxy the route is direct. The resolver is held by pointer so it can be destroyed
    // while a later lookup is still held.
    auto resolver = std::make_unique<TProxyResolver>(user, TProxySettings{}, lookup->Function(), 100);

    EXPECT_TRUE(resolver->RouteFor(L"http://a.example.com/").Direct()) << "went on without the answer";
    EXPECT_TRUE(resolver->RouteFor(L"http://a.example.com/").Direct());
    // A second request for the same host while the first lookup is pending must not start another
    // lookup.
    EXPECT_EQ(lookup->calls.load(), 1) << "the lookup under way is not started again";

    ::SetEvent(lookup->release.Get());
    ASSERT_TRUE(WaitUntil([&] { return lookup->finished.load() == 1; }));
    // Polled, because the resolver may store the late answer only after the lookup returns, which
    // is after finished counts it.
    EXPECT_TRUE(WaitUntil([&] { return resolver->RouteFor(L"http://a.example.com/").Proxy == L"late:8080"; }));

    // A lookup may outlive its resolver.
    ::ResetEvent(lookup->release.Get());
    // Starts a lookup for a new host, destroys the resolver while that lookup is held, and then
    // releases it. The lookup must still finish without its resolver.
    resolver->RouteFor(L"http://other.example.com/");
    resolver.reset();
    ::SetEvent(lookup->release.Get());
    EXPECT_TRUE(WaitUntil([&] { return lookup->finished.load() == 2; }));
}

// ---- Looking again -----------------------------------------------------------

// Sources whose settings, answers, clock and network the test turns.
struct TurningSources {
    // Guards user and reads, which the User source and SetUser and Reads all touch, so each of
    // them locks it.
    std::mutex mutex;
    TProxySettings user;
    int reads = 0;
    // A fake clock in ms, starting at 1000, which tests advance to step past retry waits without
    // sleeping.
    std::atomic<unsigned long long> now{1000};
    // Exchanged back to false on each query, so one setting reports one network change once.
    std::atomic<bool> networkChanged{false};
    std::shared_ptr<FakeLookup> lookup = std::make_shared<FakeLookup>();

    // Each source captures this, so the TurningSources must outlive the resolver built from them;
    // the tests declare it first.
    TProxySources Sources()
    {
        TProxySources sources;
        sources.User = [this] {
            const std::lock_guard lock(mutex);
            ++reads;
            return user;
        };
        sources.Lookup = lookup->Function();
        sources.Clock = [this] { return now.load(); };
        sources.NetworkChanged = [this] { return networkChanged.exchange(false); };
        return sources;
    }
    void SetUser(TProxySettings settings)
    {
        const std::lock_guard lock(mutex);
        user = std::move(settings);
    }
    int Reads()
    {
        const std::lock_guard lock(mutex);
        return reads;
    }
};

// Settings with automatic detection on; fixedProxy serves when detection finds nothing, and empty
// means direct.
TProxySettings Detecting(const wchar_t* fixedProxy)
{
    TProxySettings settings;
    settings.AutoDetect = true;
    settings.Proxy = fixedProxy;
    return settings;
}

// A lookup that answered with the given proxy list.
TProxyLookup Found(const wchar_t* proxy)
{
    TProxyLookup answer;
    answer.Answered = true;
    answer.Proxy = proxy;
    return answer;
}

// A lookup whose automatic detection found no configuration.
TProxyLookup NoWpad()
{
    TProxyLookup answer;
    answer.DetectionFailed = true;
    return answer;
}

// A laptop that starts on a network without WPAD and is later taken to
// one with it: automatic detection is asked again after a wait that doubles
// with each failure and stops growing at the longest.
TEST(ProxyResolver, ADetectionThatFoundNothingIsAskedAgainAfterABoundedWait)
{
    TurningSources turning;
    turning.SetUser(Detecting(L""));
    turning.lookup->answer = NoWpad();
    TProxyResolver resolver(turning.Sources());
    const wchar_t* const url = L"http://catalog.example.com/wallfiles/filetotal.xmz";

    // Mirrors the resolver's expected schedule: the first wait is RetryFirstMs, it doubles after
    // each failure, and it is capped at RetryLongestMs.
    unsigned long long wait = TProxyResolver::RetryFirstMs;
    for (int failure = 1; failure <= 7; ++failure) {
        SCOPED_TRACE("failure " + std::to_string(failure));
        EXPECT_TRUE(resolver.RouteFor(url).Direct());
        ASSERT_EQ(turning.lookup->calls.load(), failure);
        // One ms short of the wait, neither this host nor another may cause a new detection; the
        // next ms makes the following RouteFor ask again.
        turning.now += wait - 1;
        EXPECT_TRUE(resolver.RouteFor(url).Direct());
        EXPECT_TRUE(resolver.RouteFor(L"http://other.example.com/").Direct());
        EXPECT_EQ(turning.lookup->calls.load(), failure) << "asked again before " << wait << " ms";
        turning.now += 1;
        wait = std::min(wait * 2, TProxyResolver::RetryLongestMs);
    }
    // Seven failures are enough for the doubling to reach the cap.
    EXPECT_EQ(wait, TProxyResolver::RetryLongestMs);

    // At the office: the next time it is asked, detection answers.
    turning.lookup->answer = Found(L"office:8080");
    // The clock already stands at the end of the last wait, so this call is the eighth lookup.
    EXPECT_EQ(resolver.RouteFor(url).Proxy, L"office:8080");
    EXPECT_EQ(turning.lookup->calls.load(), 8);
    // Ten longest waits later, a detection that answered is still not asked again.
    turning.now += 10 * TProxyResolver::RetryLongestMs;
    EXPECT_EQ(resolver.RouteFor(url).Proxy, L"office:8080");
    EXPECT_EQ(turning.lookup->calls.load(), 8) << "an answer is kept";
}

// What tells the resolver to look again: Windows saying the settings
// changed, a changed network, a request that failed. Until then the route
// found stays; after it the settings are read again and automatic
// detection asked anew.
TEST(ProxyResolver, TheSettingsAreReadAgainWhenTheyChangedTheNetworkChangedOrARequestFailed)
{
    // The three ways of telling the resolver to look again; each case starts from a fresh resolver
    // and sources.
    const struct {
        const char* name;
        void (*tell)(TProxyResolver&, TurningSources&);
    } cases[] = {
        {"Windows said they changed", [](TProxyResolver& r, TurningSources&) { r.SettingsChanged(); }},
        {"the network changed", [](TProxyResolver&, TurningSources& t) { t.networkChanged = true; }},
        {"a request failed", [](TProxyResolver& r, TurningSources&) { r.RequestFailed(); }},
    };
    const wchar_t* const url = L"http://catalog.example.com/";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TurningSources turning;
        turning.SetUser(Detecting(L"office-fixed:3128"));
        turning.lookup->answer = Found(L"office-pac:8080");
        TProxyResolver resolver(turning.Sources());
        EXPECT_EQ(resolver.RouteFor(url).Proxy, L"office-pac:8080");
        EXPECT_EQ(turning.Reads(), 1);

        // At home: no WPAD, another fixed proxy.
        turning.SetUser(Detecting(L"home:3128"));
        turning.lookup->answer = NoWpad();
        // Settings and answer have both changed, but until the resolver is told, it reads nothing
        // and asks nothing.
        EXPECT_EQ(resolver.RouteFor(url).Proxy, L"office-pac:8080") << "nothing said: the route found stays";
        EXPECT_EQ(turning.Reads(), 1);
        EXPECT_EQ(turning.lookup->calls.load(), 1);

        c.tell(resolver, turning);
        // Once told, the resolver rereads the settings and detection is asked again. Detection
        // finds nothing this time, so the new fixed proxy serves.
        EXPECT_EQ(resolver.RouteFor(url).Proxy, L"home:3128");
        EXPECT_EQ(turning.Reads(), 2);
        EXPECT_EQ(turning.lookup->calls.load(), 2) << "detection asked anew";
        EXPECT_EQ(resolver.RouteFor(url).Proxy, L"home:3128");
        // A later route uses what was read after the telling, without reading the settings again.
        EXPECT_EQ(turning.Reads(), 2) << "read once per telling";
    }
}

// Failing requests do not read the settings at every failure: once, then
// after a wait that doubles; a change Windows announces is heeded at once
// and starts the waits over.
TEST(ProxyResolver, FailedRequestsReadTheSettingsAgainAtMostOncePerWait)
{
    TurningSources turning;
    // No settings are set, so every route is direct; the test counts only reads of the settings.
    TProxyResolver resolver(turning.Sources());
    const wchar_t* const url = L"http://catalog.example.com/";
    const auto failAndRoute = [&] {
        resolver.RequestFailed();
        resolver.RouteFor(url);
        return turning.Reads();
    };
    // The count of 2 is the resolver's first read plus the reread caused by the failure.
    EXPECT_EQ(failAndRoute(), 2);
    EXPECT_EQ(failAndRoute(), 2);
    turning.now += TProxyResolver::RetryFirstMs - 1;
    EXPECT_EQ(failAndRoute(), 2);
    turning.now += 1;
    // With the clock at t = RetryFirstMs after the reread, the next failure rereads at once. The
    // next wait is then 2 × RetryFirstMs, so a failure one RetryFirstMs later is ignored and one
    // after two is heeded.
    EXPECT_EQ(failAndRoute(), 3);
    turning.now += TProxyResolver::RetryFirstMs;
    EXPECT_EQ(failAndRoute(), 3) << "the second wait is twice the first";
    turning.now += TProxyResolver::RetryFirstMs;
    EXPECT_EQ(failAndRoute(), 4);

    // A change announced by Windows is read at once, and the retry waits start over, so the very
    // next failure rereads as well.
    resolver.SettingsChanged();
    resolver.RouteFor(url);
    EXPECT_EQ(turning.Reads(), 5);
    EXPECT_EQ(failAndRoute(), 6) << "a change starts the waits over";
}

// The HTTP client tells its resolver when a request reached nothing: the
// proxy of the office is gone at home, and the next request goes the way
// the settings now say.
TEST_F(DownloadTest, ARequestThatReachedNothingMakesTheNextOneLookForItsWayAgain)
{
    // The first request goes through a proxy where nothing listens, so it fails with status 0 and
    // never reaches the server. The client reports the failure to its resolver, so after the
    // settings are cleared the next request rereads them once and goes direct.
    const std::string bytes = Serve("a.bin", 1000);
    TurningSources turning;
    TProxySettings office;
    office.Proxy = L"127.0.0.1:1";   // nothing listens there
    turning.SetUser(office);
    // The first argument is the User-Agent sent, as the proxied test below checks on the server's
    // log.
    THttpClient client("Tessaly9.8.7.6", 5000, std::make_shared<TProxyResolver>(turning.Sources()));

    std::string body;
    const THttpAnswer failed = client.Get(server.Url("a.bin"), 0, 0, 5000, 1 << 20, body);
    EXPECT_EQ(failed.Status, 0);
    EXPECT_TRUE(server.Requests("GET", "a.bin").empty());

    turning.SetUser({});   // at home: direct
    body.clear();
    EXPECT_TRUE(client.Get(server.Url("a.bin"), 0, 0, 5000, 1 << 20, body).Ok());
    EXPECT_TRUE(body == bytes);
    EXPECT_EQ(turning.Reads(), 2);
}

// The client against the test forward proxy, which alone knows the
// catalog's host name.
class ProxiedClient : public DownloadTest {
protected:
    // The base SetUp may itself skip; GTEST_SKIP there returns only from that function, hence the
    // return here.
    void SetUp() override
    {
        DownloadTest::SetUp();
        if (IsSkipped()) return;
        if (!ForwardProxy::Available()) GTEST_SKIP() << "no forward proxy (TESSALY_PROXY_ADDR)";
    }

    // The file's address under the name only the proxy resolves.
    std::string ProxyOnlyUrl(const std::string& name) const
    {
        // ProxyOnlyHost with the test server's path, so the address is reachable only through the
        // forward proxy.
        return "http://" + std::string(ProxyOnlyHost) + server.Path(name);
    }
    // The proxy's log, limited to requests for the test server's paths.
    std::vector<std::string> ProxyLog() const { return ForwardProxy::Requests(server.Path("")); }

    // A resolver whose fixed proxy is the forward proxy and whose bypass list is given. NoLookup,
    // because no script or detection is set.
    static std::shared_ptr<TProxyResolver> Resolver(const std::wstring& bypass)
    {
        TProxySettings user;
        user.Proxy = GbkToWide(ForwardProxy::Address());
        user.Bypass = bypass;
        return std::make_shared<TProxyResolver>(user, TProxySettings{}, NoLookup);
    }
};

TEST_F(ProxiedClient, GetsAndRangesGoThroughTheProxyAndBypassedHostsDirect)
{
    const std::string bytes = Serve("a.bin", 30000);
    THttpClient client("Tessaly9.8.7.6", 5000, Resolver(L"127.0.0.1"));

    std::string body;
    const THttpAnswer whole = client.Get(ProxyOnlyUrl("a.bin"), 0, 0, 5000, 1 << 20, body);
    EXPECT_TRUE(whole.Ok());
    EXPECT_EQ(whole.ContentLength, 30000);
    std::string again;
    EXPECT_TRUE(client.Get(ProxyOnlyUrl("a.bin"), 0, 0, 5000, 1 << 20, again).Ok());
    std::string tail;
    // The second and third Get arguments are the first and last byte of a range, and 0, 0 asks for
    // the whole body.
    const THttpAnswer ranged = client.Get(ProxyOnlyUrl("a.bin"), 20000, 29999, 5000, 1 << 20, tail);
    EXPECT_EQ(ranged.Status, 206);
    EXPECT_TRUE(body == bytes) << "whole body through the proxy";
    EXPECT_TRUE(tail == bytes.substr(20000)) << "range through the proxy";
    const std::string url = ProxyOnlyUrl("a.bin");
    // The proxy logs each of the three GETs with the full URL it was sent.
    EXPECT_EQ(ProxyLog(), (std::vector<std::string>{"GET " + url, "GET " + url, "GET " + url}));
    // Every request that reached the server, proxied or not, carries the client's User-Agent.
    for (const VendorRequest& r : server.Log()) EXPECT_EQ(r.UserAgent, "Tessaly9.8.7.6");

    // The bypass list's host goes straight to the server.
    std::string direct;
    EXPECT_TRUE(client.Get(server.Url("a.bin"), 0, 0, 5000, 1 << 20, direct).Ok());
    EXPECT_TRUE(direct == bytes);
    EXPECT_EQ(ProxyLog().size(), 3u);
    EXPECT_EQ(server.Requests("GET", "a.bin").size(), 4u);
}

// With nothing set the route is direct, so the proxy-only host name fails and the proxy sees
// nothing.
TEST_F(ProxiedClient, WithoutTheProxyTheCatalogsNameIsNotReached)
{
    Serve("a.bin", 100);
    THttpClient direct("Tessaly9.8.7.6", 5000, std::make_shared<TProxyResolver>(TProxySettings{}, TProxySettings{}, NoLookup));
    std::string body;
    EXPECT_FALSE(direct.Get(ProxyOnlyUrl("a.bin"), 0, 0, 5000, 1 << 20, body).Ok());
    EXPECT_TRUE(ProxyLog().empty());
}

} // namespace
