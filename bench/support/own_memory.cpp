#include "bench/support/own_memory.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace zarvel::bench {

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
    std::ofstream("/proc/self/clear_refs") << "5";
}

} // namespace zarvel::bench
