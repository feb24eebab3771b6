/*
 * Spawns a program with posix_spawn, collects its standard output line by line on a thread, and
 * reaps it. start() settles environment, arguments and descriptors before the spawn, then gives
 * the pipe's read end to readOutput(), which shares lines_ with lines() under mutex_. running()
 * polls for the exit without blocking, and exitStatus() and stop() build on it. The destructor
 * goes through stop(), so the reader thread has ended before the members it uses are destroyed.
 */
#include "bench/support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>

extern char** environ;

namespace zarvel::bench {

std::string findProgram(const std::string& name)
{
    // A name with a slash is taken as a path and not searched for, as in a shell.
    if (name.find('/') != std::string::npos)
        return ::access(name.c_str(), X_OK) == 0 ? name : std::string();
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        const std::string candidate = dir + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

std::unique_ptr<ChildProcess> ChildProcess::start(const std::vector<std::string>& argv, const SpawnOptions& options)
{
    // An empty argv throws std::out_of_range here.
    const std::string program = findProgram(argv.at(0));
    if (program.empty())
        return nullptr;

    // Merging through a map lets an option replace the inherited value instead of adding a second
    // entry with the same key.
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const size_t eq = entry.find('=');
        if (eq != std::string::npos)
            env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const auto& [key, value] : options.env)
        env[key] = value;
    std::vector<std::string> envStrings;
    for (const auto& [key, value] : env)
        envStrings.push_back(key + "=" + value);
    // These hold pointers into envStrings and argCopy, so neither may change or go away before
    // posix_spawn returns.
    std::vector<char*> envp, args;
    for (auto& s : envStrings)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argCopy = argv;
    for (auto& s : argCopy)
        args.push_back(s.data());
    args.push_back(nullptr);

    // Close-on-exec everywhere: a child must not keep another child's pipe open.
    int out[2] = {-1, -1};
    if (options.captureOutput && ::pipe2(out, O_CLOEXEC) != 0)
        return nullptr;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, options.logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    // The actions run in the order added: descriptor 2 must be open on the log before it is copied
    // to 1.
    if (options.captureOutput)
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    else
        posix_spawn_file_actions_adddup2(&actions, 2, 1);
    // The copy made by dup2 lacks the close-on-exec flag, so it survives into the program.
    if (options.passFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, options.passFd, options.childFd);
    // Its own process group, so stopping it reaches whatever it starts.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);

    pid_t pid = -1;
    const int result = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // While this process held a write end, the reader would never see end of file.
    if (options.captureOutput)
        ::close(out[1]);
    if (result != 0) {
        if (options.captureOutput)
            ::close(out[0]);
        return nullptr;
    }
    std::unique_ptr<ChildProcess> child(new ChildProcess());
    child->pid_ = pid;
    if (options.captureOutput)
        child->reader_ = std::thread([raw = child.get(), fd = out[0]] { raw->readOutput(fd); });
    return child;
}

void ChildProcess::readOutput(int fd)
{
    // Keeps an unfinished line between reads: "ab\ncd" records "ab" and leaves "cd" for the next
    // read.
    std::string pending;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        const auto now = Clock::now();
        pending.append(buffer, static_cast<size_t>(n));
        size_t newline;
        while ((newline = pending.find('\n')) != std::string::npos) {
            std::lock_guard lock(mutex_);
            lines_.push_back({now, pending.substr(0, newline)});
            pending.erase(0, newline + 1);
        }
    }
    ::close(fd);
}

bool ChildProcess::running()
{
    // Once reaped, the pid may belong to another process, so it is not waited for again.
    if (reaped_)
        return false;
    if (::waitpid(pid_, &status_, WNOHANG) == pid_)
        reaped_ = true;
    return !reaped_;
}

std::optional<int> ChildProcess::exitStatus()
{
    if (running())
        return std::nullopt;
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
}

std::vector<OutputLine> ChildProcess::lines() const
{
    std::lock_guard lock(mutex_);
    return lines_;
}

void ChildProcess::stop(std::chrono::milliseconds grace)
{
    // The negative pid below signals the whole group that start() created.
    if (running()) {
        ::kill(-pid_, SIGTERM);
        const auto deadline = Clock::now() + grace;
        while (running() && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (running()) {
            ::kill(-pid_, SIGKILL);
            int status = 0;
            ::waitpid(pid_, &status, 0);
            reaped_ = true;
        }
    }
    // Needed even when the child ended by itself, since destroying a joinable thread terminates
    // the program.
    if (reader_.joinable())
        reader_.join();
}

ChildProcess::~ChildProcess()
{
    stop();
}

} // namespace zarvel::bench
