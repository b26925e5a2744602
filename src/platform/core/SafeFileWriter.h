#pragma once

#include <sys/types.h>
#include <string>
#include <string_view>

#include "platform/core/ByteSink.h"

namespace glimwick {

// Writes a user's file so that a failure never destroys it: the content goes
// to a temporary file beside the target, and only commit(), once everything
// is written and on disk, renames it over the target in one step. Until then
// the target is untouched; without a commit (a failure, an exception, a
// writer abandoned) the temporary is removed and nothing remains of it.
//
// A symbolic link is followed: the file it points to is replaced and the
// link stays. A replaced file keeps its permission bits (and, where this user
// may set them, its owner and group).
//
// Failures throw Failure:
//  - "Cannot create file <name as given>" from the constructor when the
//    folder does not exist, the name is a folder or something else than a
//    regular file, the file is read-only (no write bit for anyone: refused
//    even for root), this user may not write it, or the temporary cannot be
//    created; from commit() when the rename is refused;
//  - "Failed to Save Stream" from write() and commit() when writing or
//    flushing to the disk fails part-way (a full disk, an I/O error).
class SafeFileWriter : public ByteSink {
public:
    explicit SafeFileWriter(std::string name);
    ~SafeFileWriter() override;
    SafeFileWriter(const SafeFileWriter&) = delete;
    SafeFileWriter& operator=(const SafeFileWriter&) = delete;

    void write(std::string_view piece) override;
    void commit();

    // True while dropping the writer without a commit leaves the old file
    // byte-identical: until the commit's rename.
    bool targetUntouched() const { return !committed_; }

private:
    struct Target;
    void createTemporary(const Target& target);
    void adoptOwnerAndMode();
    void discard() noexcept;
    [[noreturn]] void failToCreate() const;
    [[noreturn]] void failToSave();

    std::string name_;    // as given: the failure texts show it
    std::string target_;  // the regular file to replace, links followed
    std::string temporary_;
    int fd_ = -1;
    bool replacing_ = false;
    mode_t mode_ = 0;
    uid_t owner_ = 0;
    gid_t group_ = 0;
    bool committed_ = false;
};

}  // namespace glimwick
