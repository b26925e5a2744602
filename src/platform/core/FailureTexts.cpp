/*
 * Builds the failure texts that carry a run-time value; ioError(5) gives "I/O error 5".
 */
#include "platform/core/FailureTexts.h"

namespace glimwick::failure_text {

std::string ioError(int code) {
    return "I/O error " + std::to_string(code);
}

std::string cannotCreateFile(std::string_view name) {
    return "Cannot create file " + std::string(name);
}

}  // namespace glimwick::failure_text
