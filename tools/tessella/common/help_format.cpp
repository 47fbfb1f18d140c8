/*
 * Adjusts two pieces of CLI11's help text and rebuilds its list of unexpected arguments in
 * command-line order. Both overrides share one test for options with a bounded number of values
 * and a type name, and leave other options to CLI11's own wording. The error text asks the app for
 * its leftover arguments and sorts them against argv before joining them.
 */
#include "common/help_format.h"

#include <algorithm>

namespace tessella::cli {

namespace {

// Several values, but not an open list.
bool FixedSeveral(const CLI::Option* option) {
    // CLI11 marks an open-ended option with expected_max_vector_size as its maximum, hence the
    // upper bound.
    return option->get_expected_max() > 1 &&
           option->get_expected_max() < CLI::detail::expected_max_vector_size &&
           !option->get_type_name().empty();
}

}  // namespace

std::string HelpFormatter::make_option_usage(const CLI::Option* option) const {
    if (!FixedSeveral(option)) return CLI::Formatter::make_option_usage(option);
    const std::string name = option->get_type_name();
    return option->get_required() ? name : "[" + name + "]";
}

std::string HelpFormatter::make_option_opts(const CLI::Option* option) const {
    std::string text = CLI::Formatter::make_option_opts(option);
    // CLI11 appends " x N" only when the minimum exceeds one, so otherwise there is nothing to
    // cut.
    if (!FixedSeveral(option) || option->get_expected_min() <= 1) return text;
    const std::string count = " x " + std::to_string(option->get_expected());
    const std::size_t at = text.find(count);
    if (at != std::string::npos) text.erase(at, count.size());
    return text;
}

std::vector<std::string> InArgumentOrder(std::vector<std::string> unexpected, int argc,
                                         const char* const* argv) {
    std::vector<std::string> ordered;
    // Each match leaves the pool, so a repeated argument is listed as often as it was unexpected.
    // Index 0, the program name, is skipped.
    for (int i = 1; i < argc && !unexpected.empty(); ++i) {
        const auto found = std::find(unexpected.begin(), unexpected.end(), argv[i]);
        if (found == unexpected.end()) continue;
        ordered.push_back(*found);
        unexpected.erase(found);
    }
    // Anything CLI11 made of an argument (a split "--a=b") keeps its place
    // at the end.
    ordered.insert(ordered.end(), unexpected.begin(), unexpected.end());
    return ordered;
}

std::string UnexpectedMessage(const CLI::App& app, int argc, const char* const* argv) {
    const std::vector<std::string> ordered = InArgumentOrder(app.remaining(true), argc, argv);
    std::string text = ordered.size() > 1 ? "The following arguments were not expected:"
                                          : "The following argument was not expected:";
    for (const std::string& argument : ordered)
        text += " " + argument;
    return text;
}

}  // namespace tessella::cli
