/*
 * Reads counters under /proc for one process or for the whole machine and turns them into seconds,
 * MiB and counts. Each call opens its source afresh and keeps nothing but the clock tick rate, so
 * a caller gets a rate by subtracting two readings. Both CPU functions divide by that same tick
 * rate, which makes their results comparable.
 */
#include "bench/support/process_stats.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace zarvel::bench {

namespace {

double clockTicksPerSecond()
{
    static const double ticks = static_cast<double>(::sysconf(_SC_CLK_TCK));
    return ticks;
}

} // namespace

std::optional<double> cpuSeconds(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(in, text))
        return std::nullopt;
    // The command name in parentheses may hold spaces: count fields after
    // its closing parenthesis. Field 3 (state) comes first; utime and stime
    // are fields 14 and 15.
    const size_t close = text.rfind(')');
    if (close == std::string::npos)
        return std::nullopt;
    std::istringstream fields(text.substr(close + 1));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    // Extraction skips the space after the parenthesis, so the first field read is number 3. A
    // line that ends early leaves the missing times at 0.
    for (int number = 3; number <= 15 && fields >> field; ++number) {
        if (number == 14)
            utime = std::stoull(field);
        else if (number == 15)
            stime = std::stoull(field);
    }
    // At 100 ticks a second, a utime of 250 and a stime of 50 give 3.0 seconds.
    return static_cast<double>(utime + stime) / clockTicksPerSecond();
}

std::optional<Memory> memory(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    if (!in)
        return std::nullopt;
    Memory m;
    bool found = false;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string key;
        double kib = 0;
        // Where no number follows the key, extraction fails and kib is 0, which is harmless for
        // keys not used below. "VmHWM: 20480 kB" gives 20.0 MiB.
        fields >> key >> kib;
        if (key == "VmHWM:") {
            m.peakMiB = kib / 1024.0;
            found = true;
        } else if (key == "VmRSS:") {
            m.rssMiB = kib / 1024.0;
        }
    }
    // A process without an address space, such as a zombie, still has a status file but no Vm
    // lines, so opening the file is not proof enough.
    if (!found)
        return std::nullopt;
    return m;
}

std::optional<int> threadCount(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    // "Threads:" is 8 characters long, and stoi skips the tab that follows it.
    while (std::getline(in, line))
        if (line.rfind("Threads:", 0) == 0)
            return std::stoi(line.substr(8));
    return std::nullopt;
}

std::optional<int> descriptorCount(pid_t pid)
{
    std::error_code error;
    std::filesystem::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", error);
    if (error)
        return std::nullopt;
    int count = 0;
    for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
        if (error)
            return std::nullopt;
        ++count;
    }
    return count;
}

double machineBusySeconds()
{
    std::ifstream in("/proc/stat");
    std::string cpu;
    in >> cpu; // the "cpu" line sums all cores
    // For "cpu 100 0 50 800 30 0 5 15" the loop leaves out 800 and 30 and sums 170 ticks, or 1.7
    // seconds at 100 ticks a second.
    unsigned long long value = 0, busy = 0;
    // user nice system idle iowait irq softirq steal (guest time is already
    // inside user and nice).
    for (int i = 0; i < 8 && in >> value; ++i)
        if (i != 3 && i != 4)
            busy += value;
    return static_cast<double>(busy) / clockTicksPerSecond();
}

} // namespace zarvel::bench
