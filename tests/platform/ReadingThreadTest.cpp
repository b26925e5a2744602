#include "platform/core/ReadingThread.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "platform/core/Failure.h"
#include "support/TempDir.h"

namespace glimwick {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;

// How many descriptors of this process refer to path.
int descriptorsOf(const std::string& path) {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ignored;
        count += std::filesystem::read_symlink(entry.path(), ignored) == path;
    }
    return count;
}

// Everything the thread reads, up to the end.
std::string takeAll(ReadingThread& reading) {
    std::string all, bytes;
    while (reading.take(bytes, 50ms))
        all += bytes;
    return all;
}

std::string failureOf(const std::string& path) {
    ReadingThread reading([&path] { return FileReader::open(path); });
    try {
        takeAll(reading);
    } catch (const Failure& failure) {
        return failure.what();
    }
    return "";
}

TEST(ReadingThread, HandsOverEveryByteThenEnds) {
    TempDir dir;
    std::string content;
    for (std::size_t i = 0; i < 3 * ReadingThread::PendingLimit + 123; ++i)
        content += char(i * 7 % 251);
    const std::string path = dir.write("big.bin", content);
    ReadingThread reading([&path] { return FileReader::open(path); });
    EXPECT_EQ(takeAll(reading), content);
    EXPECT_EQ(reading.size(), content.size());
    reading.close();
    EXPECT_EQ(descriptorsOf(path), 0);
}

TEST(ReadingThread, FailuresComeWithTheReadingsTexts) {
    TempDir dir;
    EXPECT_EQ(failureOf(dir.file("missing.doc")), "File not found");
    EXPECT_EQ(failureOf(dir.file("no-folder/missing.doc")), "Invalid filename");
    EXPECT_EQ(failureOf(dir.path().string()), "I/O error 21");
}

// A FIFO whose writer is connected but silent: the thread waits in read().
// The writer connects first (O_RDWR never waits for a partner), so that the
// reading finds it there however its opening treats a FIFO without one.
class SilentFifo : public ::testing::Test {
protected:
    SilentFifo() {
        ::mkfifo(path.c_str(), 0600);
        writer = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    }
    ~SilentFifo() override {
        if (writer >= 0)
            ::close(writer);
    }
    void write(std::string_view bytes) {
        ASSERT_EQ(::write(writer, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }
    // Takes until n bytes have come.
    static std::string takeSome(ReadingThread& reading, std::size_t n) {
        std::string bytes, all;
        for (int i = 0; i < 100 && all.size() < n; ++i) {
            EXPECT_TRUE(reading.take(bytes, 50ms));
            all += bytes;
        }
        return all;
    }

    TempDir dir;
    const std::string path = dir.file("fifo");
    int writer = -1;
};

TEST_F(SilentFifo, WhatArrivedIsHandedOverAndWaitingEndsWithNothing) {
    ReadingThread reading([this] { return FileReader::open(path); });
    write("early\r");
    EXPECT_EQ(takeSome(reading, 6), "early\r");
    std::string bytes;
    EXPECT_TRUE(reading.take(bytes, 50ms));  // not ended: the writer is still there
    EXPECT_EQ(bytes, "");
    EXPECT_EQ(reading.size(), 0u);
}

TEST_F(SilentFifo, StoppingWhileAReadBlocksClosesTheFile) {
    auto reading = std::make_unique<ReadingThread>([this] { return FileReader::open(path); });
    write("x");
    EXPECT_EQ(takeSome(*reading, 1), "x");
    reading.reset();
    EXPECT_EQ(descriptorsOf(path), 1);  // the writer's own
}

TEST_F(SilentFifo, StoppingWhileTheOpeningBlocksLeavesNothingOpen) {
    ::close(std::exchange(writer, -1));
    // An opening that waits for a writer, as a blocking open of a FIFO does.
    auto reading = std::make_unique<ReadingThread>([this] {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0)
            ::close(fd);
        return FileReader::open(path);
    });
    std::string bytes;
    EXPECT_TRUE(reading->take(bytes, 100ms));
    EXPECT_EQ(bytes, "");
    reading.reset();
    EXPECT_EQ(descriptorsOf(path), 0);
}

TEST_F(SilentFifo, AWriterThatClosesEndsTheReading) {
    ReadingThread reading([this] { return FileReader::open(path); });
    write("last ");
    EXPECT_EQ(takeSome(reading, 5), "last ");
    write("words");
    ::close(std::exchange(writer, -1));
    EXPECT_EQ(takeAll(reading), "words");
    reading.close();
}

}  // namespace
}  // namespace glimwick
