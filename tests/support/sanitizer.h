#pragma once

namespace zarvel::test {

// Whether this build runs under AddressSanitizer, which reserves terabytes of
// address space for its shadow and ends the process on an allocation that
// fails: tests of memory limits cannot run under it.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif
#else
inline constexpr bool kAddressSanitizer = false;
#endif

} // namespace zarvel::test
