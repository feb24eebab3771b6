#pragma once

#include "platform/x11/geometry.h"

#include <cstdio>
#include <ostream>

// Readable failure messages for geometry values. Doubles are printed with all
// 17 significant digits, since layout is compared exactly and a difference in
// the last bit must show.
namespace zarvel {

inline void printExact(std::ostream* os, double v)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.17g", v);
    *os << buffer;
}

inline void PrintTo(const Point& p, std::ostream* os)
{
    *os << "(";
    printExact(os, p.x);
    *os << ", ";
    printExact(os, p.y);
    *os << ")";
}

inline void PrintTo(const Size& s, std::ostream* os)
{
    printExact(os, s.width);
    *os << " x ";
    printExact(os, s.height);
}

inline void PrintTo(const Rect& r, std::ostream* os)
{
    *os << "(";
    printExact(os, r.x);
    *os << ", ";
    printExact(os, r.y);
    *os << ", ";
    printExact(os, r.width);
    *os << ", ";
    printExact(os, r.height);
    *os << ")";
}

} // namespace zarvel
