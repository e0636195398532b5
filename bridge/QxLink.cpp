// The engine bridge library: one source, built once per engine generation (QX_GENERATION 5, 6,
// 7, 9 or 10) into qxlink50.so ... qxlink100.so. It finds, loads and checks the generation's
// embedded-SQL client library, keeps one connection block per engine connection, shares
// connections under share keys, fans the engine's events out to every registered caller and
// exports the 23 flat qx_* functions.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/Generation.h"
#include "bridge/QxLinkApi.h"
#include "platform/Lasting.h"
#include "platform/WinApi.h"

#ifndef QX_GENERATION
#error "QX_GENERATION names the engine generation of the bridge (5, 6, 7, 9 or 10)"
#endif

namespace qx::bridge {
namespace {

constexpr const GenerationSettings& kGen = Generation(QX_GENERATION);

// A candidate path of the client library must fit a buffer of this many characters, its
// terminating zero included.
constexpr size_t kPathBufferSize = 260;
// Every client call that names a prepared statement passes this module name with its number.
constexpr char kModuleName[] = "qxlink";
constexpr size_t kNameSize = 32;  // connection name, with its terminating zero
constexpr size_t kMaxConnectionString = 2963;
constexpr size_t kMaxVariableName = 31;
constexpr size_t kDebugMessageSize = 256;
constexpr int32_t kPieceSize = 3000;  // bytes of one piece of a long value

// ---- Client library binding --------------------------------------------------------------------

constexpr int EntryIndexIn(std::span<const std::string_view> names, std::string_view name) {
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return static_cast<int>(i);
  }
  return -1;
}

// Where each called entry point sits in this generation's name list (-1: not in the list).
constexpr auto kEntryIndex = [] {
  std::array<int, static_cast<size_t>(ClientEntry::count)> index{};
  for (size_t e = 0; e < index.size(); ++e)
    index[e] = EntryIndexIn(kGen.names, kClientEntryNames[e]);
  return index;
}();

constexpr bool Listed(ClientEntry e) {
  return kEntryIndex[static_cast<size_t>(e)] >= 0;
}

static_assert(Listed(ClientEntry::db_version_check) && Listed(ClientEntry::db_init) &&
                  Listed(ClientEntry::dbpp_setconnect) && Listed(ClientEntry::dbpp_fetch),
              "the name list holds the entry points the bridge calls");
static_assert(kGen.statement_form == StatementForm::ExecDropCall
                  ? Listed(ClientEntry::dbpp_prepare_exec_drop) &&
                        Listed(ClientEntry::db_verify_version_10)
                  : Listed(ClientEntry::dbpp_select) && Listed(ClientEntry::dbpp_dropstmt),
              "the name list holds the entry points of the generation's statement forms");

// One accepted load of the client library: its module handle and the bound name table.
struct ClientBinding {
  HMODULE module = nullptr;
  std::vector<void*> table;  // one slot per name of the list; null for a missing name
};

// Accepted loads not yet released, the latest last. Each unload releases the latest one. They
// outlast the library's statics while a load is left: a program that ends with its connection
// open unloads the client library from its own static destructors, after those of this library.
struct ClientLoads {
  std::vector<ClientBinding> list;
  bool InUse() const { return !list.empty(); }
};
constinit Lasting<ClientLoads> g_loads;
LastingStatics<ClientLoads> g_loads_statics(g_loads);
// The entry points the bridge calls, taken from the latest accepted load (all null without one).
std::array<void*, static_cast<size_t>(ClientEntry::count)> g_entries{};

void use_latest_binding(const ClientLoads& loads) {
  g_entries.fill(nullptr);
  if (loads.list.empty()) return;
  for (size_t e = 0; e < g_entries.size(); ++e) {
    if (kEntryIndex[e] >= 0) g_entries[e] = loads.list.back().table[kEntryIndex[e]];
  }
}

bool Have(ClientEntry e) {
  return g_entries[static_cast<size_t>(e)] != nullptr;
}

// A call needs an entry point that the accepted client library lacks. The export that meets it
// refuses the request with -3: an older client library may lack a member of its family, and a
// missing entry point must never be called.
struct MissingEntry : std::exception {
  const char* what() const noexcept override { return "missing client entry point"; }
};

void Require(ClientEntry e) {
  if (!Have(e)) throw MissingEntry();
}

template <typename Fn>
Fn Entry(ClientEntry e) {
  void* p = g_entries[static_cast<size_t>(e)];
  if (p == nullptr) throw MissingEntry();
  return reinterpret_cast<Fn>(p);
}

// ---- Module record of generations 5 and 6 ------------------------------------------------------

// Passed by address as the second argument of every dbpp_ call of generations 5 and 6. Field
// order and widths as the client library expects them, with natural alignment.
struct ModuleRecord {
  char zero[10];
  SQLCA* const* sqlca;     // to a pointer to the module's own SQLCA, never used otherwise
  const int16_t* version;  // two int16
  const int16_t* level;    // one int16
};

SQLCA MakeModuleSqlca() {
  SQLCA ca{};
  std::memcpy(ca.eyecatcher, "SQLCA   ", sizeof ca.eyecatcher);
  ca.size = sizeof(SQLCA);
  return ca;
}

SQLCA g_module_sqlca = MakeModuleSqlca();
SQLCA* const g_module_sqlca_address = &g_module_sqlca;
constexpr int16_t kModuleVersion[2] = {kGen.module_version[0], kGen.module_version[1]};
constexpr int16_t kModuleLevel = kGen.module_level;
[[maybe_unused]] const ModuleRecord kModuleRecord = {
    {}, &g_module_sqlca_address, kModuleVersion, &kModuleLevel};

// ---- dbpp_ calls -------------------------------------------------------------------------------

template <ClientEntry E>
struct Dbpp;
#define QX_DBPP_ENTRY(name)                  \
  template <>                                \
  struct Dbpp<ClientEntry::name> {           \
    using Plain = ::name##_fn;               \
    using WithModuleRecord = ::name##_mr_fn; \
  };
#define QX_PLAIN_ENTRY(name)
QX_CLIENT_CALLS(QX_PLAIN_ENTRY, QX_DBPP_ENTRY)
#undef QX_PLAIN_ENTRY
#undef QX_DBPP_ENTRY

// Calls a dbpp_ entry point with the connection's SQLCA first (and the module record second in
// generations 5 and 6); returns the SQLCODE it left.
template <ClientEntry E, typename... Args>
int32_t CallDbpp(SQLCA* ca, Args... args) {
  if constexpr (kGen.module_record) {
    Entry<typename Dbpp<E>::WithModuleRecord>(E)(ca, &kModuleRecord, args...);
  } else {
    Entry<typename Dbpp<E>::Plain>(E)(ca, args...);
  }
  return ca->sqlcode;
}

// ---- Connection blocks -------------------------------------------------------------------------

struct link_callback {
  qx_event_callback function;
  void* user_data;
};

// One engine connection. The SQLCA comes first, so the handle is also the SQLCA address given to
// the client library; once db_init has succeeded its first word holds the block's own address.
struct link_connection {
  SQLCA sqlca;
  char name[kNameSize];
  link_callback* callbacks;  // owned; null when empty
  int32_t callback_count;
  int32_t initialised;
  int32_t connected;
  int32_t no_blank_padding;
  char* share_key;  // owned copy; null for an unshared connection
  int32_t share_count;
  uint32_t owner_thread;
  SQLDA* identity_sqlda;
  int16_t identity_statement;
  char debug_message[kDebugMessageSize];
};
static_assert(offsetof(link_connection, sqlca) == 0, "the handle is the SQLCA address");
static_assert(offsetof(link_connection, name) == 136 &&
                  offsetof(link_connection, callbacks) == 168 &&
                  offsetof(link_connection, share_key) == 192 &&
                  offsetof(link_connection, identity_sqlda) == 208 &&
                  offsetof(link_connection, debug_message) == 218,
              "fields in order, natural alignment, 8-byte pointers");
static_assert(sizeof(void*) <= sizeof(SQLCA::eyecatcher), "the block address fits the first word");

link_connection* Block(void* handle) {
  return static_cast<link_connection*>(handle);
}

// The connect lock: created and deleted by the library's entry routine, taken only by qx_connect.
TCriticalSection* g_connect_lock = nullptr;
// Shared connections, in the order they were opened; changed under the connect lock. They
// outlast the library's statics while one is open, as the client library's loads do.
struct SharedConnections {
  std::vector<link_connection*> list;
  bool InUse() const { return !list.empty(); }
};
constinit Lasting<SharedConnections> g_shared_connections;
LastingStatics<SharedConnections> g_shared_connections_statics(g_shared_connections);

enum { DLL_PROCESS_DETACH = 0, DLL_PROCESS_ATTACH = 1 };

bool dll_entry(int reason) {
  if (reason == DLL_PROCESS_ATTACH) {
    g_connect_lock = new TCriticalSection();
  } else if (reason == DLL_PROCESS_DETACH) {
    delete g_connect_lock;
    g_connect_lock = nullptr;
  }
  return true;
}

__attribute__((constructor)) void OnLibraryLoad() {
  dll_entry(DLL_PROCESS_ATTACH);
}
__attribute__((destructor)) void OnLibraryUnload() {
  dll_entry(DLL_PROCESS_DETACH);
}

// ---- Descriptors built for one call ------------------------------------------------------------

SQLDA OneVariableSqlda(int16_t type, int16_t length, void* data, int16_t* indicator) {
  SQLDA da{};
  std::memcpy(da.eyecatcher, "SQLDA   ", sizeof da.eyecatcher);
  da.size = static_cast<int32_t>(QX_SQLDA_SIZE(1));
  da.sqln = 1;
  da.sqld = 1;
  da.sqlvar[0].sqltype = type;
  da.sqlvar[0].sqllen = length;
  da.sqlvar[0].sqldata = data;
  da.sqlvar[0].sqlind = indicator;
  return da;
}

// ---- Statements the bridge runs for itself -----------------------------------------------------

// Runs text in the given form: input feeds its variables, output receives a single row. A
// statement the bridge prepared is always dropped again; when running it failed, the failure
// stays in the SQLCA for qx_getlasterror. Returns false on a negative SQLCODE.
bool run_statement(link_connection* c, const char* text, SQLDA* input, SQLDA* output,
                   StatementForm form) {
  SQLCA* ca = &c->sqlca;
  switch (form) {
    case StatementForm::ExecuteImmediate:
      return CallDbpp<ClientEntry::dbpp_execute_imm>(ca, text, uint32_t{2}) >= 0;
    case StatementForm::ExecDropCall:
      return CallDbpp<ClientEntry::dbpp_prepare_exec_drop>(ca, text, input, output) >= 0;
    case StatementForm::PrepareRunDrop:
      break;
  }
  Require(ClientEntry::dbpp_dropstmt);  // refuse before preparing when it cannot be dropped
  int16_t number = 0;
  if (CallDbpp<ClientEntry::dbpp_prepare_describe>(ca, nullptr, kModuleName, &number, text, nullptr,
                                                   nullptr, uint32_t{2}, uint32_t{0}) < 0) {
    return false;
  }
  const int32_t ran = output != nullptr ? CallDbpp<ClientEntry::dbpp_select>(
                                              ca, nullptr, kModuleName, &number, input, output)
                                        : CallDbpp<ClientEntry::dbpp_execute_into>(
                                              ca, nullptr, kModuleName, &number, input, nullptr);
  if (ran < 0) {
    const SQLCA failure = *ca;
    CallDbpp<ClientEntry::dbpp_dropstmt>(ca, nullptr, kModuleName, &number);
    *ca = failure;
    return false;
  }
  return CallDbpp<ClientEntry::dbpp_dropstmt>(ca, nullptr, kModuleName, &number) >= 0;
}

bool run_control_statement(link_connection* c, const char* text) {
  return run_statement(c, text, nullptr, nullptr, kGen.control_form);
}

bool execute_immediate(link_connection* c, const std::string& text) {
  return CallDbpp<ClientEntry::dbpp_execute_imm>(&c->sqlca, text.c_str(), uint32_t{1}) >= 0;
}

// Makes the connection the client library's current one: 0, -2 or -3 (null handle).
int32_t activate_connection(void* handle) {
  if (handle == nullptr) return kBadArgument;
  link_connection* c = Block(handle);
  return CallDbpp<ClientEntry::dbpp_setconnect>(&c->sqlca, static_cast<const char*>(c->name)) < 0
             ? kEngineError
             : kOk;
}

// ---- Finding, loading and accepting the client library -----------------------------------------

// Completes a folder (or an empty text) into a candidate path: a "/" unless it already ends in
// one, "lib/" with the subfolder, then the client library's file name; the Win32s variant on
// platform id 0 where the generation has one. A candidate that would not fit the 260-character
// path buffer is skipped (nullopt): cutting it would load some other file.
std::optional<std::string> build_client_library_path(std::string path, bool with_subfolder) {
  if (!path.empty() && path.back() != '/') path += '/';
  if (with_subfolder) path += "lib/";
  const bool win32s = !kGen.win32s_name.empty() && GetPlatformId() == VER_PLATFORM_WIN32s;
  path += win32s ? kGen.win32s_name : kGen.client_name;
  if (path.size() >= kPathBufferSize) return std::nullopt;
  return path;
}

// The engine's install folder from the generation's registry key under root. A key that cannot
// be opened with the generation's access mask, a missing value or one too long for the path
// buffer gives no value.
std::optional<std::string> read_install_location(HKEY root) {
  const auto key = RegKey::Open(root, std::string(kGen.registry_key), kGen.registry_access);
  if (!key) return std::nullopt;
  auto value = key->QueryValue("Location");
  if (!value || value->size() >= kPathBufferSize) return std::nullopt;
  return value;
}

// Loads one candidate, binds the generation's names and runs the acceptance test. A candidate
// that cannot be loaded is passed over and leaves rejected as it was; one that fails the test is
// unloaded and sets rejected.
std::optional<ClientBinding> bind_client_library(const std::string& path, bool& rejected) {
  ClientBinding binding;
  binding.module = LoadLibrary(path);
  if (binding.module == nullptr) return std::nullopt;
  binding.table.resize(kGen.names.size());
  bool all_found = true;
  for (size_t i = 0; i < kGen.names.size(); ++i) {
    binding.table[i] = GetProcAddress(binding.module, std::string(kGen.names[i]));
    all_found = all_found && binding.table[i] != nullptr;
  }
  void* check = binding.table[kEntryIndex[static_cast<size_t>(ClientEntry::db_version_check)]];
  const bool accepted = (all_found || !kGen.all_names_required) && check != nullptr &&
                        reinterpret_cast<db_version_check_fn>(check)(kGen.check_number) != 0;
  if (!accepted) {
    FreeLibrary(binding.module);
    rejected = true;
    return std::nullopt;
  }
  return binding;
}

// The search: the caller's folder, the registry (current user, else local machine), $SQLENGINE
// in generation 5, the bare file name. 0, -4 or -5.
int32_t load_client_library(const char* folder) {
  bool rejected = false;
  std::optional<ClientBinding> accepted;
  auto attempt = [&](const std::optional<std::string>& path) {
    if (!accepted && path) accepted = bind_client_library(*path, rejected);
  };
  if (folder != nullptr) attempt(build_client_library_path(folder, false));
  if (!accepted) {
    auto location = read_install_location(HKEY::CurrentUser);
    if (!location) location = read_install_location(HKEY::LocalMachine);
    if (location) attempt(build_client_library_path(*location, true));
  }
  if (kGen.sqlengine_variable && !accepted) {
    if (const char* engine = std::getenv("SQLENGINE"); engine != nullptr) {
      if (std::strlen(engine) < kPathBufferSize) attempt(build_client_library_path(engine, true));
    }
  }
  if (!accepted) attempt(build_client_library_path(std::string(), false));
  if (!accepted) return rejected ? kRejected : kNotFound;
  g_loads.With([&](ClientLoads& loads) {
    loads.list.push_back(std::move(*accepted));
    use_latest_binding(loads);
  });
  return kOk;
}

// Removes one load. -1 when nothing is loaded (the platform would be asked to unload a handle
// that is no longer valid) or when the platform refuses; nothing changes then.
int32_t free_client_library() {
  return g_loads.With([](ClientLoads& loads) {
    if (loads.list.empty() || !FreeLibrary(loads.list.back().module)) return kUnloadFailed;
    loads.list.pop_back();
    use_latest_binding(loads);
    return kOk;
  });
}

// ---- Events ------------------------------------------------------------------------------------

link_connection* BlockOfSqlca(SQLCA* ca) {
  link_connection* c = nullptr;
  if (ca != nullptr) std::memcpy(&c, ca->eyecatcher, sizeof c);
  return c;
}

// Calls every registered caller of a shared connection in list order. The list is copied first,
// since a caller may disconnect and so free it. A callback is a C function and must not throw;
// should one do so anyway, the exception stops here instead of unwinding through the client
// library.
[[gnu::noinline]] void dispatch_event_to_all(link_connection* c, int32_t kind, void* data) {
  try {
    // Events come with every request: a few callers are copied without a heap allocation.
    const size_t count = static_cast<size_t>(c->callback_count);
    std::array<link_callback, 8> fixed;
    std::vector<link_callback> more;
    link_callback* list = fixed.data();
    if (count > fixed.size()) {
      more.assign(c->callbacks, c->callbacks + count);
      list = more.data();
    } else {
      std::copy(c->callbacks, c->callbacks + count, list);
    }
    for (size_t i = 0; i < count; ++i) {
      try {
        list[i].function(list[i].user_data, kind, data);
      } catch (...) {
      }
    }
  } catch (...) {  // no room for the copy: the event is lost, the request goes on
  }
}

// Hands an event to the connection's callers. The usual case, with every request, is a single
// caller: it is called straight from its entry (copied first, as the list may go with a
// disconnect), without the frame that copying a whole list needs.
inline void dispatch_event(link_connection* c, int32_t kind, void* data) {
  if (c == nullptr || c->callback_count <= 0) return;
  if (c->callback_count > 1) return dispatch_event_to_all(c, kind, data);
  const link_callback only = c->callbacks[0];
  try {
    only.function(only.user_data, kind, data);
  } catch (...) {
  }
}

void on_engine_start(SQLCA* ca) {
  dispatch_event(BlockOfSqlca(ca), kEventStart, nullptr);
}
void on_engine_wait(SQLCA* ca) {
  dispatch_event(BlockOfSqlca(ca), kEventWait, nullptr);
}
void on_engine_finish(SQLCA* ca) {
  dispatch_event(BlockOfSqlca(ca), kEventFinish, nullptr);
}
void on_connection_dropped(SQLCA* ca, void*) {
  dispatch_event(BlockOfSqlca(ca), kEventDropped, nullptr);
}
void on_engine_message(SQLCA* ca, uint16_t msg_type, int32_t code, uint16_t length,
                       const char* text) {
  TQxDbMessage message{msg_type, code, length, text};
  dispatch_event(BlockOfSqlca(ca), kEventMessage, &message);
}

db_callback_fn EngineCallback(int32_t kind) {
  switch (kind) {
    case kEventStart:
      return reinterpret_cast<db_callback_fn>(&on_engine_start);
    case kEventWait:
      return reinterpret_cast<db_callback_fn>(&on_engine_wait);
    case kEventFinish:
      return reinterpret_cast<db_callback_fn>(&on_engine_finish);
    case kEventMessage:
      return reinterpret_cast<db_callback_fn>(&on_engine_message);
    default:
      return reinterpret_cast<db_callback_fn>(&on_connection_dropped);
  }
}

// Registers (or, with clear, removes) the bridge's engine callbacks for the generation's kinds,
// in the generation's order.
void register_engine_callbacks(link_connection* c, bool clear) {
  const auto fn = Entry<db_register_a_callback_fn>(ClientEntry::db_register_a_callback);
  for (const int32_t kind : kGen.event_kinds) {
    fn(&c->sqlca, kind, clear ? nullptr : EngineCallback(kind));
  }
}

// The callback list is rebuilt on every change: a new array of the new size, kept entries in
// order.
void append_callback(link_connection* c, link_callback entry) {
  auto list = std::make_unique<link_callback[]>(static_cast<size_t>(c->callback_count) + 1);
  std::copy(c->callbacks, c->callbacks + c->callback_count, list.get());
  list[c->callback_count] = entry;
  delete[] c->callbacks;
  c->callbacks = list.release();
  ++c->callback_count;
}

void remove_callback(link_connection* c, int32_t index) {
  const int32_t kept = c->callback_count - 1;
  std::unique_ptr<link_callback[]> list;
  if (kept > 0) {
    list = std::make_unique<link_callback[]>(static_cast<size_t>(kept));
    std::copy(c->callbacks, c->callbacks + index, list.get());
    std::copy(c->callbacks + index + 1, c->callbacks + c->callback_count, list.get() + index);
  }
  delete[] c->callbacks;
  c->callbacks = list.release();
  c->callback_count = kept;
}

// ---- Connect and disconnect --------------------------------------------------------------------

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char ch) { return ch >= 'A' && ch <= 'Z' ? char(ch + 32) : ch; };
           return lower(x) == lower(y);
         });
}

link_connection* FindShared(const char* key) {
  return g_shared_connections.With([&](SharedConnections& shared) -> link_connection* {
    for (link_connection* c : shared.list) {
      if (EqualsIgnoringAsciiCase(c->share_key, key)) return c;
    }
    return nullptr;
  });
}

// The database's blank-padding option; false when the query failed.
bool query_blank_padding(link_connection* c) {
  std::array<char, kPieceSize> value{};
  SQLDA da = OneVariableSqlda(SQLT_STRING, kPieceSize, value.data(), nullptr);
  if (kGen.statement_form == StatementForm::ExecDropCall) {
    Entry<db_verify_version_10_fn>(ClientEntry::db_verify_version_10)();
  }
  const bool ok =
      run_statement(c, "SELECT BLANK_PADDING FROM SYS.SYSINFO", nullptr, &da, kGen.statement_form);
  value.back() = '\0';
  c->no_blank_padding = ok && EqualsIgnoringAsciiCase(value.data(), "n") ? 1 : 0;
  return ok;
}

// Every entry point a new connection needs while it lives, checked before anything is allocated.
bool HaveConnectionEntries() {
  const bool statement_form =
      kGen.statement_form == StatementForm::ExecDropCall
          ? Have(ClientEntry::db_verify_version_10) && Have(ClientEntry::dbpp_prepare_exec_drop)
          : Have(ClientEntry::dbpp_prepare_describe) && Have(ClientEntry::dbpp_select) &&
                Have(ClientEntry::dbpp_dropstmt);
  return statement_form && Have(ClientEntry::db_init) && Have(ClientEntry::db_fini) &&
         Have(ClientEntry::db_string_connect) && Have(ClientEntry::dbpp_disconnect);
}

int32_t connect(void** handle, const char* name, const char* connection_string,
                const char* share_key, void* user_data, qx_event_callback callback) {
  if (handle == nullptr) return kBadArgument;
  std::lock_guard lock(*g_connect_lock);
  if (callback != nullptr && !Have(ClientEntry::db_register_a_callback)) return kBadArgument;
  const bool shared = share_key != nullptr && *share_key != '\0';
  link_connection* c = shared ? FindShared(share_key) : nullptr;
  if (c != nullptr) {
    if (!c->connected || c->owner_thread != GetCurrentThreadId()) return kBadArgument;
    *handle = c;
    ++c->share_count;
  } else {
    if (connection_string == nullptr || name == nullptr ||
        std::strlen(connection_string) > kMaxConnectionString || std::strlen(name) >= kNameSize ||
        !HaveConnectionEntries()) {
      return kBadArgument;
    }
    const std::string text = std::string(connection_string) + ";con=" + name;
    std::unique_ptr<char[]> key_copy;
    if (shared) {
      key_copy = std::make_unique<char[]>(std::strlen(share_key) + 1);
      std::strcpy(key_copy.get(), share_key);
      g_shared_connections.With(
          [](SharedConnections& shared) { shared.list.reserve(shared.list.size() + 1); });
    }
    c = new link_connection{};
    *handle = c;
    if (Entry<db_init_fn>(ClientEntry::db_init)(&c->sqlca) == 0) return kEngineError;
    c->initialised = 1;
    std::memcpy(c->sqlca.eyecatcher, &c, sizeof c);
    Entry<db_string_connect_fn>(ClientEntry::db_string_connect)(&c->sqlca, text.c_str());
    if (c->sqlca.sqlcode < 0) return kEngineError;
    c->connected = 1;
    std::strcpy(c->name, name);
    const bool padding_read = query_blank_padding(c);
    if (shared) {
      c->owner_thread = GetCurrentThreadId();
      c->share_key = key_copy.release();
      c->share_count = 1;
      g_shared_connections.With([&](SharedConnections& shared) { shared.list.push_back(c); });
    }
    if (!padding_read) return kEngineError;
  }
  if (callback != nullptr) {
    if (c->callback_count == 0) register_engine_callbacks(c, false);
    append_callback(c, {callback, user_data});
  }
  return kOk;
}

void close_connection(link_connection* c) {
  SQLCA* ca = &c->sqlca;
  if (c->connected) {
    if (c->identity_sqlda != nullptr) {
      if (Have(ClientEntry::dbpp_dropstmt)) {
        CallDbpp<ClientEntry::dbpp_dropstmt>(ca, nullptr, kModuleName, &c->identity_statement);
      }
      if (Have(ClientEntry::free_filled_sqlda)) {
        Entry<free_filled_sqlda_fn>(ClientEntry::free_filled_sqlda)(c->identity_sqlda);
      }
      c->identity_sqlda = nullptr;
    }
    if (Have(ClientEntry::dbpp_disconnect) &&
        CallDbpp<ClientEntry::dbpp_disconnect>(ca, static_cast<const char*>(c->name)) >= 0) {
      c->connected = 0;
    }
  }
  if (c->initialised && Have(ClientEntry::db_fini)) Entry<db_fini_fn>(ClientEntry::db_fini)(ca);
  delete[] c->callbacks;
  delete[] c->share_key;
  delete c;
}

int32_t disconnect(void** handle, void* user_data, qx_event_callback callback) {
  if (handle == nullptr) return kBadArgument;
  std::lock_guard lock(*g_connect_lock);
  link_connection* c = Block(*handle);
  *handle = nullptr;
  if (c == nullptr) return kOk;
  int32_t index = -1;
  if (c->callback_count > 0) {
    if (c->share_key == nullptr) {
      index = 0;
    } else {
      for (int32_t i = 0; i < c->callback_count && index < 0; ++i) {
        if (c->callbacks[i].function == callback && c->callbacks[i].user_data == user_data) {
          index = i;
        }
      }
    }
  }
  if (index >= 0) {
    remove_callback(c, index);
    if (c->callback_count == 0 && Have(ClientEntry::db_register_a_callback)) {
      register_engine_callbacks(c, true);
    }
  }
  if (c->share_key != nullptr) {
    if (--c->share_count > 0) return kOk;
    delete[] c->share_key;
    c->share_key = nullptr;
    g_shared_connections.With([&](SharedConnections& shared) { std::erase(shared.list, c); });
  }
  close_connection(c);
  return kOk;
}

// ---- Statements and cursors --------------------------------------------------------------------

// Keeps the type that the engine described in the name-length slot and turns sqltype into the
// type the components fetch: dates and times as the 14-byte record, fixed characters as
// NUL-terminated text on a connection without blank padding, long values as varying ones.
void adjust_described_types(SQLDA* da, bool no_blank_padding) {
  for (int i = 0; i < da->sqld; ++i) {
    SQLVAR& v = da->sqlvar[i];
    v.sqlname.length = v.sqltype;
    const int16_t nullable = v.sqltype & 1;
    switch (v.sqltype & ~1) {
      case SQLT_DATE:
      case SQLT_TIME:
      case SQLT_TIMESTAMP:
        v.sqltype = SQLT_DATETIME | nullable;
        v.sqllen = sizeof(SQLDATETIME);
        break;
      case SQLT_FIXCHAR:
        // A NUL-terminated area needs one byte beyond the characters; without it a value that
        // fills its column would lose its last character.
        if (no_blank_padding) {
          v.sqltype = SQLT_STRING | nullable;
          if (v.sqllen < INT16_MAX) ++v.sqllen;
        }
        break;
      case SQLT_LONGVARCHAR:
        v.sqltype = SQLT_VARCHAR | nullable;
        v.sqllen = 32764;
        break;
      case SQLT_LONGBINARY:
        v.sqltype = SQLT_BINARY | nullable;
        v.sqllen = 32764;
        break;
      default:
        break;
    }
  }
}

int32_t prepare(void* handle, const char* text, int16_t* statement) {
  if (const int32_t r = activate_connection(handle); r != kOk) return r;
  if (text == nullptr || statement == nullptr) return kBadArgument;
  int16_t number = 0;
  if (CallDbpp<ClientEntry::dbpp_prepare_describe>(&Block(handle)->sqlca, nullptr, kModuleName,
                                                   &number, text, nullptr, nullptr, uint32_t{3},
                                                   uint32_t{0}) < 0) {
    return kEngineError;
  }
  *statement = number;
  return kOk;
}

int32_t unprepare(void* handle, int32_t statement) {
  if (const int32_t r = activate_connection(handle); r != kOk) return r;
  int16_t number = static_cast<int16_t>(statement);
  if (number == 0) return kOk;
  return CallDbpp<ClientEntry::dbpp_dropstmt>(&Block(handle)->sqlca, nullptr, kModuleName,
                                              &number) < 0
             ? kEngineError
             : kOk;
}

int32_t declare(void* handle, const char* cursor, int32_t statement, int32_t flags) {
  if (cursor == nullptr) return kBadArgument;
  if (const int32_t r = activate_connection(handle); r != kOk) return r;
  int16_t number = static_cast<int16_t>(statement);
  return CallDbpp<ClientEntry::dbpp_declare>(&Block(handle)->sqlca, cursor, nullptr, kModuleName,
                                             &number, CursorOptions(kGen, flags)) < 0
             ? kEngineError
             : kOk;
}

int32_t open(void* handle, const char* cursor, SQLDA* input) {
  if (cursor == nullptr) return kBadArgument;
  if (const int32_t r = activate_connection(handle); r != kOk) return r;
  return CallDbpp<ClientEntry::dbpp_open>(&Block(handle)->sqlca, cursor, nullptr, nullptr, nullptr,
                                          input, int16_t{0}, int16_t{0}, uint32_t{0}) < 0
             ? kEngineError
             : kOk;
}

int32_t close(void* handle, const char* cursor) {
  if (const int32_t r = activate_connection(handle); r != kOk) return r;
  if (cursor == nullptr) return kBadArgument;
  return CallDbpp<ClientEntry::dbpp_close>(&Block(handle)->sqlca, cursor) < 0 ? kEngineError : kOk;
}

int32_t fetch(void* handle, const char* cursor, SQLDA* output, int32_t absolute, int32_t offset) {
  if (cursor == nullptr) return kBadArgument;
  if (const int32_t r = activate_connection(handle); r != kOk) return r;
  const uint32_t mode = absolute != 0 ? SQL_FETCH_ABSOLUTE : SQL_FETCH_RELATIVE;
  return CallDbpp<ClientEntry::dbpp_fetch>(&Block(handle)->sqlca, cursor, mode, offset, output,
                                           int16_t{0}, uint32_t{0}) == 0
             ? kOk
             : kEngineError;
}

int32_t curschange(void* handle, const char* cursor, int32_t operation, SQLDA* sqlda,
                   SQLDA* output) {
  if (cursor == nullptr) return kBadArgument;
  if (const int32_t r = activate_connection(handle); r != kOk) return r;
  SQLCA* ca = &Block(handle)->sqlca;
  int32_t code = 0;
  switch (operation) {
    case 1:
      code = CallDbpp<ClientEntry::dbpp_put_into>(ca, cursor, sqlda, output);
      break;
    case 2:
      code = CallDbpp<ClientEntry::dbpp_update>(ca, cursor, sqlda);
      break;
    case 3:
      code = CallDbpp<ClientEntry::dbpp_delete>(ca, cursor, nullptr, nullptr);
      break;
    default:
      return kBadArgument;
  }
  return code < 0 ? kEngineError : kOk;
}

// Describes into a descriptor of 10 variables, growing it until every variable fits.
int32_t describe(void* handle, int32_t bind_variables, const char* cursor, int32_t statement,
                 SQLDA** result) {
  if (const int32_t r = activate_connection(handle); r != kOk) return r;
  if (result == nullptr) return kBadArgument;
  link_connection* c = Block(handle);
  const auto alloc = Entry<alloc_sqlda_fn>(ClientEntry::alloc_sqlda);
  const auto free = Entry<free_sqlda_fn>(ClientEntry::free_sqlda);
  Require(cursor != nullptr ? ClientEntry::dbpp_describe_cursor : ClientEntry::dbpp_describe);
  const uint32_t kind = bind_variables != 0 ? SQL_DESCRIBE_INPUT : SQL_DESCRIBE_OUTPUT;
  uint32_t n = 10;
  for (;;) {
    SQLDA* da = alloc(n);
    if (da == nullptr) return kBadArgument;
    int16_t number = static_cast<int16_t>(statement);
    const int32_t code =
        cursor != nullptr ? CallDbpp<ClientEntry::dbpp_describe_cursor>(&c->sqlca, cursor, da, kind)
                          : CallDbpp<ClientEntry::dbpp_describe>(&c->sqlca, nullptr, kModuleName,
                                                                 &number, da, kind);
    if (code < 0) {
      free(da);
      return kEngineError;
    }
    if (da->sqld > da->sqln) {
      n = static_cast<uint32_t>(da->sqld);
      free(da);
      continue;
    }
    adjust_described_types(da, c->no_blank_padding != 0);
    *result = da;
    return kOk;
  }
}

// Gives every variable storage. A client library that cannot give it is reported as -3: the
// caller would otherwise fetch into variables without storage.
int32_t fillda(void* handle, SQLDA* da) {
  if (da == nullptr) return kBadArgument;
  if (const int32_t r = activate_connection(handle); r != kOk) return r;
  return Entry<fill_sqlda_fn>(ClientEntry::fill_sqlda)(da) != nullptr ? kOk : kBadArgument;
}

int32_t freefilledda(SQLDA* da) {
  if (da == nullptr) return kBadArgument;
  Entry<free_filled_sqlda_fn>(ClientEntry::free_filled_sqlda)(da);
  return kOk;
}

int32_t exec(void* handle, int32_t statement, SQLDA* input, SQLDA* output) {
  if (const int32_t r = activate_connection(handle); r != kOk) return r;
  int16_t number = static_cast<int16_t>(statement);
  return CallDbpp<ClientEntry::dbpp_execute_into>(&Block(handle)->sqlca, nullptr, kModuleName,
                                                  &number, input, output) < 0
             ? kEngineError
             : kOk;
}

int32_t execimm(void* handle, const char* text) {
  if (const int32_t r = activate_connection(handle); r != kOk) return r;
  if (text == nullptr) return kBadArgument;
  return CallDbpp<ClientEntry::dbpp_execute_imm>(&Block(handle)->sqlca, text, uint32_t{1}) < 0
             ? kEngineError
             : kOk;
}

int32_t resume(void* handle, const char* cursor) {
  if (const int32_t r = activate_connection(handle); r != kOk) return r;
  if (cursor == nullptr) return kBadArgument;
  return CallDbpp<ClientEntry::dbpp_resume>(&Block(handle)->sqlca, cursor) == 0 ? kOk
                                                                                : kEngineError;
}

// ---- Long values, identity, transactions -------------------------------------------------------

// Reads a long column of the cursor's current row in pieces of up to 3000 bytes.
int32_t getdata(void* handle, const char* cursor, int32_t column, void* client_object,
                qx_getdata_callback callback, void* user_data) {
  if (handle == nullptr || cursor == nullptr || client_object == nullptr || callback == nullptr) {
    return kBadArgument;
  }
  if (const int32_t r = activate_connection(handle); r != kOk) return r;
  link_connection* c = Block(handle);
  std::array<unsigned char, 2 + kPieceSize> piece{};
  int16_t indicator = 0;
  SQLDA da = OneVariableSqlda(SQLT_BINARY | 1, 2 + kPieceSize, piece.data(), &indicator);
  uint32_t offset = 0;
  for (;;) {
    indicator = 0;
    if (CallDbpp<ClientEntry::dbpp_get_data>(&c->sqlca, cursor, static_cast<uint16_t>(column),
                                             offset, &da, uint32_t{0}) < 0) {
      return kEngineError;
    }
    const int32_t total = indicator < 0 ? -1 : c->sqlca.sqlcount;
    uint16_t length = 0;
    std::memcpy(&length, piece.data(), sizeof length);
    length = std::min<uint16_t>(length, kPieceSize);
    callback(client_object, piece.data() + 2, length, static_cast<int32_t>(offset), total,
             user_data);
    // A piece that brings nothing ends the value too: asking again would never get further.
    if (indicator <= 0 || length == 0) return kOk;
    offset += length;
  }
}

// A connection variable is named in SQL text, so only a plain identifier is accepted.
bool IsVariableName(std::string_view name) {
  if (name.empty() || name.size() > kMaxVariableName) return false;
  if (name.front() >= '0' && name.front() <= '9') return false;
  return std::all_of(name.begin(), name.end(), [](char ch) {
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
           ch == '_' || ch == '$' || ch == '#' || ch == '@';
  });
}

// Builds a long value in a connection variable, piece by piece from the caller's callback.
int32_t set(void* handle, int32_t operation, const char* variable, int32_t binary,
            void* client_object, int32_t total_length, qx_set_callback callback, void* user_data) {
  if (variable == nullptr) return kBadArgument;
  if (operation == 0 && (client_object == nullptr || callback == nullptr || total_length < 0)) {
    return kBadArgument;
  }
  if (!IsVariableName(variable)) return kBadArgument;
  if (const int32_t r = activate_connection(handle); r != kOk) return r;
  link_connection* c = Block(handle);
  const std::string name(variable);
  if (operation == 1) return execute_immediate(c, "DROP VARIABLE " + name) ? kOk : kEngineError;
  if (operation != 0) return kOk;
  if (!execute_immediate(c,
                         "CREATE VARIABLE " + name + (binary ? " LONG BINARY" : " LONG VARCHAR")) ||
      !execute_immediate(c, "SET " + name + " = ''")) {
    return kEngineError;
  }
  std::array<unsigned char, 2 + kPieceSize> piece{};
  SQLDA da = binary ? OneVariableSqlda(SQLT_BINARY, 2 + kPieceSize, piece.data(), nullptr)
                    : OneVariableSqlda(SQLT_STRING, kPieceSize, piece.data(), nullptr);
  unsigned char* buffer = binary ? piece.data() + 2 : piece.data();
  const std::string append = "SET " + name + " = " + name + " || sUniBuf";
  int32_t sum = 0;
  int32_t max = binary ? kPieceSize : kPieceSize - 1;
  for (;;) {
    if (total_length - sum < max) max = total_length - sum;
    const int32_t n = callback(client_object, sum, buffer, max, binary, user_data);
    if (n < 0) return kOk;
    // A callback that claims more than it was allowed to place is broken; nothing of it is used.
    if (n > max) return kBadArgument;
    sum += n;
    if (binary) {
      const uint16_t length = static_cast<uint16_t>(n);
      std::memcpy(piece.data(), &length, sizeof length);
    } else {
      buffer[n] = '\0';
    }
    const bool ok = run_control_statement(c, binary ? "CREATE VARIABLE sUniBuf LONG BINARY"
                                                    : "CREATE VARIABLE sUniBuf LONG VARCHAR") &&
                    run_statement(c, binary ? "SET sUniBuf = :rcPiece" : "SET sUniBuf = :sBuf", &da,
                                  nullptr, kGen.statement_form) &&
                    execute_immediate(c, append) &&
                    run_control_statement(c, "DROP VARIABLE sUniBuf");
    if (!ok) return kEngineError;
    if (n == 0 || sum >= total_length) return kOk;
  }
}

constexpr char kIdentityCursor[] = "curs_identity";

// Prepares the identity query once per connection; its descriptor and statement live with it.
int32_t prepare_identity(link_connection* c) {
  const auto alloc = Entry<alloc_sqlda_fn>(ClientEntry::alloc_sqlda);
  const auto free = Entry<free_sqlda_fn>(ClientEntry::free_sqlda);
  const auto fill = Entry<fill_sqlda_fn>(ClientEntry::fill_sqlda);
  Require(ClientEntry::dbpp_dropstmt);
  SQLDA* da = alloc(1);
  if (da == nullptr) return kBadArgument;
  int16_t number = 0;
  if (CallDbpp<ClientEntry::dbpp_prepare_describe>(&c->sqlca, nullptr, kModuleName, &number,
                                                   "select cast( @@identity as char( 33 ) )",
                                                   nullptr, da, uint32_t{259}, uint32_t{0}) < 0) {
    free(da);
    return kEngineError;
  }
  da->sqlvar[0].sqltype = SQLT_STRING;
  if (fill(da) == nullptr) {
    CallDbpp<ClientEntry::dbpp_dropstmt>(&c->sqlca, nullptr, kModuleName, &number);
    free(da);
    return kBadArgument;
  }
  c->identity_sqlda = da;
  c->identity_statement = number;
  return kOk;
}

int32_t getidentity(void* handle, char* buffer, int32_t buffer_length) {
  if (const int32_t r = activate_connection(handle); r != kOk) return r;
  if (buffer == nullptr || buffer_length < 1) return kBadArgument;
  link_connection* c = Block(handle);
  SQLCA* ca = &c->sqlca;
  Require(ClientEntry::dbpp_open);
  Require(ClientEntry::dbpp_fetch);
  Require(ClientEntry::dbpp_close);
  if (c->identity_sqlda == nullptr) {
    if (const int32_t r = prepare_identity(c); r != kOk) return r;
  }
  if (CallDbpp<ClientEntry::dbpp_open>(ca, kIdentityCursor, nullptr, kModuleName,
                                       &c->identity_statement, nullptr, int16_t{0}, int16_t{0},
                                       uint32_t{1}) < 0) {
    return kEngineError;
  }
  if (CallDbpp<ClientEntry::dbpp_fetch>(ca, kIdentityCursor, uint32_t{SQL_FETCH_RELATIVE}, 1,
                                        c->identity_sqlda, int16_t{0}, uint32_t{0}) < 0) {
    // The cursor is closed also after a failed fetch, or every later call would fail to open it.
    const SQLCA failure = *ca;
    CallDbpp<ClientEntry::dbpp_close>(ca, kIdentityCursor);
    *ca = failure;
    return kEngineError;
  }
  const SQLVAR& v = c->identity_sqlda->sqlvar[0];
  const char* value = static_cast<const char*>(v.sqldata);
  size_t length =
      value != nullptr ? strnlen(value, static_cast<size_t>(std::max<int16_t>(v.sqllen, 0))) : 0;
  length = std::min(length, static_cast<size_t>(buffer_length - 1));
  if (length > 0) std::memcpy(buffer, value, length);
  buffer[length] = '\0';
  return CallDbpp<ClientEntry::dbpp_close>(ca, kIdentityCursor) < 0 ? kEngineError : kOk;
}

int32_t transact(void* handle, int32_t operation) {
  if (const int32_t r = activate_connection(handle); r != kOk) return r;
  link_connection* c = Block(handle);
  switch (operation) {
    case 0:
      return CallDbpp<ClientEntry::dbpp_rollback>(&c->sqlca, uint32_t{0}) < 0 ? kEngineError : kOk;
    case 1:
      return CallDbpp<ClientEntry::dbpp_commit>(&c->sqlca, uint32_t{0}) < 0 ? kEngineError : kOk;
    case 2:
      return run_control_statement(c, "BEGIN TRANSACTION") ? kOk : kEngineError;
    default:
      return kBadArgument;
  }
}

int32_t getdebmsg(void* handle, char* buffer, int32_t buffer_length) {
  if (handle == nullptr || buffer == nullptr || buffer_length <= 0) return kOk;
  const size_t n = std::min(static_cast<size_t>(buffer_length), kDebugMessageSize);
  std::strncpy(buffer, Block(handle)->debug_message, n);
  return kOk;
}

int32_t getlasterror(void* handle, char* buffer, int32_t buffer_length) {
  if (handle == nullptr) return 0;
  const SQLCA* ca = &Block(handle)->sqlca;
  const int32_t code = ca->sqlcode;
  if (buffer != nullptr && buffer_length > 0) {
    buffer[0] = '\0';
    if (Have(ClientEntry::sqlerror_message)) {
      Entry<sqlerror_message_fn>(ClientEntry::sqlerror_message)(ca, buffer, buffer_length);
    }
    buffer[buffer_length - 1] = '\0';
  }
  return code;
}

int32_t cancel_request(void* handle) {
  if (handle == nullptr || !Have(ClientEntry::db_cancel_request)) return kBadArgument;
  return Entry<db_cancel_request_fn>(ClientEntry::db_cancel_request)(&Block(handle)->sqlca) == 1
             ? kOk
             : kBadArgument;
}

// No C++ exception leaves an export: a missing entry point or an exhausted heap is -3.
template <typename Body>
int32_t Guarded(Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return kBadArgument;
  }
}

}  // namespace
}  // namespace qx::bridge

namespace qb = qx::bridge;

extern "C" {

int32_t qx_init_dll(int32_t Load, const char* Folder) {
  return qb::Guarded(
      [&] { return Load != 0 ? qb::load_client_library(Folder) : qb::free_client_library(); });
}

int32_t qx_connect(int32_t Mode, void** Handle, const char* ConnectionName,
                   const char* ConnectionString, const char* ShareKey, void* UserData,
                   qx_event_callback EventCallback) {
  return qb::Guarded([&] {
    return Mode != 0 ? qb::connect(Handle, ConnectionName, ConnectionString, ShareKey, UserData,
                                   EventCallback)
                     : qb::disconnect(Handle, UserData, EventCallback);
  });
}

int32_t qx_getlasterror(void* Handle, char* Buffer, int32_t BufferLength) {
  return qb::Guarded([&] { return qb::getlasterror(Handle, Buffer, BufferLength); });
}

int32_t qx_getsqlcount(void* Handle) {
  return Handle != nullptr ? qb::Block(Handle)->sqlca.sqlcount : 0;
}

int32_t qx_cancel_request(void* Handle) {
  return qb::Guarded([&] { return qb::cancel_request(Handle); });
}

int32_t qx_prepare(void* Handle, const char* Text, int16_t* StatementNumber) {
  return qb::Guarded([&] { return qb::prepare(Handle, Text, StatementNumber); });
}

int32_t qx_unprepare(void* Handle, int32_t StatementNumber) {
  return qb::Guarded([&] { return qb::unprepare(Handle, StatementNumber); });
}

int32_t qx_declare(void* Handle, const char* CursorName, int32_t StatementNumber,
                   int32_t CursorFlags) {
  return qb::Guarded([&] { return qb::declare(Handle, CursorName, StatementNumber, CursorFlags); });
}

int32_t qx_open(void* Handle, const char* CursorName, SQLDA* InputSqlda) {
  return qb::Guarded([&] { return qb::open(Handle, CursorName, InputSqlda); });
}

int32_t qx_close(void* Handle, const char* CursorName) {
  return qb::Guarded([&] { return qb::close(Handle, CursorName); });
}

int32_t qx_fetch(void* Handle, const char* CursorName, SQLDA* OutputSqlda, int32_t Absolute,
                 int32_t Offset) {
  return qb::Guarded([&] { return qb::fetch(Handle, CursorName, OutputSqlda, Absolute, Offset); });
}

int32_t qx_curschange(void* Handle, const char* CursorName, int32_t Operation, SQLDA* Sqlda,
                      SQLDA* OutputSqlda) {
  return qb::Guarded(
      [&] { return qb::curschange(Handle, CursorName, Operation, Sqlda, OutputSqlda); });
}

int32_t qx_describe(void* Handle, int32_t BindVariables, const char* CursorName,
                    int32_t StatementNumber, SQLDA** Sqlda) {
  return qb::Guarded(
      [&] { return qb::describe(Handle, BindVariables, CursorName, StatementNumber, Sqlda); });
}

int32_t qx_fillda(void* Handle, SQLDA* Sqlda) {
  return qb::Guarded([&] { return qb::fillda(Handle, Sqlda); });
}

int32_t qx_freefilledda(SQLDA* Sqlda) {
  return qb::Guarded([&] { return qb::freefilledda(Sqlda); });
}

int32_t qx_exec(void* Handle, int32_t StatementNumber, SQLDA* InputSqlda, SQLDA* OutputSqlda) {
  return qb::Guarded([&] { return qb::exec(Handle, StatementNumber, InputSqlda, OutputSqlda); });
}

int32_t qx_execimm(void* Handle, const char* Text) {
  return qb::Guarded([&] { return qb::execimm(Handle, Text); });
}

int32_t qx_resume(void* Handle, const char* CursorName) {
  return qb::Guarded([&] { return qb::resume(Handle, CursorName); });
}

int32_t qx_getdata(void* Handle, const char* CursorName, int32_t Column, void* ClientObject,
                   qx_getdata_callback PieceCallback, void* UserData) {
  return qb::Guarded([&] {
    return qb::getdata(Handle, CursorName, Column, ClientObject, PieceCallback, UserData);
  });
}

int32_t qx_set(void* Handle, int32_t Operation, const char* VariableName, int32_t Binary,
               void* ClientObject, int32_t TotalLength, qx_set_callback PieceCallback,
               void* UserData) {
  return qb::Guarded([&] {
    return qb::set(Handle, Operation, VariableName, Binary, ClientObject, TotalLength,
                   PieceCallback, UserData);
  });
}

int32_t qx_getidentity(void* Handle, char* Buffer, int32_t BufferLength) {
  return qb::Guarded([&] { return qb::getidentity(Handle, Buffer, BufferLength); });
}

int32_t qx_transact(void* Handle, int32_t Operation) {
  return qb::Guarded([&] { return qb::transact(Handle, Operation); });
}

int32_t qx_getdebmsg(void* Handle, char* Buffer, int32_t BufferLength) {
  return qb::Guarded([&] { return qb::getdebmsg(Handle, Buffer, BufferLength); });
}

}  // extern "C"
