// Why an engine call failed. The engine keeps one note for the host; while an
// engine call runs, that note is the active one, so code at any depth can say
// why it gives up without every operation taking the note as an argument
// (much as errno works, but with words).
#pragma once

#include <string>
#include <string_view>

namespace tessella {

class FailureNote {
  public:
    void Clear() noexcept;
    // The first reason given during a call wins: it is the one nearest the
    // cause ("disk full while writing 'x'"), where later ones only repeat
    // that something failed.
    void SetReason(std::string_view reason) noexcept;
    // Words from a library underneath (GDAL's own message), kept once and
    // added to the reason.
    void AddDetail(std::string_view detail) noexcept;
    bool HasReason() const { return !reason_.empty(); }
    // A library underneath said it ran out of memory, as an error or only as
    // a warning: what it produced may lack parts it could not allocate.
    void NoteLibraryOutOfMemory(std::string_view message) noexcept;
    bool LibraryRanOutOfMemory() const { return libraryOutOfMemory_; }
    const char* LibraryOutOfMemoryText() const { return libraryMessage_; }
    bool Empty() const { return reason_.empty() && detail_.empty(); }
    // The reason and its detail in one line; the empty text when nothing
    // failed. Valid until the note changes.
    // Never throws: a note that cannot get the memory for its words says
    // "out of memory" instead.
    const char* Text() const { return outOfMemory_ ? "out of memory" : text_.c_str(); }

  private:
    void Compose();
    std::string reason_;
    std::string detail_;
    std::string text_;
    bool outOfMemory_ = false;
    bool libraryOutOfMemory_ = false;
    char libraryMessage_[200] = {};  // no allocation: memory is short
};

// The note of the engine call under way on this thread, or null outside one.
FailureNote* ActiveFailureNote();

// Makes a note the active one for its lifetime (calls nest: the inner scope
// restores the outer note when it ends).
class ActiveFailureScope {
  public:
    explicit ActiveFailureScope(FailureNote& note);
    ~ActiveFailureScope();
    ActiveFailureScope(const ActiveFailureScope&) = delete;
    ActiveFailureScope& operator=(const ActiveFailureScope&) = delete;

  private:
    FailureNote* previous_;
};

// Records why the current engine call fails; nothing happens outside a call.
void NoteFailure(std::string_view reason) noexcept;
// Records a library's own message beside the reason.
void NoteFailureDetail(std::string_view detail) noexcept;
// The C library's text for an errno value ("No space left on device").
std::string ErrnoText(int error);
// A path as it appears in a reason: in single quotes.
std::string Quoted(std::string_view path);

}  // namespace tessella
