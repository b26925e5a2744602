// The built program in a process of its own: started where no desktop
// session is, and living through what may come to it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/Run.h"
#include "support/TempDir.h"

namespace glimwick {
namespace {

// The program under env, which leaves the display variables out.
std::vector<std::string> withoutDesktop(std::vector<std::string> settings,
                                        std::vector<std::string> arguments = {}) {
    std::vector<std::string> command = {"/usr/bin/env",    "-u", "DISPLAY",        "-u",
                                        "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM"};
    command.insert(command.end(), settings.begin(), settings.end());
    command.push_back(GLIMWICK_PROGRAM);
    command.insert(command.end(), arguments.begin(), arguments.end());
    return command;
}

TEST(NoDesktop, SaysSoAndNamesTheCommandLine) {
    const testing::RunResult result = testing::run(withoutDesktop({}));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    const std::string salvage =
        (std::filesystem::path(GLIMWICK_PROGRAM).parent_path() / "glimwick-salvage").string();
    EXPECT_EQ(result.err,
              "glimwick: the window needs a desktop session (neither DISPLAY nor WAYLAND_DISPLAY "
              "is set); to salvage text without one, use the command line, for example: " +
                  salvage + " damaged.doc > salvaged.txt\n");

    // The example works as written.
    testing::TempDir dir;
    const std::string damaged = dir.write("damaged.doc", std::string("kept\0\1text\r", 11));
    EXPECT_EQ(testing::run({salvage, damaged}).out, "kepttext\n");
}

// True when the program is still running after a while: it got as far as
// its window.
bool keepsRunning(const std::vector<std::string>& command) {
    std::vector<char*> args;
    for (const auto& a : command)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t child = 0;
    if (::posix_spawn(&child, args[0], nullptr, nullptr, args.data(), environ) != 0)
        return false;
    std::this_thread::sleep_for(std::chrono::seconds(2));
    int status = 0;
    const bool running = ::waitpid(child, &status, WNOHANG) == 0;
    if (running) {
        ::kill(child, SIGTERM);
        ::waitpid(child, &status, 0);
    }
    return running;
}

TEST(NoDesktop, AnExplicitQtPlatformStillOpensTheWindow) {
    EXPECT_TRUE(keepsRunning(withoutDesktop({"QT_QPA_PLATFORM=offscreen"})));
    EXPECT_TRUE(keepsRunning(withoutDesktop({}, {"-platform", "offscreen"})));
}

// A save to a FIFO whose reader went away raises SIGPIPE, which by default
// ends a program: the window, started with it at its default, lives on.
TEST(Program, OutlivesABrokenPipe) {
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    testing::Started program({GLIMWICK_PROGRAM, "-platform", "offscreen"}, null, null);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    ::kill(program.pid(), SIGPIPE);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::kill(program.pid(), SIGTERM);
    const int status = program.wait();
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGTERM) << program.err();
    ::close(null);
}

}  // namespace
}  // namespace glimwick
