#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace glimwick::testing {

struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
};

inline std::string readAll(int fd) {
    std::string text;
    char buffer[65536];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, n);
    return text;
}

inline std::string drain(int fd) {
    std::string text = readAll(fd);
    ::close(fd);
    return text;
}

// A file with no name for a child's standard error.
inline int unnamedFile() {
    char name[] = "/tmp/glimwick-stderr-XXXXXX";
    const int fd = ::mkstemp(name);
    ::unlink(name);
    return fd;
}

// In a child: becomes the program argv names, or ends with 127.
[[noreturn]] inline void execute(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
}

// The command line of program with options, then operands.
inline std::vector<std::string> commandLine(const std::string& program,
                                            const std::vector<std::string>& options,
                                            const std::vector<std::string>& operands) {
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(), operands.begin(), operands.end());
    return argv;
}

// Runs a program with arguments, feeding input on standard input; standard
// error goes to a file so that neither pipe can block the other.
inline RunResult run(const std::vector<std::string>& argv, const std::string& input = "") {
    const int errFd = unnamedFile();
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0)
        return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::dup2(errFd, 2);
        // Only 0, 1 and 2 go to the program: a descendant left holding a pipe
        // end would keep the caller waiting for the end of its output.
        for (const int fd : {in[0], in[1], out[0], out[1], errFd})
            if (fd > 2)
                ::close(fd);
        execute(argv);
    }
    ::close(in[0]);
    ::close(out[1]);
    // Input is small in these tests: it fits in the pipe.
    (void)!::write(in[1], input.data(), input.size());
    ::close(in[1]);
    RunResult result;
    result.out = drain(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    ::lseek(errFd, 0, SEEK_SET);
    result.err = drain(errFd);
    return result;
}

// A program started with the given descriptors as its standard input and
// output, standard error going to a file, every signal at its default.
class Started {
public:
    Started(const std::vector<std::string>& argv, int in, int out) {
        errFd_ = unnamedFile();
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(in, 0);
            ::dup2(out, 1);
            ::dup2(errFd_, 2);
            if (errFd_ > 2)
                ::close(errFd_);
            for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
                ::signal(signal, SIG_DFL);
            sigset_t none;
            ::sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            execute(argv);
        }
    }
    ~Started() {
        if (pid_ > 0 && !waited_)
            wait();
        ::close(errFd_);
    }
    Started(const Started&) = delete;
    Started& operator=(const Started&) = delete;

    pid_t pid() const { return pid_; }
    // How it ended, as waitpid tells it.
    int wait() {
        waited_ = true;
        int status = 0;
        ::waitpid(pid_, &status, 0);
        return status;
    }
    std::string err() {
        ::lseek(errFd_, 0, SEEK_SET);
        return readAll(errFd_);
    }

private:
    pid_t pid_ = -1;
    int errFd_ = -1;
    bool waited_ = false;
};

}  // namespace glimwick::testing
