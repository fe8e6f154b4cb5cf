#pragma once

// SKELLAND_SANITIZED is 1 in the sanitizer build (AddressSanitizer owns the allocator there), for the
// few checks that must differ.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SKELLAND_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(SKELLAND_SANITIZED)
#define SKELLAND_SANITIZED 1
#endif
