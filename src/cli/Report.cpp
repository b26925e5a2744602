/*
 * Prints one message line; string views need not end in a null, so each gets an explicit length.
 */
#include "cli/Report.h"

#include <cstdio>

namespace glimwick::cli {

void report(std::string_view subject, std::string_view text) {
    std::fprintf(stderr, "%.*s: %.*s: %.*s\n", int(kProgram.size()), kProgram.data(),
                 int(subject.size()), subject.data(), int(text.size()), text.data());
}

}  // namespace glimwick::cli
