#pragma once
// BZ_ADDRESS_SANITIZER is 1 in a build with AddressSanitizer, from GCC or clang (clang 16 has no
// __SANITIZE_ADDRESS__), so a test that reads glibc's malloc statistics can step aside there.

#if defined(__SANITIZE_ADDRESS__)
#define BZ_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BZ_ADDRESS_SANITIZER 1
#endif
#endif
#ifndef BZ_ADDRESS_SANITIZER
#define BZ_ADDRESS_SANITIZER 0
#endif
