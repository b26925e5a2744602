#pragma once

#include <string_view>

namespace glimwick::cli {

inline constexpr std::string_view kProgram = "glimwick-salvage";

// A line on standard error: "glimwick-salvage: <subject>: <text>".
void report(std::string_view subject, std::string_view text);

}  // namespace glimwick::cli
