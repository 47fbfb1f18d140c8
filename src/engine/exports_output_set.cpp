// Exports: the product's output set for hosts across the C boundary (the
// Python binding), so their outputs are staged in the same private folder
// and put in place by the same commit as the program's and the picture
// library's.
#include <memory>
#include <string>
#include <vector>

#include "engine/call_scope.h"
#include "engine/engine_state.h"
#include "engine/guard.h"
#include "platform/output_commit.h"
#include "platform/output_set.h"
#include "tessella.h"

using namespace tessella;

// What the host holds from BeginOutputSet until AbandonOutputSet. A successful commit empties
// `set` but keeps the handle itself, so a committed handle still has to be given to
// AbandonOutputSet to be freed.
struct OutputSetHandle {
    std::unique_ptr<OutputSet> set;  // null once committed
    // Kept beside the set so that Live can still name the output after the set is gone.
    std::string output;
    std::string staged;  // the text GetOutputSetStagedPath gave last
};

namespace {

// Keeps a staged name inside its folder: "a.tif" passes, while "..", "." and "sub/a.tif" do not.
// An empty name passes too, and GetOutputSetStagedPath relies on that.
bool PlainName(const std::string& name) {
    return name != "." && name != ".." && name.find('/') == std::string::npos;
}

// Every export that uses the set asks this first, because `set` is null after a commit. It notes
// the reason itself, so callers just return their failure value.
bool Live(const OutputSetHandle* handle) {
    if (handle && handle->set) return true;
    NoteFailure(handle ? "the output " + Quoted(handle->output) + " is committed already"
                       : std::string("no output set"));
    return false;
}

// The host's array of names (null entries skipped).
std::vector<std::string> Texts(const char* const* texts, int32_t count) {
    std::vector<std::string> names;
    // A null array or a count of zero or less gives an empty list. Skipped entries make it shorter
    // than `count`: {"a", null, "b"} with 3 gives two names.
    for (int32_t i = 0; texts && i < count; ++i)
        if (texts[i]) names.emplace_back(texts[i]);
    return names;
}

// A committed set is released at once: its private folder goes with it.
int32_t Finished(OutputSetHandle& handle, bool done, const std::string& error) {
    if (!done) {
        NoteFailure(error);
        return 0;
    }
    // Reached only on success. After a failed commit the set stays, so Live still accepts the
    // handle and the host can commit again or abandon it.
    handle.set.reset();
    return 1;
}

}  // namespace

extern "C" {

TESSELLA_API OutputSetHandle* BeginOutputSet(const char* path) {
    return FailingCall<OutputSetHandle*>(Engine().failure, "cannot begin the output", path, nullptr,
                                         [&]() -> OutputSetHandle* {
                                             // An empty path is refused just like a null one.
                                             if (!path || !*path) {
                                                 NoteFailure("no path for the output");
                                                 return nullptr;
                                             }
                                             // Both objects are owned locally until the release at
                                             // the end, so a refused Begin or an exception frees
                                             // them and the host never sees a half-made handle.
                                             auto handle = std::make_unique<OutputSetHandle>();
                                             handle->set = std::make_unique<OutputSet>();
                                             handle->output = path;
                                             std::string error;
                                             if (!handle->set->Begin(path, error)) {
                                                 NoteFailure(error);
                                                 return nullptr;
                                             }
                                             return handle.release();
                                         });
}

TESSELLA_API const char* GetOutputSetStagedPath(OutputSetHandle* set, const char* name) {
    return FailingCall<const char*>(
        Engine().failure, "no staged path", name, nullptr, [&]() -> const char* {
            if (!Live(set)) return nullptr;
            // A null name is treated as an empty one, which selects StagedPath() without a name
            // below.
            const std::string wanted = name ? name : "";
            if (!PlainName(wanted)) {
                NoteFailure("a staged file has a plain name, not " + Quoted(wanted));
                return nullptr;
            }
            // The text is stored in the handle so that the returned pointer outlives this call. It
            // is good until the next staged path is asked of the same handle, or the handle is
            // deleted; a host that needs two paths copies the first.
            set->staged = wanted.empty() ? set->set->StagedPath() : set->set->StagedPath(wanted);
            return set->staged.c_str();
        });
}

TESSELLA_API int32_t CommitOutputSet(OutputSetHandle* set, const char* key,
                                     const char* const* stale, int32_t staleCount) {
    return FailingCall<int32_t>(
        Engine().failure, "cannot put the output in place", nullptr, 0, [&]() -> int32_t {
            if (!Live(set)) return 0;
            const std::vector<std::string> names = Texts(stale, staleCount);
            std::string error;
            const bool done =
                CommitOutput(*set->set, key ? key : "", stale ? &names : nullptr, error);
            return Finished(*set, done, error);
        });
}

TESSELLA_API int32_t CommitOutputSetAsNew(OutputSetHandle* set) {
    return FailingCall<int32_t>(Engine().failure, "cannot put the output in place", nullptr, 0,
                                [&]() -> int32_t {
                                    if (!Live(set)) return 0;
                                    std::string error;
                                    // Takes neither a key nor stale names, but ends like
                                    // CommitOutputSet: success empties the handle, failure leaves
                                    // it usable.
                                    const bool done = CommitAsNew(*set->set, error);
                                    return Finished(*set, done, error);
                                });
}

TESSELLA_API void AbandonOutputSet(OutputSetHandle* set) {
    // Deleting the handle also destroys a set that was not committed. Null is allowed, since
    // deleting a null pointer does nothing.
    GuardVoid([&] { delete set; });
}

}  // extern "C"
