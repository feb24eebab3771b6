/*
 * Runs the command through a small shell script that changes folder first, in an environment built
 * around a runtime folder, and reads back its window titles and socket path. channelSocket() must
 * get the same runtime folder as launchIn() to name that instance's socket.
 */
#include "tests/support/launch_in.h"

#include "platform/instance/instance_channel.h"

#include <cstdlib>

namespace zarvel::xtest {

std::string freshRuntimeDir()
{
    std::string pattern = privateRuntimeDir() + "/run.XXXXXX";
    return mkdtemp(pattern.data()) ? pattern : "";
}

EnvChanges zarvelEnv(const std::string& runtimeDir)
{
    return {{"QT_QPA_PLATFORM", "xcb"}, {"XDG_RUNTIME_DIR", runtimeDir}};
}

std::unique_ptr<Child> launchIn(const std::string& folder, const std::vector<std::string>& args,
                                const std::string& runtimeDir, const EnvChanges& more)
{
    // The binary becomes $0 and the folder $1; shift drops the folder, so $@ is args alone, and
    // exec keeps the shell's process id.
    std::vector<std::string> argv{"sh", "-c", "cd \"$1\" && shift && exec \"$0\" \"$@\"",
                                  ZARVEL_BINARY_DIR "/zarvel", folder};
    argv.insert(argv.end(), args.begin(), args.end());
    EnvChanges env = zarvelEnv(runtimeDir);
    for (const auto& [name, value] : more)
        env[name] = value;
    return Child::spawn(argv, env);
}

std::vector<std::string> titlesOf(XSession& x, pid_t pid)
{
    std::vector<std::string> titles;
    for (WindowId w : x.windowsOfPid(pid))
        titles.push_back(x.title(w).value_or("?"));
    return titles;
}

std::string channelSocket(const std::string& runtimeDir)
{
    const char* display = std::getenv("DISPLAY");
    return platform::channelPaths(runtimeDir, display ? display : "").socket;
}

} // namespace zarvel::xtest
