#pragma once

#include <functional>
#include <string>
#include <vector>

// The command lines of the benchmarks that run viewers: options that each
// take one value, read into the benchmark's own settings.
namespace zarvel::bench {

// What every benchmark that plays GIFs in viewers takes: rounds, a measuring
// period after a warm-up, and the Zarvel binary to measure.
struct PlaySettings {
    int rounds = 3;
    double seconds = 5;
    double warmup = 2;
    std::string zarvel;
};

class BenchOptions {
public:
    // `--NAME VALUE`: `read` takes the value; `hint` names it in the usage.
    BenchOptions& add(std::string name, std::string hint, std::function<void(const std::string&)> read);
    // --rounds N, at least 1.
    BenchOptions& rounds(int& rounds);
    // A number of seconds, such as --seconds S or --warmup S.
    BenchOptions& seconds(const std::string& name, double& seconds);
    // --zarvel PATH, the binary to measure; it starts as the one beside the
    // benchmark's build directory.
    BenchOptions& zarvel(std::string& path);
    // --rounds, --seconds, --warmup and --zarvel.
    BenchOptions& play(PlaySettings& settings);

    // Reads the command line; anything it does not know, or an option
    // without its value, prints the usage and ends the program with status 2.
    // With --zarvel, a path that is not an executable ends it with status 1.
    void parse(int argc, char** argv) const;

private:
    struct Option {
        std::string name, hint;
        std::function<void(const std::string&)> read;
    };
    std::vector<Option> options_;
    std::string* zarvel_ = nullptr;
};

} // namespace zarvel::bench
