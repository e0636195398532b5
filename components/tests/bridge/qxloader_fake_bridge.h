// Test helpers around the test-only bridge libraries of components/testlibs.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "components/QxUtils.h"
#include "components/tests/qxcatch.h"
#include "tests/OutputFolder.h"

namespace qx {

inline std::string TestLibDir(const std::string& folder) {
  return OutputFolder() + "/testlibs/" + folder;
}

inline bool IsLoaded(const std::string& file) {
  void* h = dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (h == nullptr) return false;
  dlclose(h);
  return true;
}

// Keeps a test bridge loaded, so that its call log outlives the loader's unloading.
class FakeBridge {
 public:
  explicit FakeBridge(const std::string& folder)
      : file_(TestLibDir(folder) + "/qxlink80.so"), handle_(dlopen(file_.c_str(), RTLD_NOW)) {
    EXPECT_NE(handle_, nullptr) << dlerror();
    Fn<void (*)()>("fake_reset")();
  }
  ~FakeBridge() { dlclose(handle_); }
  std::string Log() { return Fn<const char* (*)()>("fake_log")(); }
  void ClearLog() { Fn<void (*)()>("fake_clear_log")(); }
  // The next call of export `name` returns `code`.
  void PushResult(const char* name, int32_t code) {
    Fn<void (*)(const char*, int32_t)>("fake_push_result")(name, code);
  }
  // What qx_getlasterror reports.
  void SetError(int32_t sqlcode, const char* text) {
    Fn<void (*)(int32_t, const char*)>("fake_set_error")(sqlcode, text);
  }
  void SetSqlCount(int32_t count) { Fn<void (*)(int32_t)>("fake_set_sqlcount")(count); }
  // The next call of export `name` sends this event before it returns.
  void PushEvent(const char* name, int32_t kind, uint32_t msgType = 0, int32_t code = 0,
                 const char* text = nullptr) {
    Fn<void (*)(const char*, int32_t, uint32_t, int32_t, const char*)>("fake_push_event")(
        name, kind, msgType, code, text);
  }
  // The row that describe and fetch give: one nullable text column per value (null: NULL).
  void SetRow(std::initializer_list<const char*> values) {
    std::vector<const char*> v(values);
    Fn<void (*)(int32_t, const char* const*)>("fake_set_row")(static_cast<int32_t>(v.size()),
                                                              v.data());
  }
  void SetRows(int32_t rows) { Fn<void (*)(int32_t)>("fake_set_rows")(rows); }
  void SetBindVars(int32_t count) { Fn<void (*)(int32_t)>("fake_set_bind_vars")(count); }
  // The flags that describing input variable i leaves in its indicator.
  void SetBindInd(int32_t i, int16_t ind) {
    Fn<void (*)(int32_t, int16_t)>("fake_set_bind_ind")(i, ind);
  }
  // Output column i is described as long text.
  void SetLongColumn(int32_t i) { Fn<void (*)(int32_t)>("fake_set_long_column")(i); }
  int32_t OpenHandles() { return Fn<int32_t (*)()>("fake_open_handles")(); }

 private:
  template <typename F>
  F Fn(const char* name) {
    return reinterpret_cast<F>(dlsym(handle_, name));
  }
  std::string file_;
  void* handle_;
};

// The lines of a call log that begin with prefix.
inline std::vector<std::string> Lines(const std::string& log, const std::string& prefix = "") {
  std::vector<std::string> lines;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(prefix, 0) == 0) lines.push_back(line);
  return lines;
}

}  // namespace qx
