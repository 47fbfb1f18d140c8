/*
 * Turns a command's words into a C argument list for the warp library and prints its
 * newline-separated warnings to stderr.
 */
#include "warp/library_texts.h"

#include <cstdio>

#include "common/progress.h"

namespace tessella::cli {

// The result borrows the characters of words, which must outlive it unchanged. A quiet flag takes
// effect here at once.
std::vector<const char*> LibraryTexts(const std::vector<std::string>& words) {
    std::vector<const char*> texts;
    for (const std::string& word : words) {
        if (word == "-q" || word == "--quiet")
            SetProgressQuiet(true);
        else
            texts.push_back(word.c_str());
    }
    texts.push_back(nullptr);
    return texts;
}

void PrintLibraryWarnings(const char* label, const std::string& warnings) {
    for (std::size_t at = 0; !warnings.empty() && at != std::string::npos;) {
        const std::size_t end = warnings.find('\n', at);
        std::fprintf(stderr, "%s: warning: %s\n", label,
                     warnings.substr(at, end == std::string::npos ? end : end - at).c_str());
        at = end == std::string::npos ? end : end + 1;
    }
}

}  // namespace tessella::cli
