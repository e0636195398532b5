// Helpers of the bridge tests: loading one bridge library by path with its 23 exports, copies of
// the recording client-library double with its control functions, temporary folders and a
// private registry.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridge/QxLinkApi.h"
#include "tests/OutputFolder.h"
#include "tests/TempFolder.h"

namespace qx::bridge::testing {

inline constexpr int kGenerations[] = {5, 6, 7, 9, 10};

std::string BridgePath(int generation);      // <out>/qxlink50.so ...
std::string ClientFileName(int generation);  // dbl50t.so, dblib6.so, ...
std::string RegistryKey(int generation);     // the generation's key holding "Location"
// The double variant a generation talks to: with the module record in generations 5 and 6.
std::string DoubleVariant(int generation);
std::string DoubleVariantPath(const std::string& variant);

// A fresh folder of a bridge test, removed with everything in it.
class TempDir : public TempFolder {
 public:
  TempDir() : TempFolder("qxbridge") {}
};

// Sets (or unsets, with nullopt) an environment variable for the object's lifetime.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::optional<std::string>& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// Both registry roots as files of a temporary folder, empty until written.
class PrivateRegistry {
 public:
  PrivateRegistry();
  std::string UserFile() const { return dir_.Path() + "/user.ini"; }
  std::string MachineFile() const { return dir_.Path() + "/machine.ini"; }
  void SetLocation(bool user, int generation, const std::string& location) const;

 private:
  TempDir dir_;
  ScopedEnv user_;
  ScopedEnv machine_;
};

// One bridge library loaded by its path, with its exports.
struct Bridge {
  explicit Bridge(int generation);
  ~Bridge();
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  int generation;
  void* module = nullptr;
  // The exports, under their own names.
#define QX_BRIDGE_EXPORT(name, result, arguments) name##_fn name = nullptr;
  QX_LINK_EXPORTS(QX_BRIDGE_EXPORT)
#undef QX_BRIDGE_EXPORT
};

// A copy of a double variant at a path, opened so that the test reaches its control functions.
// The bridge loading the same path gets the same instance.
class ClientDouble {
 public:
  ClientDouble(const std::string& variant, const std::string& path);
  ~ClientDouble();
  ClientDouble(const ClientDouble&) = delete;
  ClientDouble& operator=(const ClientDouble&) = delete;

  std::vector<std::string> Log() const;  // one line per recorded call
  void ClearLog() const;
  void Reset() const;                                          // forgets the script and the log
  void Code(const std::string& entry, int32_t sqlcode) const;  // next SQLCODE of entry
  void Columns(const std::vector<std::pair<int16_t, int16_t>>& columns) const;
  void Text(const std::string& what, const std::string& value) const;
  void LongValue(const std::string& value) const;
  void NullLongValue() const;
  void Int(const std::string& what, int32_t value) const;
  void Fire(void* handle, int32_t kind) const;
  const void* ModuleRecord() const;  // null when calls passed different records

 private:
  template <typename Fn>
  Fn Sym(const char* name) const;
  void* module_ = nullptr;
};

// A bridge of one generation whose client library is the double in a temporary folder, loaded
// with qx_init_dll(-1, folder). The log starts empty.
struct DoubleFixture {
  explicit DoubleFixture(int generation, const std::string& variant = "");
  ~DoubleFixture();

  // Connects (unshared, with the given callback or none) and clears the log; returns the handle.
  void* Connect(qx_event_callback callback = nullptr, void* user_data = nullptr);
  void Disconnect(void*& handle);

  PrivateRegistry registry;
  TempDir dir;
  ClientDouble client;
  Bridge bridge;
};

}  // namespace qx::bridge::testing
