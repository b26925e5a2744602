/*
 * Decides from the environment and the arguments whether a window can be shown, and words the
 * advice for when it can't. Neither function starts Qt, so both can run before an application
 * object exists.
 */
#include "app/DesktopSession.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace glimwick {
namespace {

// A variable set to an empty string counts as unset.
bool isSet(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

// glimwick-salvage beside this program, as built or installed; else by name.
std::string salvageCommand() {
    // With an error code these calls report failure instead of throwing, so a link that can't be
    // read or a missing sibling leads to the plain name.
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        const auto sibling = self.parent_path() / "glimwick-salvage";
        if (std::filesystem::exists(sibling, error))
            return sibling.string();
    }
    return "glimwick-salvage";
}

}  // namespace

bool hasDesktopSession(int argc, char** argv) {
    if (isSet("DISPLAY") || isSet("WAYLAND_DISPLAY") || isSet("QT_QPA_PLATFORM"))
        return true;
    // Qt takes its options with one dash or two, each followed by a value.
    constexpr std::string_view placeOptions[] = {"-platform", "--platform", "-display",
                                                 "--display"};
    // Stops one short of the end: an option given last has no value after it and doesn't count.
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::ranges::find(placeOptions, std::string_view(argv[i])) != std::end(placeOptions))
            return true;
    }
    return false;
}

std::string noDesktopSessionMessage() {
    return "glimwick: the window needs a desktop session (neither DISPLAY nor WAYLAND_DISPLAY "
           "is set); to salvage text without one, use the command line, for example: " +
           salvageCommand() + " damaged.doc > salvaged.txt\n";
}

}  // namespace glimwick
