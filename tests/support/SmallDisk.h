#pragma once

#include <sys/mount.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

namespace glimwick::testing {

// A tmpfs of a few kilobytes, for a disk that fills up; only root may mount
// one. Unmounted with everything on it at the end.
class SmallDisk {
public:
    SmallDisk(std::string point, const std::string& size) : point_(std::move(point)) {
        std::filesystem::create_directories(point_);
        const std::string options = "size=" + size + ",mode=0755";
        if (::mount("tmpfs", point_.c_str(), "tmpfs", 0, options.c_str()) == 0)
            mounted_ = true;
        else
            error_ = "cannot mount a tmpfs here (needs root): " + std::string(std::strerror(errno));
    }
    ~SmallDisk() {
        if (mounted_)
            ::umount2(point_.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& error() const { return error_; }
    std::string file(const std::string& name) const { return point_ + "/" + name; }

    // Blocks free for anyone.
    unsigned long long freeBlocks() const {
        struct statvfs disk {};
        ::statvfs(point_.c_str(), &disk);
        return disk.f_bavail;
    }

private:
    std::string point_;
    bool mounted_ = false;
    std::string error_;
};

}  // namespace glimwick::testing
