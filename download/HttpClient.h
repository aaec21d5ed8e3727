// One HTTP client on WinHTTP in asynchronous mode: (ranged, conditional)
// GET into memory, with time-outs and a cancel that works from any thread.
// Asynchronous mode is what lets a cancel end a request at once while the
// server sends nothing; a closed handle does not wake a blocked
// synchronous call under Wine.
#pragma once

#include <functional>
#include <memory>
#include <string>

class TProxyResolver;

// What one request brought back. Status 0: no response arrived.
struct THttpAnswer {
    int Status = 0;
    long long ContentLength = -1;   // -1: no Content-Length header
    long long RangeStart = -1;      // from Content-Range; -1 when absent or unreadable
    long long RangeTotal = -1;      // total after the "/"; -1 when absent or "*"
    std::string ETag;               // validators of the version served; empty without
    std::string LastModified;
    bool Complete = false;          // the whole answer (and body) arrived without error
    unsigned long Error = 0;        // WinHTTP error of a failed request, 0 otherwise

    bool Ok() const { return Status >= 200 && Status < 300 && Complete; }
};

// The optional parts of a GET.
struct THttpGetOptions {
    // "If-Range" with this validator (an ETag or a date): the server sends
    // the range only while the file is that version, else the whole file.
    std::string IfRange;
    // "Cache-Control: no-cache": a cache on the way asks the server again
    // before it answers.
    bool Revalidate = false;
    // A conditional request: "If-None-Match" and "If-Modified-Since" with
    // the validators of the copy the caller holds; an unchanged file comes
    // back as 304 without a body. Empty ones are not sent.
    std::string IfNoneMatch;
    std::string IfModifiedSince;
    // Once a 2xx answer's status and headers are in, before its body: the
    // read time-out for the body, in milliseconds; 0 or less when the body
    // is not wanted (the request is given up and its connection closed).
    // Unset: the body is read with the request's time-out.
    std::function<int(const THttpAnswer& answer)> OnHeaders;
    // Each piece of the body as it arrives, with the answer's status and
    // headers already in answer; on the requesting thread.
    std::function<void(const THttpAnswer& answer, const char* data, size_t size)> OnBody;
};

class THttpClient {
public:
    // userAgent is GBK. The connect time-out applies to every request.
    // Each request goes the way the resolver says (the process's shared
    // one when none is given): direct, or through a forward proxy.
    THttpClient(const std::string& userAgent, int connectTimeoutMs,
                std::shared_ptr<TProxyResolver> proxies = nullptr);
    ~THttpClient();
    THttpClient(const THttpClient&) = delete;
    THttpClient& operator=(const THttpClient&) = delete;

    // False when WinHTTP could not be opened; every request then fails.
    bool Valid() const;

    // readTimeoutMs bounds every wait for the server after connecting.
    // GET with "Range: bytes=rangeStart-rangeEnd" unless both are 0. The
    // body received is appended to stream, also when the request fails
    // half-way; more than maxBytes in one answer fails the request.
    THttpAnswer Get(const std::string& url, long long rangeStart, long long rangeEnd, int readTimeoutMs,
                    long long maxBytes, std::string& stream, const THttpGetOptions& options = {});

    // Any thread: the request in progress, and every later one, fail at
    // once until ResetCancel. The process-wide closing flag does the same.
    void Cancel();
    // Owner thread, before a new fetch.
    void ResetCancel();

private:
    struct Impl;
    THttpAnswer Request(const wchar_t* verb, const std::string& url, const std::wstring& headers,
                        int readTimeoutMs, long long maxBytes, std::string* stream,
                        const THttpGetOptions* options = nullptr);
    std::unique_ptr<Impl> impl_;
};

// Requests whose WinHTTP handle has not finished closing yet; for tests
// that check nothing is left behind.
long HttpRequestsInFlight();
// Completed reads of body blocks since the start, for the benchmark.
long long HttpBodyReads();
