// What tessaly-bench's commands share: the clock and the "key value" lines
// bench/run.sh reads.
#pragma once

#include <windows.h>

#include <cstdio>
#include <string>

inline double Seconds()
{
    static const double frequency = [] {
        LARGE_INTEGER f;
        ::QueryPerformanceFrequency(&f);
        return static_cast<double>(f.QuadPart);
    }();
    LARGE_INTEGER now;
    ::QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) / frequency;
}

inline void Put(const char* key, double value)
{
    std::printf("%s %.6f\n", key, value);
    std::fflush(stdout);
}

inline void Put(const char* key, const std::string& value)
{
    std::printf("%s %s\n", key, value.c_str());
    std::fflush(stdout);
}
