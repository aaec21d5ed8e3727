// The handlers that turn the worker's notifications into window updates.
// One object for the whole run, created by the entry before any window.
#pragma once

class TDoBetween {
public:
    TDoBetween() = default;
    TDoBetween(const TDoBetween&) = delete;
    TDoBetween& operator=(const TDoBetween&) = delete;
};
