// Debian's compiler-rt for wasm32, which brings the 128-bit division of the
// oracle's arithmetic, is built with stack protection, and wasi-libc has no
// canary of its own: the canary, and the end of a run that finds it overwritten.
#include <cstdint>
#include <cstdlib>

extern "C" {
std::uintptr_t __stack_chk_guard = 0x5ec9107aU;
[[noreturn]] void __stack_chk_fail() { std::abort(); }
}
