// tessella query PATH (X Y | -) [--lonlat] [--cell COL ROW] [--valonly] [--json] [--band N]
#include <poll.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <limits>
#include <string>

#include "common/analysis_report.h"
#include "common/commands.h"
#include "common/json_output.h"
#include "query/point_query.h"

namespace tessella::cli {

namespace {

constexpr const char* kLabel = "tessella query";

struct QueryOptions {
    std::string path;
    std::vector<std::string> position;
    std::vector<std::string> cell;
    bool cellGiven = false;
    bool lonlat = false;
    bool valonly = false;
    bool json = false;
    int band = 0;
};

enum class Output { kText, kValueOnly, kJson };

std::optional<QueryPosition> ParsePosition(const std::string& first, const std::string& second,
                                           PositionKind kind) {
    const auto a = ParseNumber(first);
    const auto b = ParseNumber(second);
    if (!a || !b) return std::nullopt;
    if (kind == PositionKind::kCell) {
        const double limit = std::numeric_limits<int32_t>::max();
        for (double v : {*a, *b})
            if (v != std::floor(v) || std::fabs(v) > limit) return std::nullopt;
    }
    return QueryPosition{*a, *b};
}

// Words of a line, split at blanks and commas.
std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> words;
    std::string word;
    for (char c : line + ' ') {
        if (c == ' ' || c == '\t' || c == ',' || c == '\r') {
            if (!word.empty()) words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    return words;
}

void Emit(Output output, const std::string& path, int band, PositionKind kind,
          const std::string& asked, const QueryAnswer& answer, bool batch) {
    if (output == Output::kJson)
        PrintJson(stdout, AnswerJson(path, band, kind, answer), false);
    else if (output == Output::kValueOnly)
        PrintValueOnly(stdout, answer);
    else if (batch)
        PrintAnswerLine(stdout, asked, answer);
    else
        PrintAnswer(stdout, path, kind, answer);
}

// Whether the next line can be read without waiting: bytes already in
// stdin's buffer, or ready on its descriptor. Only then may answers wait in
// stdout's buffer without a host waiting for them.
bool MoreInputWaiting() {
#if defined(__GLIBC__)
    if (stdin->_IO_read_ptr < stdin->_IO_read_end) return true;
#endif
    pollfd ready{0, POLLIN, 0};
    return poll(&ready, 1, 0) == 1 && (ready.revents & POLLIN) != 0;
}

int CellUnreadable(const std::string& path, const QueryAnswer& answer) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s: %s\n", kLabel, path.c_str(), answer.failure.c_str());
    return 1;
}

// A line of stdin is at most this long: an endless line would otherwise
// take all the memory there is.
constexpr std::size_t kLongestLine = std::size_t{1} << 20;

enum class LineRead { kLine, kEnd, kTooLong, kFailed };

// The next line of `in` without its end, at most `longest` bytes.
LineRead ReadLine(std::FILE* in, std::string& line, std::size_t longest) {
    line.clear();
    for (;;) {
        const int c = std::getc(in);
        if (c == EOF) {
            if (std::ferror(in)) return LineRead::kFailed;
            return line.empty() ? LineRead::kEnd : LineRead::kLine;
        }
        if (c == '\n') return LineRead::kLine;
        if (line.size() == longest) return LineRead::kTooLong;
        line.push_back(static_cast<char>(c));
    }
}

int StdinRefused(LineRead read, long long number) {
    std::fflush(stdout);
    if (read == LineRead::kTooLong)
        std::fprintf(stderr, "%s: line %lld of stdin is longer than 1 MiB; stopped\n", kLabel,
                     number);
    else
        std::fprintf(stderr, "%s: cannot read stdin after line %lld: %s\n", kLabel, number - 1,
                     std::strerror(errno));
    return 1;
}

int AnswersUnwritten(long long number) {
    std::fprintf(stderr, "%s: cannot write the answers up to line %lld: %s\n", kLabel, number,
                 std::strerror(errno));
    return 1;
}

// One answer line for each line of stdin; a line that is not a position
// gets an answer saying so, and the exit code becomes 1 at the end. A line
// past 1 MiB, a read that fails or answers that cannot be written stop the
// run with exit code 1: it never ends as a success with lines unanswered.
int AnswerLines(const PointQuerier& querier, Output output, const std::string& path, int band,
                PositionKind kind) {
    int status = 0;
    std::string line;
    long long number = 0;
    for (;;) {
        ++number;
        const LineRead read = ReadLine(stdin, line, kLongestLine);
        if (read == LineRead::kEnd) break;
        if (read != LineRead::kLine) return StdinRefused(read, number);
        const std::vector<std::string> words = Words(line);
        const auto position =
            words.size() == 2 ? ParsePosition(words[0], words[1], kind) : std::nullopt;
        if (!position) {
            status = 1;
            if (output == Output::kJson)
                PrintJson(stdout, {{"line", line}, {"error", "not a position"}}, false);
            else if (output == Output::kValueOnly)
                std::printf("\n");
            else
                std::printf("%s: not a position\n", line.c_str());
        } else {
            const QueryAnswer answer = querier.Answer(*position);
            // A cell whose block cannot be read ends the answers, as a
            // raster that cannot be read ends the command.
            if (!answer.failure.empty()) return CellUnreadable(path, answer);
            Emit(output, path, band, kind, words[0] + " " + words[1], answer, true);
        }
        // Each answer is there as soon as its question is: a host can talk
        // to the command through a pipe. While more questions wait, the
        // answers gather and go out together.
        if (!MoreInputWaiting() && std::fflush(stdout) != 0) return AnswersUnwritten(number);
        if (std::ferror(stdout)) return AnswersUnwritten(number);
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) return AnswersUnwritten(number - 1);
    return status;
}

int RunQuery(const CLI::App& command, const QueryOptions& options) {
    if (options.valonly && options.json)
        return UsageError(command, "--valonly and --json are two forms of the answer; choose one");
    if (options.cellGiven && options.lonlat)
        return UsageError(command,
                          "--cell and --lonlat are two ways to give a position; choose one");
    const std::vector<std::string>& given = options.cellGiven ? options.cell : options.position;
    if (options.cellGiven && !options.position.empty() &&
        !(options.cell.empty() && options.position.size() == 1 && options.position[0] == "-"))
        return UsageError(command, "give the position once: X Y, --cell COL ROW, or -");
    const bool batch = (given.size() == 1 && given[0] == "-") ||
                       (options.cellGiven && options.cell.empty() && !options.position.empty());
    if (!batch && given.size() != 2)
        return UsageError(command, options.cellGiven ? "--cell wants COL ROW (or - for stdin)"
                                                     : "wants PATH X Y (or PATH - for stdin)");
    const PositionKind kind = options.cellGiven ? PositionKind::kCell
                              : options.lonlat  ? PositionKind::kLonLat
                                                : PositionKind::kMap;
    std::optional<QueryPosition> position;
    if (!batch) {
        position = ParsePosition(given[0], given[1], kind);
        if (!position)
            return UsageError(command, kind == PositionKind::kCell
                                           ? "COL and ROW must be whole numbers"
                                           : "X and Y must be numbers");
    }
    const Output output = options.json      ? Output::kJson
                          : options.valonly ? Output::kValueOnly
                                            : Output::kText;

    BandSource source;
    if (const int status = PrepareSource(kLabel, options.path, options.band, source)) return status;
    PointQuerier querier;
    if (!querier.Open(kLabel, source, kind)) return 1;
    if (batch) return AnswerLines(querier, output, options.path, source.Band(), kind);
    const QueryAnswer answer = querier.Answer(*position);
    if (!answer.failure.empty()) return CellUnreadable(options.path, answer);
    Emit(output, options.path, source.Band(), kind, "", answer, false);
    if (!answer.inside && output != Output::kText)
        std::fprintf(stderr, "%s: the position is outside the layer\n", kLabel);
    return answer.converted && answer.inside ? 0 : 1;
}

}  // namespace

void AddQueryCommand(CLI::App& app) {
    auto options = std::make_shared<QueryOptions>();
    CLI::App* command = app.add_subcommand("query", "The value and class at a map position");
    command->footer(
        "With - in place of the position, positions are read from stdin, one per line\n"
        "(two numbers apart by blanks or a comma), and each gets one answer line.");
    command->add_option("PATH", options->path, "The raster to read")->required();
    command
        ->add_option("POSITION", options->position,
                     "X Y: the map position (longitude and latitude with --lonlat), or -")
        ->expected(0, 2)
        ->type_name("X Y")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    command->add_flag("--lonlat", options->lonlat, "X and Y are longitude and latitude in degrees");
    command
        ->add_option_function<std::vector<std::string>>(
            "--cell",
            [options](const std::vector<std::string>& values) {
                options->cellGiven = true;
                // --cell alone gives one empty value.
                options->cell.clear();
                for (const std::string& value : values)
                    if (!value.empty()) options->cell.push_back(value);
            },
            "Ask for the cell at column COL, row ROW (- or nothing: cells from stdin)")
        ->expected(0, 2)
        ->type_name("COL ROW")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    command->add_flag("--valonly", options->valonly, "Print only the value (nan when missing)");
    command->add_flag("--json", options->json, "Answer in JSON, one object per line");
    AddBandOption(*command, options->band);
    SetCommandRun(command, [command, options] { return RunQuery(*command, *options); });
}

}  // namespace tessella::cli
