/*
 * Gives a test a private folder on disk that lives as long as one object: the constructor creates
 * it, write() fills files in it, and the destructor deletes the tree, so returned paths go stale
 * then.
 */
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace glimwick::testing {

// A fresh folder for one test, removed with everything in it afterwards.
class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "glimwick-test-XXXXXX");
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        // mkdtemp has replaced the X's in place, so pattern now holds the real name.
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        // A folder the test made read-only would refuse to give up its entries, so the owner's
        // rights return first.
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string file(std::string_view name) const { return (path_ / name).string(); }

    std::string write(std::string_view name, std::string_view bytes) const {
        const std::string target = file(name);
        std::ofstream(target, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
        return target;
    }

private:
    std::filesystem::path path_;
};

inline std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace glimwick::testing
