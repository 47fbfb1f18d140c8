/*
 * Serialises JSON values to text and prints them with a closing newline.
 */
#include "common/json_output.h"

namespace tessella::cli {

std::string JsonText(const nlohmann::json& value, bool pretty) {
    return value.dump(pretty ? 2 : -1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void PrintJson(std::FILE* out, const nlohmann::json& value, bool pretty) {
    const std::string text = JsonText(value, pretty);
    std::fprintf(out, "%s\n", text.c_str());
}

}  // namespace tessella::cli
