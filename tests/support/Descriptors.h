#pragma once

#include <filesystem>
#include <string>

namespace glimwick::testing {

// How many descriptors of this process refer to path.
inline int descriptorsOf(const std::string& path) {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ignored;
        count += std::filesystem::read_symlink(entry.path(), ignored) == path;
    }
    return count;
}

// How many descriptors this process holds open.
inline int openDescriptors() {
    return int(std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {})) - 1;
}

}  // namespace glimwick::testing
