// The output folder of the build, where every test program, benchmark, shared library and test
// library lands: the one place tests and benchmarks look for the libraries they load.
#pragma once

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>

namespace qx {

// QX_OUTPUT_DIR when set (ctest sets it), else the folder of the running program, which the
// build puts into the output folder.
inline std::string OutputFolder() {
  if (const char* dir = std::getenv("QX_OUTPUT_DIR"); dir != nullptr && *dir != '\0') return dir;
  char exe[PATH_MAX] = {};
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  const std::string path(exe, n > 0 ? static_cast<size_t>(n) : 0);
  return path.substr(0, path.rfind('/'));
}

}  // namespace qx
