#pragma once

// What our hot loops tell the compiler, spelled once for the compilers we build with.

// The arrays a loop reads and writes never overlap, which lets the compiler vectorise it without checks.
#if defined(__GNUC__)
#define SKELLAND_RESTRICT __restrict
#else
#define SKELLAND_RESTRICT
#endif

// Copies of a function for the instruction sets named (with "default" last), picked at load time where
// the processor has them; GCC on x86-64 Linux only, elsewhere the one baseline copy.
#if defined(__GNUC__) && defined(__x86_64__) && defined(__linux__) && !defined(__clang__)
#define SKELLAND_TARGET_CLONES(...) __attribute__((target_clones(__VA_ARGS__)))
#else
#define SKELLAND_TARGET_CLONES(...)
#endif
