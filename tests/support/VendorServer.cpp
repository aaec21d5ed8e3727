/*
 * Client side of the test vendor server. Each object takes base_ from TESSALY_VENDOR_URL and makes
 * its own path prefix; Url and Path join that prefix to a file name. Put, Fault, Log, Requests and
 * Connections all go through Call to LoopbackCall against the server's /_control paths, sending
 * the prefixed path as an escaped query value. Only status 200 counts, and Put and Fault also need
 * the answer "ok\n". Log turns the server's tab-separated log lines into VendorRequest records.
 * QueryEscape and RandomBytes are free helpers the tests use as well.
 */
#include "tests/support/VendorServer.h"

#include "core/Scoped.h"
#include "core/TextCodec.h"

#include <windows.h>
#include <wininet.h>

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <random>

namespace {

// Tells Scoped that a null HINTERNET is no handle and that InternetCloseHandle closes one, so
// every early return in LoopbackCall releases what it opened.
struct InetTraits {
    using Handle = HINTERNET;
    static Handle Invalid() { return nullptr; }
    static void Close(Handle h) { ::InternetCloseHandle(h); }
};

using Inet = Scoped<InetTraits>;

std::string EnvBase()
{
    const char* value = std::getenv("TESSALY_VENDOR_URL");
    std::string base = value ? value : "";
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base;
}

// There is always at least one field: "a\t\tb" gives {"a", "", "b"}, and "" gives {""}.
std::vector<std::string> SplitTabs(const std::string& line)
{
    std::vector<std::string> fields;
    size_t from = 0;
    for (size_t tab; (tab = line.find('\t', from)) != std::string::npos; from = tab + 1)
        fields.push_back(line.substr(from, tab - from));
    fields.push_back(line.substr(from));
    return fields;
}

} // namespace

VendorServer::VendorServer() : base_(EnvBase())
{
    // The counter is process-wide, so two objects made at the same counter reading still get
    // different prefixes.
    static std::atomic<unsigned> counter{0};
    // Wine hands the same process ids out again and again, and the server
    // keeps every request of the suite: the moment makes a later process
    // with this id a prefix of its own, so it never reads an earlier one's log.
    LARGE_INTEGER now{};
    ::QueryPerformanceCounter(&now);
    // For example, process id 12, counter reading 987654 and first object give "/t12-987654-0/".
    prefix_ = "/t" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(now.QuadPart) + "-" +
              std::to_string(counter++) + "/";
}

// This only reads the environment; the server is not contacted.
bool VendorServer::Available() { return !EnvBase().empty(); }

std::string VendorServer::Url(const std::string& name) const { return base_ + Path(name); }

std::string VendorServer::Path(const std::string& name) const { return prefix_ + name; }

bool VendorServer::Put(const std::string& name, const std::string& bytes) const
{
    std::string answer;
    // The server path is escaped as a query value, so spaces, '&' and GBK bytes in names cannot
    // break the query.
    return Call("PUT", "/_control/file?path=" + QueryEscape(Path(name)), bytes, &answer) && answer == "ok\n";
}

bool VendorServer::Fault(const std::string& name, const std::string& query) const
{
    std::string answer;
    // query is appended unescaped after '&', so callers pass it already in query form.
    return Call("GET", "/_control/fault?path=" + QueryEscape(Path(name)) + "&" + query, {}, &answer) &&
           answer == "ok\n";
}

std::vector<VendorRequest> VendorServer::Log() const
{
    std::vector<VendorRequest> requests;
    std::string text;
    // A failed call gives an empty list, the same as a prefix with no requests.
    if (!Call("GET", "/_control/log?prefix=" + QueryEscape(prefix_), {}, &text)) return requests;
    size_t from = 0;
    for (size_t end; (end = text.find('\n', from)) != std::string::npos; from = end + 1) {
        const std::vector<std::string> f = SplitTabs(text.substr(from, end - from));
        // Lines with fewer than six fields are skipped. Fields 6 to 11 are optional: a missing
        // one, or one written as "-", becomes empty, and HeaderBytes then becomes 0.
        if (f.size() < 6) continue;
        VendorRequest r;
        r.Method = f[0];
        r.Path = f[1];
        r.Range = f[2] == "-" ? "" : f[2];
        r.Status = std::atoi(f[3].c_str());
        r.Sent = std::atoll(f[4].c_str());
        r.UserAgent = f[5] == "-" ? "" : f[5];
        const auto field = [&f](size_t i) { return f.size() > i && f[i] != "-" ? f[i] : std::string(); };
        r.IfRange = field(6);
        r.Query = field(7);
        r.IfNoneMatch = field(8);
        r.IfModifiedSince = field(9);
        r.CacheControl = field(10);
        r.HeaderBytes = std::atoll(field(11).c_str());
        requests.push_back(r);
    }
    return requests;
}

std::vector<VendorRequest> VendorServer::Requests(const std::string& method, const std::string& name) const
{
    std::vector<VendorRequest> found;
    for (const VendorRequest& r : Log())
        if (r.Method == method && r.Path == Path(name)) found.push_back(r);
    return found;
}

int VendorServer::Connections() const
{
    std::string text;
    // A failed call or an empty answer gives -1; an answer that is not a number gives 0.
    if (!Call("GET", "/_control/connections?prefix=" + QueryEscape(prefix_), {}, &text) || text.empty()) return -1;
    return std::atoi(text.c_str());
}

bool VendorServer::Call(const std::string& verb, const std::string& pathAndQuery, const std::string& body,
                        std::string* answer) const
{
    return LoopbackCall(base_, verb, pathAndQuery, body, answer);
}

bool LoopbackCall(const std::string& base, const std::string& verb, const std::string& pathAndQuery,
                  const std::string& body, std::string* answer)
{
    // Without a server nothing is sent over the network.
    if (base.empty()) return false;
    URL_COMPONENTSW parts{};
    parts.dwStructSize = sizeof(parts);
    // A nonzero length asks InternetCrackUrlW to point into wideBase for the host name instead of
    // copying it. That pointer is not NUL-terminated, so the host string is built from pointer and
    // length.
    parts.dwHostNameLength = 1;
    const std::wstring wideBase = GbkToWide(base);
    if (!::InternetCrackUrlW(wideBase.c_str(), 0, 0, &parts)) return false;
    const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);

    // INTERNET_OPEN_TYPE_DIRECT ignores any proxy configured on the machine.
    Inet session(::InternetOpenW(L"tessaly-tests", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0));
    if (!session) return false;
    Inet connection(::InternetConnectW(session.Get(), host.c_str(), parts.nPort, nullptr, nullptr,
                                       INTERNET_SERVICE_HTTP, 0, 0));
    if (!connection) return false;
    // These flags make each request reach the server and leave nothing in the cache or the cookie
    // store that could change a later call.
    Inet request(::HttpOpenRequestW(connection.Get(), GbkToWide(verb).c_str(), GbkToWide(pathAndQuery).c_str(),
                                    nullptr, nullptr, nullptr,
                                    INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE |
                                        INTERNET_FLAG_PRAGMA_NOCACHE | INTERNET_FLAG_NO_COOKIES,
                                    0));
    if (!request) return false;
    if (!::HttpSendRequestW(request.Get(), nullptr, 0, body.empty() ? nullptr : const_cast<char*>(body.data()),
                            static_cast<DWORD>(body.size())))
        return false;
    DWORD status = 0;
    DWORD size = sizeof(status);
    if (!::HttpQueryInfoW(request.Get(), HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr))
        return false;
    std::string text;
    char buffer[16384];
    // The body is read until a read returns zero bytes or fails; it is handed back even when the
    // status is not 200.
    for (DWORD got = 0; ::InternetReadFile(request.Get(), buffer, sizeof(buffer), &got) && got > 0;)
        text.append(buffer, got);
    if (answer) *answer = text;
    return status == 200;
}

std::string QueryEscape(const std::string& text)
{
    // Letters, digits and "/-_.~" stay as they are; every other byte becomes '%' and two uppercase
    // hex digits. Example: "a b" gives "a%20b", and the byte 0xB1 gives "%B1".
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string RandomBytes(size_t count, unsigned seed)
{
    // A fixed seed gives the same bytes on every run; each output contributes its low 8 bits.
    std::mt19937 gen(seed);
    std::string bytes(count, '\0');
    for (char& c : bytes) c = static_cast<char>(gen() & 0xFF);
    return bytes;
}
