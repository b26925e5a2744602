#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/Run.h"

#ifndef GLIMWICK_PRIVATE_CUPS
#error "GLIMWICK_PRIVATE_CUPS must name tests/support/private-cups"
#endif

namespace glimwick::testing {

// A CUPS scheduler of this test process's own (see tests/support/private-cups),
// with this process's CUPS clients (Qt's included) pointed at it. It starts
// with no queues; a queue is a PDF printer writing each job to a file.
class PrivateCups {
public:
    struct Job {
        int id = 0;
        std::string name;
        int copies = 1;
        std::string media;
        std::string paperSource;
        std::string state;
    };

    PrivateCups() {
        std::string pattern = (std::filesystem::temp_directory_path() / "glimwick-cups-XXXXXX");
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        // The script creates the folder itself.
        std::filesystem::remove(pattern);
        dir_ = pattern;
        call({"start", dir_, std::to_string(::getpid())});
        // Before any CUPS client call: libcups keeps the first server it used.
        ::setenv("CUPS_SERVER", (dir_ + "/cups.sock").c_str(), 1);
        ::setenv("CUPS_SERVERROOT", (dir_ + "/etc").c_str(), 1);
        ::setenv("HOME", (dir_ + "/home").c_str(), 1);
        ::unsetenv("LPDEST");
        ::unsetenv("PRINTER");
    }
    ~PrivateCups() { run({GLIMWICK_PRIVATE_CUPS, "stop", dir_}); }
    PrivateCups(const PrivateCups&) = delete;
    PrivateCups& operator=(const PrivateCups&) = delete;

    // No queues, no jobs.
    void reset() { call({"reset", dir_}); }
    void add(const std::string& queue) { call({"add", dir_, queue}); }
    void remove(const std::string& queue) { call({"remove", dir_, queue}); }
    void makeDefault(const std::string& queue) { call({"default", dir_, queue}); }
    void reject(const std::string& queue) { call({"reject", dir_, queue}); }

    // The PDF the queue's last job wrote, once every job has finished.
    std::string output(const std::string& queue) {
        call({"wait", dir_});
        return dir_ + "/out/" + queue + ".pdf";
    }

    // The finished jobs, newest first, as the scheduler recorded them.
    std::vector<Job> jobs() {
        std::vector<Job> jobs;
        std::string listing = call({"jobs", dir_});
        std::size_t start = 0;
        for (std::size_t end; (end = listing.find('\n', start)) != std::string::npos;
             start = end + 1) {
            const std::vector<std::string> f = fields(listing.substr(start, end - start));
            if (f.size() == 6)
                jobs.push_back({std::stoi(f[0]), f[1], std::stoi(f[2]), f[3], f[4], f[5]});
        }
        return jobs;
    }

private:
    std::string call(std::vector<std::string> args) {
        args.insert(args.begin(), GLIMWICK_PRIVATE_CUPS);
        const RunResult result = run(args);
        if (result.status != 0)
            throw std::runtime_error("private-cups " + args[1] + " failed: " + result.err);
        return result.out;
    }

    static std::vector<std::string> fields(const std::string& line) {
        std::vector<std::string> f;
        std::size_t start = 0;
        for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
            f.push_back(line.substr(start, tab - start));
        f.push_back(line.substr(start));
        return f;
    }

    std::string dir_;
};

// The scheduler of this process, started at first use and stopped at exit.
inline PrivateCups& privateCups() {
    static PrivateCups cups;
    return cups;
}

}  // namespace glimwick::testing
