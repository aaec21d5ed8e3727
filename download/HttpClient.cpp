#include "download/HttpClient.h"

#include "download/ProxyResolver.h"

#include "download/WinHttpHandle.h"
#include "core/TextCodec.h"
#include "core/comm.h"

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>

namespace {

// A body is read in blocks that grow while they arrive quickly and shrink
// when one takes long, so a block arrives well within the read time-out on
// a slow link too. Under Wine every read is one hand-off to WinHTTP's worker
// and back, and asking what is available first reports at most its 8 KiB
// buffer: large reads are what make a fast link fast.
constexpr DWORD FirstBlock = 64 * 1024;
constexpr DWORD SmallestBlock = 16 * 1024;
constexpr DWORD LargestBlock = 1024 * 1024;
constexpr ULONGLONG QuickBlockMs = 100;   // a block this quick doubles the next
constexpr ULONGLONG SlowBlockMs = 1000;   // one this slow halves it
constexpr DWORD MaxRedirects = 15;
// The closing flag has no event to wait on; waits look at it this often.
constexpr ULONGLONG ClosingPollMs = 50;

std::atomic<long> liveRequests{0};
std::atomic<long long> bodyReads{0};

// What one request shares with WinHTTP's status callback. WinHTTP may still
// call back, and write into Buffer, after the owner gave up and closed the
// request handle; so the owner holds one reference and the handle another,
// dropped by the handle's closing notice, and the last one frees it.
struct RequestContext {
    std::atomic<int> refs{1};
    ScopedHandle done{::CreateEventW(nullptr, FALSE, FALSE, nullptr)};
    DWORD completion = 0;   // callback status that ended the pending step
    DWORD bytes = 0;        // of DATA_AVAILABLE and READ_COMPLETE
    DWORD error = 0;        // of REQUEST_ERROR
    // When the request went out. Some WinHTTPs (Wine's) also wait for the
    // answer's headers before completing the send; from this moment on
    // that wait is bounded by the read time-out, not the connect time-out.
    std::atomic<ULONGLONG> sentAt{0};
    // Where WinHTTP reads the body to; it may write there until the handle
    // has closed, so it belongs to the context, not to the caller.
    std::unique_ptr<char[]> buffer;
    DWORD bufferSize = 0;

    RequestContext() { ++liveRequests; }
    ~RequestContext() { --liveRequests; }
    void AddRef() { ++refs; }
    void Release() { if (--refs == 0) delete this; }
};

// The owner's reference, dropped at scope exit (after the request handle,
// which is declared later, has been closed).
class ContextRef {
public:
    ContextRef() : ctx_(new RequestContext) {}
    ~ContextRef() { ctx_->Release(); }
    ContextRef(const ContextRef&) = delete;
    ContextRef& operator=(const ContextRef&) = delete;
    RequestContext* operator->() const { return ctx_; }
    RequestContext* Get() const { return ctx_; }
private:
    RequestContext* ctx_;
};

void CALLBACK StatusCallback(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD infoLength)
{
    auto* ctx = reinterpret_cast<RequestContext*>(context);
    if (!ctx) return;   // session and connection handles carry no context
    switch (status) {
    case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING:
        ctx->Release();   // the last notice for this handle
        return;
    case WINHTTP_CALLBACK_STATUS_REQUEST_SENT:
        ctx->sentAt = ::GetTickCount64();
        return;
    case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
    case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
        break;
    case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE:
        ctx->bytes = info ? *static_cast<const DWORD*>(info) : 0;
        break;
    case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
        ctx->bytes = infoLength;
        break;
    case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
        ctx->error = info ? static_cast<const WINHTTP_ASYNC_RESULT*>(info)->dwError : ERROR_WINHTTP_INTERNAL_ERROR;
        break;
    default:
        return;
    }
    ctx->completion = status;
    ::SetEvent(ctx->done.Get());
}

long long ParseCount(std::wstring_view text)
{
    while (!text.empty() && text.front() == L' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == L' ') text.remove_suffix(1);
    if (text.empty() || text.size() > 18) return -1;
    long long value = 0;
    for (wchar_t c : text) {
        if (c < L'0' || c > L'9') return -1;
        value = value * 10 + (c - L'0');
    }
    return value;
}

bool QueryText(HINTERNET request, DWORD info, std::wstring& text)
{
    DWORD size = 0;
    ::WinHttpQueryHeaders(request, info, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &size,
                          WINHTTP_NO_HEADER_INDEX);
    if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return false;
    std::wstring buf(size / sizeof(wchar_t) + 1, L'\0');
    if (!::WinHttpQueryHeaders(request, info, WINHTTP_HEADER_NAME_BY_INDEX, buf.data(), &size,
                               WINHTTP_NO_HEADER_INDEX))
        return false;
    buf.resize(size / sizeof(wchar_t));
    text = std::move(buf);
    return true;
}

// "bytes START-END/TOTAL"
void ParseContentRange(std::wstring_view text, THttpAnswer& answer)
{
    const size_t unit = text.find(L"bytes");
    if (unit == std::wstring_view::npos) return;
    text.remove_prefix(unit + 5);
    const size_t dash = text.find(L'-');
    const size_t slash = text.find(L'/');
    if (dash == std::wstring_view::npos) return;
    answer.RangeStart = ParseCount(text.substr(0, dash));
    if (slash != std::wstring_view::npos) answer.RangeTotal = ParseCount(text.substr(slash + 1));
}

enum class Waited { Done, Cancelled, TimedOut };

// Waits for the callback that ends a step, for the cancel event and for the
// closing flag. The step times out at `deadline`, or readTimeoutMs after the
// request went out when sentAt is given.
Waited WaitStep(RequestContext& ctx, HANDLE cancel, ULONGLONG deadline, const std::atomic<ULONGLONG>* sentAt,
                int readTimeoutMs)
{
    const HANDLE events[2] = {ctx.done.Get(), cancel};
    for (;;) {
        if (AppClosing.load()) return Waited::Cancelled;
        const ULONGLONG now = ::GetTickCount64();
        if (sentAt && *sentAt) deadline = std::min(deadline, *sentAt + static_cast<ULONGLONG>(readTimeoutMs));
        if (now >= deadline) return Waited::TimedOut;
        const DWORD slice = static_cast<DWORD>(std::min(deadline - now, ClosingPollMs));
        switch (::WaitForMultipleObjects(2, events, FALSE, slice)) {
        case WAIT_OBJECT_0: return Waited::Done;
        case WAIT_TIMEOUT: break;
        default: return Waited::Cancelled;   // the cancel event, or a wait that failed
        }
    }
}

// A session's proxy is fixed when it is opened (and Wine's WinHTTP takes
// it from the session only): one session per route, opened when first used.
ScopedInternet OpenSession(const std::wstring& userAgent, const std::wstring& proxy)
{
    ScopedInternet session(proxy.empty() ? ::WinHttpOpen(userAgent.c_str(), WINHTTP_ACCESS_TYPE_NO_PROXY,
                                                         WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS,
                                                         WINHTTP_FLAG_ASYNC)
                                         : ::WinHttpOpen(userAgent.c_str(), WINHTTP_ACCESS_TYPE_NAMED_PROXY,
                                                         proxy.c_str(), WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC));
    if (session &&
        ::WinHttpSetStatusCallback(session.Get(), StatusCallback,
                                   WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES |
                                       WINHTTP_CALLBACK_FLAG_SEND_REQUEST,
                                   0) == WINHTTP_INVALID_STATUS_CALLBACK)
        session.Reset();
    return session;
}

// A proxy that asks for a Windows login gets the user's own, which costs
// the user nothing; one that wants a name and password typed is not
// answered. True when credentials were set for another try.
bool UseOwnLoginForProxy(HINTERNET request)
{
    DWORD supported = 0, first = 0, target = 0;
    if (!::WinHttpQueryAuthSchemes(request, &supported, &first, &target) || target != WINHTTP_AUTH_TARGET_PROXY)
        return false;
    for (DWORD scheme : {WINHTTP_AUTH_SCHEME_NEGOTIATE, WINHTTP_AUTH_SCHEME_NTLM}) {
        if ((supported & scheme) &&
            ::WinHttpSetCredentials(request, WINHTTP_AUTH_TARGET_PROXY, scheme, nullptr, nullptr, nullptr))
            return true;
    }
    return false;
}

// Closes a request handle on a pool thread. A read that waits for more
// than has arrived cannot be interrupted under Wine, and closing its handle
// waits for it, up to the read time-out; the caller must not. The request's
// context stays alive until the closing notice, as always.
DWORD CALLBACK CloseRequest(void* handle)
{
    ::WinHttpCloseHandle(static_cast<HINTERNET>(handle));
    return 0;
}

void CloseInBackground(ScopedInternet& request)
{
    const HINTERNET handle = request.Release();
    if (handle && !::QueueUserWorkItem(CloseRequest, handle, WT_EXECUTELONGFUNCTION)) ::WinHttpCloseHandle(handle);
}

} // namespace

struct THttpClient::Impl {
    std::wstring userAgent;
    std::shared_ptr<TProxyResolver> proxies;
    ScopedInternet session;                          // direct
    std::map<std::wstring, ScopedInternet> proxied;  // by proxy
    ScopedHandle cancel{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};   // manual reset
    int connectTimeoutMs = 30000;

    // Waits for the callback that ends the step just started. False, with
    // the error in answer, when it failed, timed out or was cancelled.
    bool Step(RequestContext& ctx, int timeoutMs, DWORD expected, THttpAnswer& answer) const
    {
        return Finish(ctx, WaitStep(ctx, cancel.Get(), ::GetTickCount64() + Ms(timeoutMs), nullptr, 0), expected,
                      answer);
    }
    // Sending: connecting may take the connect time-out, waiting for the
    // server after that the read time-out.
    bool SendStep(RequestContext& ctx, int readTimeoutMs, THttpAnswer& answer) const
    {
        const ULONGLONG deadline = ::GetTickCount64() + Ms(connectTimeoutMs) + Ms(readTimeoutMs);
        return Finish(ctx, WaitStep(ctx, cancel.Get(), deadline, &ctx.sentAt, readTimeoutMs),
                      WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE, answer);
    }
    static ULONGLONG Ms(int ms) { return static_cast<ULONGLONG>(std::max(ms, 0)); }
    static bool Finish(const RequestContext& ctx, Waited waited, DWORD expected, THttpAnswer& answer)
    {
        switch (waited) {
        case Waited::Cancelled: answer.Error = ERROR_WINHTTP_OPERATION_CANCELLED; return false;
        case Waited::TimedOut: answer.Error = ERROR_WINHTTP_TIMEOUT; return false;
        case Waited::Done: break;
        }
        if (ctx.completion == expected) return true;
        answer.Error = ctx.completion == WINHTTP_CALLBACK_STATUS_REQUEST_ERROR ? ctx.error
                                                                              : ERROR_WINHTTP_INTERNAL_ERROR;
        return false;
    }

    bool Cancelled() const { return AppClosing.load() || ::WaitForSingleObject(cancel.Get(), 0) == WAIT_OBJECT_0; }

    // A request that reached neither its server nor its proxy may have
    // taken a route that died with a move to another network: the
    // resolver looks at the settings again.
    THttpAnswer Heed(THttpAnswer answer) const
    {
        switch (answer.Status == 0 ? answer.Error : 0) {
        case ERROR_WINHTTP_CANNOT_CONNECT:
        case ERROR_WINHTTP_NAME_NOT_RESOLVED:
        case ERROR_WINHTTP_CONNECTION_ERROR:
        case ERROR_WINHTTP_TIMEOUT: proxies->RequestFailed(); break;
        default: break;
        }
        return answer;
    }

    // The session for the route of a URL; null when it could not be opened.
    HINTERNET SessionFor(const std::wstring& url)
    {
        const TProxyRoute route = proxies->RouteFor(url);
        if (route.Direct()) return session.Get();
        ScopedInternet& opened = proxied[route.Proxy];
        if (!opened) opened = OpenSession(userAgent, route.Proxy);
        return opened.Get();
    }
};

THttpClient::THttpClient(const std::string& userAgent, int connectTimeoutMs,
                         std::shared_ptr<TProxyResolver> proxies)
    : impl_(std::make_unique<Impl>())
{
    impl_->connectTimeoutMs = connectTimeoutMs;
    impl_->userAgent = GbkToWide(userAgent);
    impl_->proxies = proxies ? std::move(proxies) : TProxyResolver::Shared();
    impl_->session = OpenSession(impl_->userAgent, std::wstring());
}

THttpClient::~THttpClient() = default;

bool THttpClient::Valid() const { return impl_->session && impl_->cancel; }

void THttpClient::Cancel() { ::SetEvent(impl_->cancel.Get()); }

void THttpClient::ResetCancel() { ::ResetEvent(impl_->cancel.Get()); }

THttpAnswer THttpClient::Get(const std::string& url, long long rangeStart, long long rangeEnd, int readTimeoutMs,
                             long long maxBytes, std::string& stream, const THttpGetOptions& options)
{
    std::wstring headers;
    const auto add = [&headers](const std::wstring& line) { headers += (headers.empty() ? L"" : L"\r\n") + line; };
    if (rangeStart != 0 || rangeEnd != 0) {
        add(L"Range: bytes=" + std::to_wstring(rangeStart) + L"-" + std::to_wstring(rangeEnd));
        if (!options.IfRange.empty()) add(L"If-Range: " + GbkToWide(options.IfRange));
    }
    if (options.Revalidate) add(L"Cache-Control: no-cache");
    if (!options.IfNoneMatch.empty()) add(L"If-None-Match: " + GbkToWide(options.IfNoneMatch));
    if (!options.IfModifiedSince.empty()) add(L"If-Modified-Since: " + GbkToWide(options.IfModifiedSince));
    return impl_->Heed(Request(L"GET", url, headers, readTimeoutMs, maxBytes, &stream, &options));
}

THttpAnswer THttpClient::Request(const wchar_t* verb, const std::string& url, const std::wstring& headers,
                                 int readTimeoutMs, long long maxBytes, std::string* stream,
                                 const THttpGetOptions* options)
{
    THttpAnswer answer;
    Impl& d = *impl_;
    if (!Valid()) {
        answer.Error = ERROR_INVALID_HANDLE;
        return answer;
    }
    if (d.Cancelled()) {
        answer.Error = ERROR_WINHTTP_OPERATION_CANCELLED;
        return answer;
    }

    // The one conversion of the address: the session's route and the
    // request both take it from here.
    const std::wstring wideUrl = GbkToWide(url);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof(parts);
    parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!::WinHttpCrackUrl(wideUrl.c_str(), static_cast<DWORD>(wideUrl.size()), 0, &parts) ||
        parts.dwHostNameLength == 0) {
        answer.Error = ::GetLastError() ? ::GetLastError() : ERROR_WINHTTP_INVALID_URL;
        return answer;
    }
    const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    std::wstring object(parts.lpszUrlPath ? parts.lpszUrlPath : L"", parts.dwUrlPathLength);
    if (parts.lpszExtraInfo) object.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (object.empty()) object = L"/";

    // The session keeps connections alive: the HEAD and the GET of a file,
    // and the files after it on the same host, go over one connection when
    // the server allows. WinHTTP pools a connection only once its answer
    // has been read to the end; a request given up half-way closes its own,
    // so no half-read connection serves the next.
    const HINTERNET session = d.SessionFor(wideUrl);
    if (!session) {
        answer.Error = ERROR_WINHTTP_INTERNAL_ERROR;
        return answer;
    }
    ScopedInternet connection(::WinHttpConnect(session, host.c_str(), parts.nPort, 0));
    if (!connection) {
        answer.Error = ::GetLastError();
        return answer;
    }
    ContextRef ctx;   // outlives `request`, declared below
    ScopedInternet request(::WinHttpOpenRequest(connection.Get(), verb, object.c_str(), nullptr,
                                                WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                                parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0));
    if (!request) {
        answer.Error = ::GetLastError();
        return answer;
    }
    DWORD_PTR context = reinterpret_cast<DWORD_PTR>(ctx.Get());
    ctx->AddRef();   // the handle's reference, dropped by its closing notice
    if (!::WinHttpSetOption(request.Get(), WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof(context))) {
        ctx->Release();
        answer.Error = ::GetLastError();
        return answer;
    }
    // WinHTTP's own limits match ours, so that a request we gave up on (a
    // closed handle does not stop Wine's worker) ends within them too.
    ::WinHttpSetTimeouts(request.Get(), 0, d.connectTimeoutMs, readTimeoutMs, readTimeoutMs);
    DWORD responseTimeout = static_cast<DWORD>(readTimeoutMs);
    ::WinHttpSetOption(request.Get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &responseTimeout,
                       sizeof(responseTimeout));
    DWORD option = MaxRedirects;
    ::WinHttpSetOption(request.Get(), WINHTTP_OPTION_MAX_HTTP_AUTOMATIC_REDIRECTS, &option, sizeof(option));

    DWORD status = 0;
    // A second round only when a proxy asked for the user's Windows login.
    for (int round = 0; round < 2; ++round) {
        if (!::WinHttpSendRequest(request.Get(), headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(),
                                  headers.empty() ? 0 : static_cast<DWORD>(-1), WINHTTP_NO_REQUEST_DATA, 0, 0,
                                  context)) {
            answer.Error = ::GetLastError();
            return answer;
        }
        if (!d.SendStep(*ctx.Get(), readTimeoutMs, answer)) return answer;
        if (!::WinHttpReceiveResponse(request.Get(), nullptr)) {
            answer.Error = ::GetLastError();
            return answer;
        }
        if (!d.Step(*ctx.Get(), readTimeoutMs, WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE, answer)) return answer;

        DWORD size = sizeof(status);
        status = 0;
        ::WinHttpQueryHeaders(request.Get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                              WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX);
        if (status != HTTP_STATUS_PROXY_AUTH_REQ || round > 0 || !UseOwnLoginForProxy(request.Get())) break;
        ctx->sentAt = 0;
    }
    answer.Status = static_cast<int>(status);
    std::wstring text;
    if (QueryText(request.Get(), WINHTTP_QUERY_CONTENT_LENGTH, text)) answer.ContentLength = ParseCount(text);
    if (QueryText(request.Get(), WINHTTP_QUERY_CONTENT_RANGE, text)) ParseContentRange(text, answer);
    if (QueryText(request.Get(), WINHTTP_QUERY_ETAG, text)) answer.ETag = WideToGbk(text);
    if (QueryText(request.Get(), WINHTTP_QUERY_LAST_MODIFIED, text)) answer.LastModified = WideToGbk(text);

    // The body of an error answer (or of a 304, which has none) is not
    // wanted; the connection closes with the request.
    if (answer.Status < 200 || answer.Status >= 300) {
        answer.Complete = true;
        return answer;
    }
    if (answer.ContentLength > maxBytes) {
        answer.Error = ERROR_WINHTTP_INVALID_SERVER_RESPONSE;
        return answer;
    }
    if (options && options->OnHeaders) {
        const int bodyTimeoutMs = options->OnHeaders(answer);
        if (bodyTimeoutMs <= 0) {
            answer.Error = ERROR_WINHTTP_OPERATION_CANCELLED;
            return answer;
        }
        if (bodyTimeoutMs != readTimeoutMs) {
            readTimeoutMs = bodyTimeoutMs;
            ::WinHttpSetTimeouts(request.Get(), 0, d.connectTimeoutMs, readTimeoutMs, readTimeoutMs);
        }
    }
    long long received = 0;
    DWORD block = FirstBlock;
    for (;;) {
        // What WinHTTP holds already is taken first, as it reports it: a
        // read of more than it holds would run on this thread and wait,
        // uncancelled, for the rest. With its buffer empty, the large read
        // goes to WinHTTP's worker, and the wait for it can be cancelled.
        if (!::WinHttpQueryDataAvailable(request.Get(), nullptr)) {
            answer.Error = ::GetLastError();
            return answer;
        }
        if (!d.Step(*ctx.Get(), readTimeoutMs, WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE, answer)) return answer;
        const DWORD held = ctx->bytes;
        if (held == 0) break;
        DWORD want = std::max(block, held);
        if (answer.ContentLength >= 0)
            want = static_cast<DWORD>(std::clamp<long long>(answer.ContentLength - received, held, want));
        if (ctx->bufferSize < want) {
            ctx->buffer.reset();   // the old block is freed before the larger one is taken
            ctx->buffer.reset(new char[want]);
            ctx->bufferSize = want;
        }
        const ULONGLONG began = ::GetTickCount64();
        DWORD got = 0;
        for (DWORD part : {held, want - held}) {
            if (part == 0) break;
            if (!::WinHttpReadData(request.Get(), ctx->buffer.get() + got, part, nullptr)) {
                answer.Error = ::GetLastError();
                return answer;
            }
            if (!d.Step(*ctx.Get(), readTimeoutMs, WINHTTP_CALLBACK_STATUS_READ_COMPLETE, answer)) {
                CloseInBackground(request);
                return answer;
            }
            ++bodyReads;
            const DWORD arrived = ctx->bytes;
            if (received + arrived > maxBytes) {
                answer.Error = ERROR_WINHTTP_INVALID_SERVER_RESPONSE;
                return answer;
            }
            // Each part is handed on as it arrives, so a block whose rest
            // stalls until an abort or a time-out keeps what came before.
            stream->append(ctx->buffer.get() + got, arrived);
            if (arrived > 0 && options && options->OnBody)
                options->OnBody(answer, ctx->buffer.get() + got, arrived);
            received += arrived;
            got += arrived;
            if (arrived < part) break;
        }
        if (got == 0) break;
        const ULONGLONG took = ::GetTickCount64() - began;
        if (took >= SlowBlockMs)
            block = std::max(block / 2, SmallestBlock);
        else if (got == want && took < QuickBlockMs)
            block = std::min(block * 2, LargestBlock);
    }
    // Without a length the body ends where the server closes.
    answer.Complete = answer.ContentLength < 0 || received == answer.ContentLength;
    if (!answer.Complete) answer.Error = ERROR_WINHTTP_CONNECTION_ERROR;
    return answer;
}

long HttpRequestsInFlight() { return liveRequests.load(); }

long long HttpBodyReads() { return bodyReads.load(); }
