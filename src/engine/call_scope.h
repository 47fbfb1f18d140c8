// What every export that can fail wraps around its work: the host's failure
// note is cleared and made the active one, GDAL's messages are recorded into
// it instead of being printed, and any C++ failure becomes the export's
// failure value with a reason.
#pragma once

#include <cpl_error.h>

#include <exception>
#include <new>
#include <string_view>
#include <utility>

#include "platform/failure_note.h"

namespace tessella {

class CallScope {
  public:
    explicit CallScope(FailureNote& note) noexcept;
    ~CallScope();
    CallScope(const CallScope&) = delete;
    CallScope& operator=(const CallScope&) = delete;

    // The call is failing: when nothing said why, the fallback is the reason
    // (followed by the quoted subject, a path, when there is one).
    void Failed(std::string_view fallback, const char* subject) noexcept;
    // The call succeeded: whatever was noted on the way (a probe that fell
    // back, a message GDAL gave and recovered from) is dropped.
    void Succeeded() noexcept { note_.Clear(); }

  private:
    FailureNote& note_;
    ActiveFailureScope active_;
};

// Notes the reason an exception carries.
void NoteException(std::exception_ptr error) noexcept;

// An export with a failure value: the call failed when it returns that value
// (or throws). `fallback` (with `subject`, a path or null) is the reason given
// when nothing deeper said why.
template <typename Result, typename Body>
inline Result FailingCall(FailureNote& note, std::string_view fallback, const char* subject,
                          Result failure, Body&& body) noexcept {
    CallScope scope(note);
    try {
        Result result = std::forward<Body>(body)();
        if (result == failure)
            scope.Failed(fallback, subject);
        else
            scope.Succeeded();
        return result;
    } catch (...) {
        NoteException(std::current_exception());
        scope.Failed(fallback, subject);
        return failure;
    }
}

// An export that returns nothing: it failed when something noted a reason
// (or it threw).
template <typename Body>
inline void FailingCallVoid(FailureNote& note, std::string_view fallback, const char* subject,
                            Body&& body) noexcept {
    CallScope scope(note);
    try {
        std::forward<Body>(body)();
        if (note.HasReason())
            scope.Failed(fallback, subject);
        else
            scope.Succeeded();
    } catch (...) {
        NoteException(std::current_exception());
        scope.Failed(fallback, subject);
    }
}

}  // namespace tessella
