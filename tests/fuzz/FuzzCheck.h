// What every fuzz target uses: the entry point that libFuzzer (or the replay program) calls, and
// the check of a property, which reports the broken property and aborts so that the input that
// broke it is kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace qx::fuzz {

[[noreturn]] inline void Broken(const char* property, const std::string& detail, const char* file,
                                int line) {
  std::string shown = detail.substr(0, 2000);
  for (char& c : shown)
    if (c == '\0') c = '~';  // a NUL would end the message
  std::fprintf(stderr, "%s:%d: property broken: %s\n  %s\n", file, line, property, shown.c_str());
  std::abort();
}

inline std::string Text(const uint8_t* data, size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

}  // namespace qx::fuzz

#define QX_FUZZ_CHECK(cond, detail) \
  ((cond) ? (void)0 : ::qx::fuzz::Broken(#cond, (detail), __FILE__, __LINE__))
