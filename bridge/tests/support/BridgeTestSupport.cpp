// The bridge tests' helpers: paths of the bridges and the client-library doubles, temporary
// folders, environment and registry set-up, and the loading of a bridge and of a double.
#include "bridge/tests/support/BridgeTestSupport.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <sstream>
#include <stdexcept>

#include "bridge/Generation.h"
#include "platform/WinApi.h"

namespace qx::bridge::testing {

namespace fs = std::filesystem;

// Prepares everything a bridge test needs and puts it back afterwards. DoubleFixture ties the
// parts together: it copies the right client double into a temporary folder under the file name
// its generation expects, has the bridge load from there, and then lets the test call the bridge
// while steering and reading the double through its dbl_test_ exports. The copy must be in place
// before qx_init_dll runs. Environment changes last as long as the object that made them.
std::string BridgePath(int generation) {
  return OutputFolder() + "/qxlink" + std::to_string(generation * 10) + ".so";
}

std::string ClientFileName(int generation) {
  return std::string(qx::bridge::Generation(generation).client_name);
}

std::string RegistryKey(int generation) {
  return std::string(qx::bridge::Generation(generation).registry_key);
}

// Generations whose table entry has module_record set need the double built with that support; the
// others take the plain one.
std::string DoubleVariant(int generation) {
  return qx::bridge::Generation(generation).module_record ? "client_double_mr" : "client_double";
}

std::string DoubleVariantPath(const std::string& variant) {
  return OutputFolder() + "/bridge-doubles/" + variant + ".so";
}

// The old value is copied before the change, because the pointer from getenv may not survive
// setenv. Passing no value removes the variable, which differs from setting it to an empty string.
ScopedEnv::ScopedEnv(std::string name, const std::optional<std::string>& value)
    : name_(std::move(name)) {
  if (const char* old = std::getenv(name_.c_str()); old != nullptr) old_ = old;
  if (value) {
    setenv(name_.c_str(), value->c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
}

// A variable that did not exist before is removed again instead of being left empty.
ScopedEnv::~ScopedEnv() {
  if (old_) {
    setenv(name_.c_str(), old_->c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
}

// Both paths lie in the object's own folder, so dir_ has to be built before the two variables that
// use it.
PrivateRegistry::PrivateRegistry()
    : user_("QX_REGISTRY_USER", dir_.Path() + "/user.ini"),
      machine_("QX_REGISTRY_MACHINE", dir_.Path() + "/machine.ini") {}

// Writes to the user's or the machine's file, under the key that this generation reads.
void PrivateRegistry::SetLocation(bool user, int generation, const std::string& location) const {
  RegistryWriter(user ? UserFile() : MachineFile())
      .SetValue(RegistryKey(generation), "Location", location);
}

namespace {

// Fails at once with the export's name instead of leaving a null pointer to be called later. The
// cast is unchecked, so Fn must match the real signature.
template <typename Fn>
Fn Bind(void* module, const char* name) {
  void* p = dlsym(module, name);
  if (p == nullptr) throw std::runtime_error(std::string("missing export ") + name);
  return reinterpret_cast<Fn>(p);
}

}  // namespace

Bridge::Bridge(int generation_) : generation(generation_) {
  // Kept loaded for the rest of the process: the leak checker cannot walk the thread-local
  // storage of a library that has been unloaded again. Each test leaves the bridge's process-wide
  // state as it found it (every load released, every connection closed).
  module = dlopen(BridgePath(generation).c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (module == nullptr) throw std::runtime_error(std::string("cannot load bridge: ") + dlerror());
// Fills one member per export from a single list: qx_open becomes qx_open =
// Bind<qx_open_fn>(module, "qx_open"). An export added to the list is bound here without further
// code.
#define QX_BIND(name, result, arguments) name = Bind<name##_fn>(module, #name);
  QX_LINK_EXPORTS(QX_BIND)
#undef QX_BIND
}

// Gives back the reference, but RTLD_NODELETE keeps the library and its static state in memory for
// the next Bridge of this generation.
Bridge::~Bridge() {
  dlclose(module);
}

// Loads the copy, not the built file, so that the test and a bridge loading the same path share
// one module and its state.
ClientDouble::ClientDouble(const std::string& variant, const std::string& path) {
  fs::copy_file(DoubleVariantPath(variant), path, fs::copy_options::overwrite_existing);
  module_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module_ == nullptr) throw std::runtime_error(std::string("cannot load double: ") + dlerror());
}

ClientDouble::~ClientDouble() {
  dlclose(module_);
}

template <typename Fn>
Fn ClientDouble::Sym(const char* name) const {
  return Bind<Fn>(module_, name);
}

// Splits the double's log at line breaks into a copy, which later calls do not change. An empty
// log gives no lines.
std::vector<std::string> ClientDouble::Log() const {
  std::vector<std::string> lines;
  std::istringstream in(Sym<const char* (*)()>("dbl_test_log")());
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

void ClientDouble::ClearLog() const {
  Sym<void (*)()>("dbl_test_clear_log")();
}
void ClientDouble::Reset() const {
  Sym<void (*)()>("dbl_test_reset")();
}

void ClientDouble::Code(const std::string& entry, int32_t sqlcode) const {
  Sym<void (*)(const char*, int32_t)>("dbl_test_code")(entry.c_str(), sqlcode);
}

// Turns pairs into two parallel arrays: {496, 4} and {448, 20} become types 496, 448 and lengths
// 4, 20, with a count of 2.
void ClientDouble::Columns(const std::vector<std::pair<int16_t, int16_t>>& columns) const {
  std::vector<int16_t> types, lengths;
  for (const auto& [type, length] : columns) {
    types.push_back(type);
    lengths.push_back(length);
  }
  Sym<void (*)(int32_t, const int16_t*, const int16_t*)>("dbl_test_columns")(
      static_cast<int32_t>(columns.size()), types.data(), lengths.data());
}

void ClientDouble::Text(const std::string& what, const std::string& value) const {
  Sym<void (*)(const char*, const char*)>("dbl_test_text")(what.c_str(), value.c_str());
}

// The length goes along with the data, so zero bytes inside the value are kept.
void ClientDouble::LongValue(const std::string& value) const {
  Sym<void (*)(const void*, int32_t)>("dbl_test_long_value")(value.data(),
                                                             static_cast<int32_t>(value.size()));
}

// Length -1 marks NULL, whereas an empty value has length 0.
void ClientDouble::NullLongValue() const {
  Sym<void (*)(const void*, int32_t)>("dbl_test_long_value")(nullptr, -1);
}

void ClientDouble::Int(const std::string& what, int32_t value) const {
  Sym<void (*)(const char*, int32_t)>("dbl_test_int")(what.c_str(), value);
}

// The handle must be one the bridge returned, as it is used directly as the client's SQLCA.
void ClientDouble::Fire(void* handle, int32_t kind) const {
  Sym<void (*)(SQLCA*, int32_t)>("dbl_test_fire")(static_cast<SQLCA*>(handle), kind);
}

const void* ClientDouble::ModuleRecord() const {
  return Sym<const void* (*)()>("dbl_test_module_record")();
}

// An empty variant means the generation's usual double. Refusal is thrown, since a constructor
// cannot use ASSERT, and clearing the log drops the calls made while loading.
DoubleFixture::DoubleFixture(int generation, const std::string& variant)
    : client(variant.empty() ? DoubleVariant(generation) : variant,
             dir.Path() + "/" + ClientFileName(generation)),
      bridge(generation) {
  if (bridge.qx_init_dll(-1, dir.Path().c_str()) != kOk) {
    throw std::runtime_error("the bridge did not accept the double");
  }
  client.ClearLog();
}

DoubleFixture::~DoubleFixture() {
  bridge.qx_init_dll(0, nullptr);
}

// Clears the log after connecting, so a test sees only the calls it causes itself.
void* DoubleFixture::Connect(qx_event_callback callback, void* user_data) {
  void* handle = nullptr;
  EXPECT_EQ(bridge.qx_connect(-1, &handle, "cn1", "UID=dba", "", user_data, callback), kOk);
  client.ClearLog();
  return handle;
}

// Leaves the log alone, so the calls made while disconnecting can still be checked.
void DoubleFixture::Disconnect(void*& handle) {
  EXPECT_EQ(bridge.qx_connect(0, &handle, nullptr, nullptr, nullptr, nullptr, nullptr), kOk);
}

}  // namespace qx::bridge::testing
