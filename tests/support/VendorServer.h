// The test vendor server (tools/vendor_server.py) as seen from a test.
// scripts/run-tests.sh starts it and names it in TESSALY_VENDOR_URL. Each
// VendorServer object works under its own path prefix, so tests running
// side by side never see each other's files, faults or log lines.
#pragma once

#include <string>
#include <vector>

// One line of the server's request log.
struct VendorRequest {
    std::string Method;      // "HEAD", "GET"
    std::string Path;        // as requested, without the query
    std::string Range;       // the Range header, empty without one
    std::string UserAgent;
    int Status = 0;          // 0: no answer was sent (a hanging request)
    long long Sent = 0;      // body bytes sent
    std::string IfRange;     // the If-Range header, empty without one
    std::string Query;       // what followed the "?", empty without one
    std::string IfNoneMatch; // the conditional headers, empty without them
    std::string IfModifiedSince;
    std::string CacheControl;
    long long HeaderBytes = 0;   // of the answer's status line and headers
};

class VendorServer {
public:
    VendorServer();
    // False when no server was started for this run; tests then skip.
    static bool Available();

    // Address and server path of a file of this object's prefix.
    std::string Url(const std::string& name) const;
    std::string Path(const std::string& name) const;

    // Stores bytes as the file name.
    bool Put(const std::string& name, const std::string& bytes) const;
    // Sets the misbehaviour of a file (or, with a name ending in "/",
    // of every file below it): query text such as "head=404" or
    // "drop=4000&times=1". See tools/README-vendor-server.md.
    bool Fault(const std::string& name, const std::string& query) const;
    // Requests under this object's prefix, oldest first.
    std::vector<VendorRequest> Log() const;
    // Requests of one method for one file.
    std::vector<VendorRequest> Requests(const std::string& method, const std::string& name) const;
    // How many connections carried the requests under this object's
    // prefix; -1 when the server could not be asked.
    int Connections() const;

private:
    bool Call(const std::string& verb, const std::string& pathAndQuery, const std::string& body,
              std::string* answer) const;
    std::string base_;     // "http://127.0.0.1:PORT"
    std::string prefix_;   // "/t<pid>-<n>/"
};

// One HTTP request, straight to a server on this machine (base
// "http://127.0.0.1:PORT"), whatever proxy the user's settings name; true
// for status 200.
bool LoopbackCall(const std::string& base, const std::string& verb, const std::string& pathAndQuery,
                  const std::string& body, std::string* answer);

// Percent-escapes a query value.
std::string QueryEscape(const std::string& text);
// Bytes from a fixed pseudo-random sequence.
std::string RandomBytes(size_t count, unsigned seed);
