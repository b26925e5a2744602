/*
 * Checks what a process leaves behind when a fatal signal reaches it, read from the child's wait
 * status and from the files in the shared directory. In each child removeTemporariesOnSignals()
 * comes first, then a TemporaryFileGuard names the file to remove, then the child raises the
 * signal on itself. The parent looks at the files only once it has the child's status.
 */
#include "platform/core/SignalCleanup.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "support/Child.h"
#include "support/TempDir.h"

namespace glimwick {
namespace {

using testing::statusOfChild;
using testing::TempDir;

// Each case runs in a child, whose signal handlers and death stay there.
class SignalCleanupTest : public ::testing::Test {
protected:
    TempDir dir;
    // Initialised from dir, so it must stay declared after it.
    std::string temporary = dir.write(".doc.rtf.1234abcd.tmp", "half");
};

TEST_F(SignalCleanupTest, FatalSignalRemovesTheTemporaryAndEndsTheProgram) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        // The child of the round before has removed the file, so each signal needs a new one under
        // the same name.
        dir.write(".doc.rtf.1234abcd.tmp", "half");
        const int status = statusOfChild([&] {
            ::signal(signal, SIG_DFL);
            removeTemporariesOnSignals();
            TemporaryFileGuard guard(temporary);
            ::raise(signal);
            ::_exit(0);
        });
        // The child must die of the signal itself: an exit through the _exit(0) behind the raise
        // fails here.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << signal;
        EXPECT_FALSE(std::filesystem::exists(temporary)) << signal;
    }
}

TEST_F(SignalCleanupTest, ReleasedGuardLeavesItsFile) {
    const int status = statusOfChild([&] {
        removeTemporariesOnSignals();
        { TemporaryFileGuard guard(temporary); }
        ::raise(SIGTERM);
    });
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    EXPECT_TRUE(std::filesystem::exists(temporary));
}

// A file rewritten in place is finished before the signal takes effect.
TEST_F(SignalCleanupTest, DeferredSignalTakesEffectWhenTheRewriteEnds) {
    const std::string finished = dir.file("finished");
    const int status = statusOfChild([&] {
        removeTemporariesOnSignals();
        TemporaryFileGuard guard(temporary);
        {
            FatalSignalsDeferred rewriting;
            ::raise(SIGTERM);
            dir.write("finished", "yes");
        }
        // Runs only if the held-back SIGTERM did not end the child at the close of the block
        // above.
        dir.write("after", "must not happen");
    });
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    EXPECT_TRUE(std::filesystem::exists(finished));
    EXPECT_FALSE(std::filesystem::exists(dir.file("after")));
    EXPECT_FALSE(std::filesystem::exists(temporary));
}

// nohup's SIGHUP, a background job's SIGINT: ignored they stay.
TEST_F(SignalCleanupTest, IgnoredSignalStaysIgnored) {
    const int status = statusOfChild([&] {
        ::signal(SIGHUP, SIG_IGN);
        removeTemporariesOnSignals();
        TemporaryFileGuard guard(temporary);
        ::raise(SIGHUP);
    });
    // The raise has no effect, so the child gets to the end of its function and exits with 0.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(std::filesystem::exists(temporary));
}

}  // namespace
}  // namespace glimwick
