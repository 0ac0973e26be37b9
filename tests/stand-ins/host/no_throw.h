#pragma once
// Nothing the host does may throw into the plug-in or out of a thread body:
// every export and every thread runs its work through `guarded`.
#include <utility>

namespace palvohook {

template <typename Result, typename Body>
Result guarded(Result fallback, Body&& body) noexcept {
    try {
        return std::forward<Body>(body)();
    } catch (...) {
        return fallback;
    }
}

template <typename Body>
void guarded(Body&& body) noexcept {
    try {
        std::forward<Body>(body)();
    } catch (...) {
    }
}

} // namespace palvohook
