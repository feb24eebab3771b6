/*
 * Measures this process's memory from /proc and runs the same executable again as a new process to
 * get its output. A measurement resets the peak, notes the resident size, and later reports how
 * far the peak rose above it. A fresh run passes its arguments to the child, whose main can route
 * them through the mode table.
 */
#include "bench/support/own_memory.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

extern char** environ;

namespace zarvel::bench {

// Matches the field only at the start of a line, so it should include the colon. "VmRSS: 2048 kB"
// gives 2048; a missing field gives -1.
long ownStatusKilobytes(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0)
            return std::atol(line.c_str() + std::strlen(field));
    return -1;
}

void resetOwnPeak()
{
    // Writing 5 makes the kernel lower the recorded peak to the present resident size. The
    // temporary stream closes, and so flushes, within this statement.
    std::ofstream("/proc/self/clear_refs") << "5";
}

PeakAdded::PeakAdded()
{
    resetOwnPeak();
    before_ = ownStatusKilobytes("VmRSS:");
}

double PeakAdded::megabytes() const
{
    // From 20480 kB before to a peak of 51200 kB is 30.0.
    return double(ownStatusKilobytes("VmHWM:") - before_) / 1024.0;
}

std::string outputOfFreshRun(const std::vector<std::string>& args)
{
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::vector<std::string> argv{self};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> pointers;
    for (std::string& a : argv)
        pointers.push_back(a.data());
    pointers.push_back(nullptr);

    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, self.c_str(), &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    std::string output;
    // Reads to the end before waiting: a child blocked on a full pipe would never exit.
    if (spawned == 0) {
        char buffer[4096];
        for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
            output.append(buffer, size_t(n));
    }
    ::close(pipeFds[0]);
    int status = 0;
    // The spawn result is tested first, because waitpid with pid -1 would wait for any child.
    if (spawned != 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {};
    return output;
}

std::optional<int> runFreshMode(int argc, char** argv, const std::map<std::string, FreshRunMode>& modes)
{
    if (argc != 3)
        return std::nullopt;
    const auto mode = modes.find(argv[1]);
    if (mode == modes.end())
        return std::nullopt;
    return mode->second(argv[2]);
}

} // namespace zarvel::bench
