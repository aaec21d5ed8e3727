// The holder of a WinHTTP handle (session, connection, request), for the
// units that talk to WinHTTP. Include it only where winhttp.h may be: its
// declarations clash with wininet.h.
#pragma once

#include "core/Scoped.h"

#include <windows.h>
#include <winhttp.h>

struct InternetTraits {
    using Handle = HINTERNET;
    static Handle Invalid() { return nullptr; }
    static void Close(Handle h) { ::WinHttpCloseHandle(h); }
};
using ScopedInternet = Scoped<InternetTraits>;
