// The failure note and the per-thread pointer to the active one. The host
// calls from one thread; a worker thread has no active note, so anything it
// notes is dropped and its caller reports the failure instead.
#include "platform/failure_note.h"

#include <algorithm>
#include <cstring>

namespace tessella {

namespace {
// Initial-exec: the pointer lives in the static block every thread gets with
// its stack, never in memory allocated at a thread's first use (which, under
// a tight address space, would end the process instead of failing).
__attribute__((tls_model("initial-exec"))) thread_local FailureNote* tActiveNote = nullptr;

// One line of plain text: a library's message may end in a newline or hold
// several lines.
std::string OneLine(std::string_view text) {
    std::string line(text);
    for (char& c : line)
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    while (!line.empty() && line.back() == ' ')
        line.pop_back();
    return line;
}
}  // namespace

// Every engine call clears the note on entry; the memory of an earlier
// reason goes with it, so the engine holds nothing for a failure the host
// has moved past.
void FailureNote::Clear() noexcept {
    std::string().swap(reason_);
    std::string().swap(detail_);
    std::string().swap(text_);
    outOfMemory_ = false;
    libraryOutOfMemory_ = false;
    libraryMessage_[0] = '\0';
}

void FailureNote::NoteLibraryOutOfMemory(std::string_view message) noexcept {
    if (libraryOutOfMemory_) return;  // the first one says most
    libraryOutOfMemory_ = true;
    const std::size_t length = std::min(message.size(), sizeof libraryMessage_ - 1);
    std::memcpy(libraryMessage_, message.data(), length);
    libraryMessage_[length] = '\0';
    for (char* c = libraryMessage_; *c; ++c)
        if (*c == '\n' || *c == '\r' || *c == '\t') *c = ' ';
}

void FailureNote::SetReason(std::string_view reason) noexcept {
    if (!reason_.empty() || reason.empty()) return;
    try {
        reason_ = OneLine(reason);
        Compose();
    } catch (...) {
        outOfMemory_ = true;
    }
}

void FailureNote::AddDetail(std::string_view detail) noexcept {
    if (!detail_.empty() || detail.empty()) return;
    try {
        detail_ = OneLine(detail);
        Compose();
    } catch (...) {
        outOfMemory_ = true;
    }
}

void FailureNote::Compose() {
    if (reason_.empty()) {
        text_ = detail_;
    } else if (detail_.empty() || reason_.find(detail_) != std::string::npos) {
        text_ = reason_;
    } else {
        text_ = reason_ + ": " + detail_;
    }
}

FailureNote* ActiveFailureNote() {
    return tActiveNote;
}

ActiveFailureScope::ActiveFailureScope(FailureNote& note) : previous_(tActiveNote) {
    tActiveNote = &note;
}

ActiveFailureScope::~ActiveFailureScope() {
    tActiveNote = previous_;
}

void NoteFailure(std::string_view reason) noexcept {
    if (tActiveNote) tActiveNote->SetReason(reason);
}

void NoteFailureDetail(std::string_view detail) noexcept {
    if (tActiveNote) tActiveNote->AddDetail(detail);
}

std::string ErrnoText(int error) {
    char buffer[256];
    // The GNU form returns the text, which may or may not be the buffer.
    const char* text = strerror_r(error, buffer, sizeof buffer);
    return text ? std::string(text) : std::string("error ") + std::to_string(error);
}

std::string Quoted(std::string_view path) {
    std::string text;
    text.reserve(path.size() + 2);
    text += '\'';
    text += path;
    text += '\'';
    return text;
}

}  // namespace tessella
