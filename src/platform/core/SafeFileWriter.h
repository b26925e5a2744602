#pragma once

#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/core/ByteSink.h"
#include "platform/core/SignalCleanup.h"

namespace glimwick {

// Saves a user's file so that a failure never destroys it, and so that a
// saved file stays what it was: its links, owner, group, mode, ACLs and
// extended attributes.
//
// The content goes, by the first route that keeps everything:
//  - Replace: to a temporary file beside the target, given the target's
//    owner, group, mode and extended attributes (ACLs among them), then
//    renamed over it once it is whole and on disk. Only for a regular file
//    with one link, named directly (not through a symbolic link), in a
//    folder where the temporary can be made and every attribute copied. A
//    new file is made the same way.
//  - In place: where Replace cannot keep the file what it was, or there is
//    no room for a second copy. The content is measured first, the room for
//    it reserved in the file (its length unchanged), and only then is the
//    file overwritten from its start, cut to the new length and flushed to
//    disk. A full disk is refused before a byte changes; an I/O error
//    part-way through the overwrite leaves the file damaged.
//  - Stream: a target that is no regular file (a character device, a FIFO,
//    a descriptor such as /dev/stdout or /proc/self/fd/N) is written
//    straight, from its current end when it is a descriptor of a file. What
//    is written to a stream cannot be taken back. A FIFO without a reader
//    makes the save wait for one, as shell redirection does; a caller that
//    must stay responsive (a window) gives the writer something to do
//    meanwhile (whileWaiting).
//
// Symbolic links are followed by the kernel alone, with its protections
// (fs.protected_symlinks), so the link stays and the file it names is
// written in place. Descriptor links under /proc are never resolved by
// hand.
//
// Failures throw Failure:
//  - "Cannot create file <name as given>" when the folder does not exist,
//    the name is a folder, a disk or a socket, the file is read-only (no
//    write bit for anyone: refused even for root), this user may not write
//    it, or a kernel protection refuses the link; raised by the constructor
//    where it can tell, else by save() before anything is written;
//  - "Failed to Save Stream" from save() when the disk has no room (the old
//    file is left as it was) or writing fails part-way.
// The exceptions of the content (Abort, Failure) end the save as they are.
//
//   SafeFileWriter file(name);
//   file.save([&](ByteSink& sink) { sink.write(...); ... });
class SafeFileWriter {
public:
    // Writes the whole content into the sink. Asked once, or again when the
    // save must know the size first: a measuring pass, then the writing one.
    // Every pass must give the same bytes.
    using Content = std::function<void(ByteSink& sink)>;

    explicit SafeFileWriter(std::string name);
    ~SafeFileWriter();
    SafeFileWriter(const SafeFileWriter&) = delete;
    SafeFileWriter& operator=(const SafeFileWriter&) = delete;

    // Once only.
    void save(const Content& content);

    // While a FIFO has no reader, save() waits for one in slices and calls
    // idle after each; an exception from idle (an Abort for a Cancel) ends
    // the save with nothing written. Without it, the waiting is for good.
    void whileWaiting(std::chrono::milliseconds slice, std::function<void()> idle);

    // Cheap; may be asked from inside the content. True while abandoning the
    // save (throwing from the content) would leave the target byte-identical
    // to what it was, or leave no file where there was none: all through
    // the Replace route, until the first byte reaches the file in place or
    // the stream.
    bool targetUntouched() const { return untouched_; }
    // True during a measuring pass, which writes nothing anywhere.
    bool measuring() const { return measuring_; }
    // True when the target is written straight as a stream.
    bool isStream() const { return route_ == Route::Stream; }

private:
    enum class Route { Create, Replace, InPlace, Stream };
    class Output;
    struct Temporary;

    bool saveByRename(const Content& content);
    bool makeTemporary(Temporary& temporary);
    bool rename(const std::string& temporary, bool replacing) const;
    bool giveOldAttributes(int fd) const;
    void saveInPlace(const Content& content);
    void saveStraight(const Content& content);
    // The descriptor of a stream target, or -1 with errno.
    int openStream(int flags) const;
    [[noreturn]] void failToCreate() const;

    std::string name_;  // as given: the failure texts show it
    Route route_ = Route::Create;
    struct stat old_ {};              // the existing regular file, for Replace
    bool createThroughLink_ = false;  // a dangling link names the file to make
    bool appendToDescriptor_ = false;
    bool untouched_ = true;
    bool measuring_ = false;
    bool used_ = false;
    std::chrono::milliseconds slice_{0};
    std::function<void()> idle_;
};

}  // namespace glimwick
