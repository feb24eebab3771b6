#pragma once

// Replies and events from xcb are malloc'd; this frees them when they go.

#include <cstdlib>
#include <memory>

namespace zarvel::xtest {

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter>;

} // namespace zarvel::xtest
