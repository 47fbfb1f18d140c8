// GDAL's messages go into the active note for the length of an engine call:
// the handler is pushed on GDAL's per-thread stack and popped at the end, so
// the host's own handler and GDAL's configuration are untouched outside it.
#include "engine/call_scope.h"

#include "platform/memory_words.h"

#include "io/parallel_read.h"
#include "platform/address_space.h"

namespace tessella {

namespace {

void RecordGdalMessage(CPLErr level, CPLErrorNum number, const char* message) {
    FailureNote* note = static_cast<FailureNote*>(CPLGetErrorHandlerUserData());
    if (!note || !message) return;
    if (level >= CE_Warning && SaysOutOfMemory(number == CPLE_OutOfMemory, message))
        note->NoteLibraryOutOfMemory(message);
    // Other warnings and debug output are dropped: the engine prints
    // nothing, and only a failure needs a reason.
    if (level >= CE_Failure) note->AddDetail(message);
}

__attribute__((tls_model("initial-exec"))) thread_local bool tThreadLocalsMade = false;

// Once per host thread, while there is room for them: the thread-local data
// whose allocation ends the process when it fails (MakeThreadLocals).
void PrepareCallingThread() noexcept {
    if (tThreadLocalsMade || !AddressSpaceHasRoom(kThreadLocalsRoom)) return;
    MakeThreadLocals();
    tThreadLocalsMade = true;
}

// The thread that loads the library is prepared as it loads, before any
// limit the host sets afterwards.
[[maybe_unused]] const bool gLoadingThreadPrepared = (PrepareCallingThread(), true);

}  // namespace

CallScope::CallScope(FailureNote& note) noexcept : note_(note), active_(note) {
    PrepareCallingThread();
    note_.Clear();
    CPLPushErrorHandlerEx(RecordGdalMessage, &note_);
}

CallScope::~CallScope() {
    CPLPopErrorHandler();
}

void CallScope::Failed(std::string_view fallback, const char* subject) noexcept {
    if (note_.HasReason()) return;
    try {
        note_.SetReason(subject ? std::string(fallback) + " " + Quoted(subject)
                                : std::string(fallback));
    } catch (...) {
        note_.SetReason(fallback);
    }
}

void NoteException(std::exception_ptr error) noexcept {
    try {
        std::rethrow_exception(error);
    } catch (const std::bad_alloc&) {
        NoteFailure("out of memory");
    } catch (const std::exception& e) {
        NoteFailure(e.what());
    } catch (...) {
        NoteFailure("internal error");
    }
}

}  // namespace tessella
