// The stand-ins for the Windows facilities the system calls, implemented: library loading, the
// registry kept in files, the tick count, the time of day, the platform version, threads and the
// program's folders.
#include "platform/WinApi.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/SysUtils.h"

namespace qx {

// ---- Libraries.

namespace {
// Maps Windows-style calls onto dlopen, INI text files, the POSIX clocks, /proc and per-user
// folders. The library functions signal failure by null or false, and the reason is kept per
// thread for LastLibraryError. Opening a registry key parses the file and keeps a copy of one
// section, so later queries do not touch the disk or see later changes. The writer holds just a
// file name: each change reads all sections, edits them in memory and replaces the file, so
// changes to one file must run one after another.
thread_local std::string last_library_error;

// dlerror hands out its message once and then clears it, so it is called a single time and copied
// at once; the fallback fills in when there is none.
void RememberLibraryError(const std::string& fallback) {
  const char* error = dlerror();
  last_library_error = error != nullptr ? error : fallback;
}
}  // namespace

HMODULE LoadLibrary(const std::string& path) {
  if (path.empty()) {  // dlopen(nullptr) would be the program itself
    last_library_error = "empty library name";
    return nullptr;
  }
  // RTLD_NOW resolves every symbol at load, so an unresolved one fails here and not at a later
  // call.
  HMODULE module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) RememberLibraryError(path + ": cannot be loaded");
  return module;
}

void* GetProcAddress(HMODULE module, const std::string& name) {
  if (module == nullptr) return nullptr;
  // Discards any earlier message, so that the one remembered below belongs to this lookup.
  dlerror();
  void* symbol = dlsym(module, name.c_str());
  if (symbol == nullptr) RememberLibraryError(name + ": not found");
  return symbol;
}

bool FreeLibrary(HMODULE module) {
  if (module == nullptr) return false;
  if (dlclose(module) == 0) return true;
  RememberLibraryError("the library cannot be unloaded");
  return false;
}

std::string LastLibraryError() {
  return last_library_error;
}

// ---- Registry.

namespace {

// Rights that only read: standard read rights, query value, enumerate sub-keys, notify.
constexpr uint32_t kReadRights = 0x20019;

struct IniSection {
  std::string name;
  std::vector<std::pair<std::string, std::string>> values;
};

// A file that is missing or cannot be opened gives an empty list. Comments, blank lines and
// entries before the first section are dropped, and so vanish from the file at the next write.
std::vector<IniSection> ReadIni(const std::string& file) {
  std::vector<IniSection> sections;
  std::ifstream in(file, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    std::string text = Trim(line);
    if (text.empty() || text[0] == ';' || text[0] == '#') continue;
    if (text.front() == '[' && text.back() == ']') {
      sections.push_back(IniSection{text.substr(1, text.size() - 2), {}});
      continue;
    }
    // Only the first '=' separates: "Path=a=b" is Path with the value "a=b".
    size_t eq = text.find('=');
    if (eq == std::string::npos || sections.empty()) continue;
    sections.back().values.emplace_back(Trim(text.substr(0, eq)), Trim(text.substr(eq + 1)));
  }
  return sections;
}

// Writes a new file beside the old one and renames it into place, so a failed write leaves the
// old contents; the old file's permissions carry over.
void WriteIni(const std::string& file, const std::vector<IniSection>& sections) {
  std::filesystem::path path(file);
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ostringstream out;
  for (const IniSection& section : sections) {
    out << '[' << section.name << "]\n";
    for (const auto& [name, value] : section.values) out << name << '=' << value << '\n';
    out << '\n';
  }
  std::string temp = file + ".new";
  {
    std::ofstream file_out(temp, std::ios::binary | std::ios::trunc);
    file_out << out.str();
    // The flush forces buffered data out, so that a full disk is noticed before the rename; the
    // end of the block closes the file.
    if (!file_out.flush()) throw Exception("Cannot write the registry file " + file);
  }
  struct stat st {};
  if (stat(file.c_str(), &st) == 0) chmod(temp.c_str(), st.st_mode & 07777);
  if (std::rename(temp.c_str(), file.c_str()) != 0) {
    std::remove(temp.c_str());
    throw Exception("Cannot write the registry file " + file);
  }
}

// The writer's starting point: the present contents. A file that exists but cannot be read is
// not overwritten.
std::vector<IniSection> ReadIniForUpdate(const std::string& file) {
  // ReadIni cannot tell an unreadable file from an empty one, and writing its empty result back
  // would erase the existing keys.
  if (std::filesystem::exists(file) && access(file.c_str(), R_OK) != 0)
    throw Exception("Cannot read the registry file " + file);
  return ReadIni(file);
}

IniSection* FindSection(std::vector<IniSection>& sections, const std::string& name) {
  for (IniSection& s : sections)
    if (SameText(s.name, name)) return &s;
  return nullptr;
}

bool CanRead(const std::string& file) {
  return access(file.c_str(), R_OK) == 0;
}

// Writable for this process. The super-user passes every permission check, so for it the file's
// write bits decide, as a read-only file attribute would.
bool CanWrite(const std::string& file) {
  struct stat st {};
  if (stat(file.c_str(), &st) != 0 || access(file.c_str(), W_OK) != 0) return false;
  if (geteuid() == 0) return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
  return true;
}

std::string EnvOr(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? std::string(value) : fallback;
}

}  // namespace

std::string RegistryFile(HKEY root) {
  if (root == HKEY::LocalMachine) return EnvOr("QX_REGISTRY_MACHINE", "/etc/qx/registry.ini");
  // With HOME as /home/u and no overrides, the user's file is /home/u/.config/qx/registry.ini.
  std::string config = EnvOr("XDG_CONFIG_HOME", "");
  if (config.empty()) config = EnvOr("HOME", "") + "/.config";
  return EnvOr("QX_REGISTRY_USER", config + "/qx/registry.ini");
}

std::optional<RegKey> RegKey::Open(HKEY root, const std::string& path, uint32_t access) {
  std::string file = RegistryFile(root);
  if (!CanRead(file)) return std::nullopt;
  // Any requested bit outside the read mask needs a writable file: 0x2001B leaves 2 after masking,
  // while 0x20019 leaves 0.
  if ((access & ~kReadRights) != 0 && !CanWrite(file)) return std::nullopt;
  std::vector<IniSection> sections = ReadIni(file);
  IniSection* section = FindSection(sections, path);
  if (section == nullptr) return std::nullopt;
  RegKey key;
  key.path_ = section->name;
  key.values_ = std::move(section->values);
  return key;
}

std::optional<std::string> RegKey::QueryValue(const std::string& name) const {
  for (const auto& [value_name, value] : values_)
    if (SameText(value_name, name)) return value;
  return std::nullopt;
}

RegistryWriter::RegistryWriter(HKEY root) : file_(RegistryFile(root)) {}
RegistryWriter::RegistryWriter(std::string file) : file_(std::move(file)) {}

void RegistryWriter::SetValue(const std::string& key_path, const std::string& name,
                              const std::string& value) {
  std::vector<IniSection> sections = ReadIniForUpdate(file_);
  IniSection* section = FindSection(sections, key_path);
  if (section == nullptr) {
    sections.push_back(IniSection{key_path, {}});
    // push_back may move the elements, so the pointer is taken from the vector afterwards.
    section = &sections.back();
  }
  auto it = std::find_if(section->values.begin(), section->values.end(),
                         [&](const auto& entry) { return SameText(entry.first, name); });
  // A replaced value keeps its place and the spelling of its name in the file.
  if (it != section->values.end())
    it->second = value;
  else
    section->values.emplace_back(name, value);
  WriteIni(file_, sections);
}

void RegistryWriter::DeleteKey(const std::string& key_path) {
  std::vector<IniSection> sections = ReadIniForUpdate(file_);
  // Removes each section of that name, duplicates included. Sections for longer paths below the
  // key stay.
  std::erase_if(sections, [&](const IniSection& s) { return SameText(s.name, key_path); });
  WriteIni(file_, sections);
}

// ---- Time.

uint32_t GetTickCount() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  uint64_t ms =
      static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec) / 1000000;
  // The cut to 32 bits wraps to 0 after about 49.7 days. Intervals stay right across one wrap when
  // subtracted as unsigned: 5 - 4294967290 is 11.
  return static_cast<uint32_t>(ms);
}

TSystemTime GetLocalTime() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm local{};
  localtime_r(&ts.tv_sec, &local);
  TSystemTime st{};
  // tm counts years from 1900 and months from 0; tm_wday starts with Sunday as 0.
  st.Year = static_cast<uint16_t>(local.tm_year + 1900);
  st.Month = static_cast<uint16_t>(local.tm_mon + 1);
  st.DayOfWeek = static_cast<uint16_t>(local.tm_wday);
  st.Day = static_cast<uint16_t>(local.tm_mday);
  st.Hour = static_cast<uint16_t>(local.tm_hour);
  st.Minute = static_cast<uint16_t>(local.tm_min);
  st.Second =
      static_cast<uint16_t>(std::min(local.tm_sec, 59));  // a leap second stays in its minute
  st.Milliseconds = static_cast<uint16_t>(ts.tv_nsec / 1000000);
  return st;
}

// ---- Platform version.

namespace {
// Wider than the id, so that -1, meaning no override, cannot collide with any uint32 value.
std::atomic<int64_t> injected_platform_id{-1};
}

uint32_t GetPlatformId() {
  int64_t id = injected_platform_id.load();
  return id < 0 ? VER_PLATFORM_WIN32_NT : static_cast<uint32_t>(id);
}

void SetPlatformIdForTesting(std::optional<uint32_t> id) {
  injected_platform_id.store(id ? static_cast<int64_t>(*id) : -1);
}

// ---- Threads.

uint32_t GetCurrentThreadId() {
  return static_cast<uint32_t>(syscall(SYS_gettid));
}

int32_t InterlockedIncrement(std::atomic<int32_t>& counter) {
  return ++counter;
}
// Returns the value this very call produced, so when several threads count down to 0, just one of
// them sees it.
int32_t InterlockedDecrement(std::atomic<int32_t>& counter) {
  return --counter;
}

// ---- Folders.

std::string ProgramFolder() {
  std::error_code ec;
  // The error_code overload keeps a failure from throwing; the caller then gets an empty text.
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : self.parent_path().string();
}

bool PrivateFolder(const std::string& dir) {
  struct stat st {};
  // lstat looks at the entry itself, so a symbolic link is refused even when it leads to a
  // directory.
  if (::lstat(dir.c_str(), &st) != 0) return false;
  // No group or other bits may be set: 0700 passes, 0750 leaves 050 and fails.
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

std::string UserRuntimeFolder() {
  // A runtime folder that is not this user's own (a session inherited from another user, for
  // example) is passed over for the fallback, which is checked the same way.
  if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg != nullptr && *xdg == '/') {
    std::string dir(xdg);
    if (PrivateFolder(dir)) return dir;
  }
  std::string dir = "/tmp/qx-" + std::to_string(::geteuid());
  // A folder left from an earlier run is accepted at this point; PrivateFolder then decides by
  // owner and mode.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return {};
  return PrivateFolder(dir) ? dir : std::string();
}

}  // namespace qx
