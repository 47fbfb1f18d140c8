// JSON as the commands write it. Names from the data (file paths, field
// values in a legacy encoding) need not be UTF-8: bytes that are not become
// U+FFFD instead of failing the whole answer.
#pragma once

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

namespace tessella::cli {

// Pretty: two-space indentation, as info and overlay write; otherwise one
// line, as query writes each answer.
std::string JsonText(const nlohmann::json& value, bool pretty);
void PrintJson(std::FILE* out, const nlohmann::json& value, bool pretty);

}  // namespace tessella::cli
