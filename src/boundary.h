#pragma once
// The plug-in's boundaries: the loader's entry, the host's callbacks (script
// main, key handler) and the bodies of the plug-in's own threads. No
// exception crosses one: an exception that reaches a boundary (std::bad_alloc
// above all) is caught there and logged in one line, and the caller goes on.
#include <string_view>
#include <utility>

// Logs "{where} failed ({what}): {given_up}" for the exception being handled;
// call it only inside a catch block. Never throws: when not even the line can
// be made, nothing is logged.
void log_caught(std::string_view where, std::string_view given_up) noexcept;

// Runs `body`: true when it ended normally, false when it threw, which is
// logged with log_caught unless `quiet`.
template <typename Body>
bool guarded(std::string_view where, std::string_view given_up, Body&& body, bool quiet = false) noexcept {
    try {
        std::forward<Body>(body)();
        return true;
    } catch (...) {
        if (!quiet) log_caught(where, given_up);
        return false;
    }
}

// Runs `body` and drops what it throws without a line, where even the log
// line may fail (the last steps of an unload): true when it ended normally.
template <typename Body>
bool quietly(Body&& body) noexcept {
    return guarded({}, {}, std::forward<Body>(body), true);
}
