// A fresh folder under the system's temporary folder for a test or a benchmark, removed with
// everything in it when the object goes: the one temporary-folder helper the engine tests, the
// bridge tests and the benchmarks share.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace qx {

class TempFolder {
 public:
  // Makes <temporary folder>/<prefix>-XXXXXX with a unique ending.
  explicit TempFolder(const std::string& prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  // Gives the owner back every right on the folder first, in case a test took some away.
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& Path() const { return path_; }
  // The path of a file in the folder.
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  // Makes the subfolder <path>/<name> and returns its path.
  std::string Sub(const std::string& name) const {
    const std::string sub = File(name);
    std::filesystem::create_directories(sub);
    return sub;
  }

 private:
  std::string path_;
};

}  // namespace qx
