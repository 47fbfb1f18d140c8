// The one way out of an export: whatever the engine code does, no C++
// exception crosses into the host; it becomes the export's failure value.
#pragma once

#include <exception>
#include <utility>

namespace tessella {

template <typename Result, typename Body>
inline Result Guard(Result failure, Body&& body) noexcept {
    try {
        return std::forward<Body>(body)();
    } catch (...) {
        return failure;
    }
}

template <typename Body>
inline void GuardVoid(Body&& body) noexcept {
    try {
        std::forward<Body>(body)();
    } catch (...) {
    }
}

}  // namespace tessella
