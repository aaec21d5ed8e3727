// The catalog's operations report results, never exceptions: a string or a
// record that cannot be allocated fails the operation like any other error.
#pragma once

#include <exception>

template <typename F>
bool NoThrow(F&& body)
{
    try {
        return body();
    } catch (const std::exception&) {
        return false;
    }
}
