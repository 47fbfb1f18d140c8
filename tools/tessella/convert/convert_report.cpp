// The command's side of a conversion: the library function's messages
// printed as the program prints them, with a progress line on a terminal.
#include "convert/convert_report.h"

#include <optional>

#include "common/progress.h"

namespace tessella::cli {

void PrintConvertMessages(const ConvertResult& result, const char* who, std::FILE* out) {
    for (const ConvertMessage& message : result.messages)
        std::fprintf(out, "%s: %s%s\n", who, message.warning ? "warning: " : "",
                     message.text.c_str());
}

namespace {

// The terminal's line, begun at the first report of progress: a conversion
// too short to report any shows none.
struct TerminalLine {
    std::optional<Progress> line;
    static int Update(double fraction, const char*, void* data) {
        auto* self = static_cast<TerminalLine*>(data);
        if (!self->line) self->line.emplace(true);
        self->line->Update(fraction);
        return 1;
    }
};

}  // namespace

int ConvertAndReport(ConvertRequest request, bool progress, const char* who) {
    TerminalLine terminal;
    if (progress) {
        request.progress = TerminalLine::Update;
        request.progressData = &terminal;
    }
    const ConvertResult result = Convert(request);
    if (terminal.line) {
        if (result.Failed())
            terminal.line->Abandon();
        else
            terminal.line->Done();
    }
    PrintConvertMessages(result, who, stderr);
    return static_cast<int>(result.status);
}

}  // namespace tessella::cli
