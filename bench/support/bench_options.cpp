/*
 * Keeps a table of options, each with a name, a hint and a reader, then walks the command line
 * once and hands each value to its reader. The readers hold references to the caller's variables,
 * so those must still exist when parse runs. The adding calls return the object and can be
 * chained; parse comes after them.
 */
#include "bench/support/bench_options.h"

#include "bench/support/viewer_run.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace zarvel::bench {

BenchOptions& BenchOptions::add(std::string name, std::string hint, std::function<void(const std::string&)> read)
{
    options_.push_back({std::move(name), std::move(hint), std::move(read)});
    return *this;
}

BenchOptions& BenchOptions::rounds(int& rounds)
{
    // Text that is not a number reads as 0, so "abc", "0" and "-4" all become 1.
    return add("--rounds", "N", [&rounds](const std::string& v) { rounds = std::max(1, std::atoi(v.c_str())); });
}

BenchOptions& BenchOptions::seconds(const std::string& name, double& seconds)
{
    return add(name, "S", [&seconds](const std::string& v) { seconds = std::atof(v.c_str()); });
}

BenchOptions& BenchOptions::zarvel(std::string& path)
{
    path = defaultZarvelPath();
    // Keeps the address, not the text, so parse checks the path that is in force after --zarvel
    // was read.
    zarvel_ = &path;
    return add("--zarvel", "PATH", [&path](const std::string& v) { path = v; });
}

BenchOptions& BenchOptions::play(PlaySettings& settings)
{
    return rounds(settings.rounds)
        .seconds("--seconds", settings.seconds)
        .seconds("--warmup", settings.warmup)
        .zarvel(settings.zarvel);
}

void BenchOptions::parse(int argc, char** argv) const
{
    for (int i = 1; i < argc; ++i) {
        const auto option = std::find_if(options_.begin(), options_.end(),
                                         [&](const Option& o) { return o.name == argv[i]; });
        if (option == options_.end() || i + 1 >= argc) {
            std::string usage = std::string("usage: ") + argv[0];
            for (const Option& o : options_)
                usage += " [" + o.name + " " + o.hint + "]";
            std::fprintf(stderr, "%s\n", usage.c_str());
            std::exit(2);
        }
        // Steps over the value, so the loop's own increment lands on the next option name.
        option->read(argv[++i]);
    }
    if (zarvel_ && ::access(zarvel_->c_str(), X_OK) != 0) {
        std::fprintf(stderr, "no Zarvel binary at %s (build it, or pass --zarvel)\n", zarvel_->c_str());
        std::exit(1);
    }
}

} // namespace zarvel::bench
