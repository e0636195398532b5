// Stand-ins for the Windows facilities the system calls: library loading, the registry, the tick
// count, the local time of day, the platform version, thread identity, critical sections and
// interlocked counters; and the program's folders that Linux keeps elsewhere.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qx {

// ---- Libraries: dlopen(RTLD_NOW | RTLD_LOCAL); a name without "/" goes through the system's
// library search. Loads are counted, as on Windows.
using HMODULE = void*;
HMODULE LoadLibrary(const std::string& path);                   // null when it cannot be loaded
void* GetProcAddress(HMODULE module, const std::string& name);  // null when missing
bool FreeLibrary(HMODULE module);                               // false when the platform refuses
std::string LastLibraryError();  // text of this thread's last failure (dlerror())

// ---- Registry: HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE are two INI files of keys and string
// values ($QX_REGISTRY_USER, default $XDG_CONFIG_HOME/qx/registry.ini or
// ~/.config/qx/registry.ini; $QX_REGISTRY_MACHINE, default /etc/qx/registry.ini). A section per
// key, named by its full path with backslashes; "Name=value" lines. Key names compare without
// regard to ASCII case.
enum class HKEY { CurrentUser, LocalMachine };
constexpr uint32_t KEY_QUERY_VALUE = 0x0001;
constexpr uint32_t KEY_ALL_ACCESS = 0xF003F;

// The file that stands for a root key.
std::string RegistryFile(HKEY root);

// An open key: its values as read when opened. Opening with query-only rights needs the file
// readable; any right beyond reading (KEY_ALL_ACCESS) needs it writable too. A missing file or key
// gives no key, silently.
class RegKey {
 public:
  static std::optional<RegKey> Open(HKEY root, const std::string& path, uint32_t access);
  // A missing value is "not found": nullopt.
  std::optional<std::string> QueryValue(const std::string& name) const;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  std::vector<std::pair<std::string, std::string>> values_;
  friend class RegistryWriter;
};

// For install and test tools only: writes string values into a registry file.
class RegistryWriter {
 public:
  explicit RegistryWriter(HKEY root);
  explicit RegistryWriter(std::string file);
  void SetValue(const std::string& key_path, const std::string& name, const std::string& value);
  void DeleteKey(const std::string& key_path);

 private:
  std::string file_;
};

// ---- Time: milliseconds since boot from a monotonic clock, 32-bit and wrapping.
uint32_t GetTickCount();

struct TSystemTime {
  uint16_t Year, Month, DayOfWeek, Day, Hour, Minute, Second, Milliseconds;
};
TSystemTime GetLocalTime();  // the system clock in the local time zone

// ---- Platform version: always the NT family (2); tests may inject another id.
constexpr uint32_t VER_PLATFORM_WIN32s = 0;
constexpr uint32_t VER_PLATFORM_WIN32_NT = 2;
uint32_t GetPlatformId();
void SetPlatformIdForTesting(std::optional<uint32_t> id);

// ---- Threads and synchronisation.
uint32_t GetCurrentThreadId();  // the kernel thread id
using TCriticalSection = std::recursive_mutex;
int32_t InterlockedIncrement(std::atomic<int32_t>& counter);  // returns the new value
int32_t InterlockedDecrement(std::atomic<int32_t>& counter);

// ---- Folders.
// The folder of the running program (GetModuleFileName of the program), without a final "/";
// empty when the system does not tell it.
std::string ProgramFolder();
// The user's private runtime folder: $XDG_RUNTIME_DIR when it is a folder of this user without
// group or other rights, else /tmp/qx-<uid> (made with mode 0700 when missing) when that one is;
// empty when neither is.
std::string UserRuntimeFolder();
// Whether the path is a real folder (not a link) of this user without group or other rights.
bool PrivateFolder(const std::string& dir);

}  // namespace qx
