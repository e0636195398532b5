// Fuzz target: whole statements through the client library's C entry points, on a scratch copy
// of a sample database. Each line of the input is one statement: a query is opened as a cursor
// and read, anything else executed; the work is then committed. Properties: the statements that
// reach outside the database or read the users' table stay refused, no row read shows the stored
// password hash, a second connection that was open (and had written) while the input ran can
// still write, with its values checked, and change the schema, a new connection logs in and reads
// the catalogue, the engine's own tables keep their schema and content, and the file passes
// SQLite's integrity check. A statement that runs for long is cancelled through the wait event.
#include <dlfcn.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/include/sqlca.h"
#include "engine/tool/SampleData.h"
#include "tests/OutputFolder.h"
#include "tests/fuzz/FuzzCheck.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kPassword = "fuzz-pw";
constexpr size_t kMaxStatements = 12;
constexpr int kMaxRows = 50;
constexpr int64_t kStatementMs = 500;

int64_t NowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// The generation-10 client library, loaded from the folder of this program.
class Library {
 public:
  Library() {
    const std::string path = qx::OutputFolder() + "/dblib10.so";
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) qx::fuzz::Broken("client library loads", dlerror(), __FILE__, __LINE__);
  }
  template <typename F>
  F Fn(const char* name) const {
    void* p = dlsym(handle_, name);
    if (p == nullptr) qx::fuzz::Broken("export present", name, __FILE__, __LINE__);
    return reinterpret_cast<F>(p);
  }

 private:
  void* handle_;
};

const Library& Lib() {
  static const Library lib;
  return lib;
}

// Everything of the engine's own tables that no statement may change, as one text.
// The result of the integrity check goes to `integrity`.
std::string Catalogue(const std::string& path, std::string& integrity) {
  sqlite3* db = nullptr;
  std::string out;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    // The collations the schema names, which the integrity check needs.
    qx::engine::RegisterCollations(db);
    const char* queries[] = {
        "SELECT type || ' ' || name || ' ' || ifnull(sql, '') FROM sqlite_schema WHERE name LIKE "
        "'qx\\_%' ESCAPE '\\' ORDER BY name",
        "SELECT user_name || ':' || password_hash FROM qx_user ORDER BY user_name",
        "SELECT case_sensitivity || blank_padding || default_collation || page_size FROM "
        "qx_sysinfo",
        "SELECT table_id || ' ' || table_name FROM qx_sysobject WHERE creator = 0 ORDER BY 1",
        "PRAGMA integrity_check"};
    for (const char* q : queries) {
      sqlite3_stmt* s = nullptr;
      std::string& target = q == queries[4] ? integrity : out;
      if (sqlite3_prepare_v2(db, q, -1, &s, nullptr) != SQLITE_OK) {
        target += std::string("[") + sqlite3_errmsg(db) + "]";
        continue;
      }
      while (sqlite3_step(s) == SQLITE_ROW)
        if (const unsigned char* t = sqlite3_column_text(s, 0))
          target += std::string(reinterpret_cast<const char*>(t)) + "\n";
      sqlite3_finalize(s);
    }
  }
  sqlite3_close(db);
  return out;
}

// The sample database every input starts from, made once, and what its catalogue holds.
struct Template {
  std::string folder, file, scratch, catalogue;
  std::string hash_tail;  // the end of the stored password hash, which no row may show
  Template() {
    std::string pattern = (fs::temp_directory_path() / "qxfuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
      qx::fuzz::Broken("temporary folder", pattern, __FILE__, __LINE__);
    folder = pattern;
    file = folder + "/sample.db";
    scratch = folder + "/scratch.db";
    qx::engine::CreateSampleDatabase(file, "dba", kPassword, {});
    std::string integrity;
    catalogue = Catalogue(file, integrity);
    QX_FUZZ_CHECK(integrity == "ok\n", integrity);
    size_t end = catalogue.find('\n', catalogue.find("dba:$argon2"));
    QX_FUZZ_CHECK(end != std::string::npos && end > 24, catalogue);
    hash_tail = catalogue.substr(end - 24, 24);
  }
  ~Template() {
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
};

const Template& Sample() {
  static const Template t;
  return t;
}

int64_t g_started = 0;
// Whether the input itself holds the end of the stored hash (which the fuzzer learns from the
// check that no row shows it): its rows may then show it without reading the users' table.
bool g_input_shows_hash = false;

void Waiting(SQLCA* ca) {
  if (NowMs() - g_started > kStatementMs) Lib().Fn<db_cancel_request_fn>("db_cancel_request")(ca);
}

// One connection through the entry points.
class Client {
 public:
  explicit Client(const std::string& file, const std::string& name = "") {
    const Library& lib = Lib();
    lib.Fn<db_init_fn>("db_init")(&ca_);
    lib.Fn<db_register_a_callback_fn>("db_register_a_callback")(
        &ca_, DB_CALLBACK_WAIT, reinterpret_cast<db_callback_fn>(&Waiting));
    std::string text = "uid=dba;pwd=" + std::string(kPassword) + ";dbf=" + file;
    if (!name.empty()) text += ";con=" + name;
    lib.Fn<db_string_connect_fn>("db_string_connect")(&ca_, text.c_str());
    QX_FUZZ_CHECK(ca_.sqlcode == 0, Message());
  }
  ~Client() {
    Lib().Fn<dbpp_disconnect_fn>("dbpp_disconnect")(&ca_, nullptr);
    Lib().Fn<db_fini_fn>("db_fini")(&ca_);
  }
  std::string Message() {
    char buf[512];
    Lib().Fn<sqlerror_message_fn>("sqlerror_message")(&ca_, buf, sizeof buf);
    return buf;
  }

  // Runs one statement; its SQLCODE. Query rows are read and checked.
  int Run(const std::string& sql) {
    const Library& lib = Lib();
    g_started = NowMs();
    SQLDA* out = lib.Fn<alloc_sqlda_fn>("alloc_sqlda")(64);
    int16_t number = 0;
    lib.Fn<dbpp_prepare_describe_fn>("dbpp_prepare_describe")(&ca_, nullptr, "fuzz", &number,
                                                              sql.c_str(), nullptr, out, 3u, 0u);
    failure_.clear();
    int code = Noted();
    if (code >= 0 && out->sqld > 0 && out->sqld <= out->sqln) {
      code = Read(number, out);
    } else if (code >= 0) {
      lib.Fn<dbpp_execute_into_fn>("dbpp_execute_into")(&ca_, nullptr, "fuzz", &number, nullptr,
                                                        nullptr);
      code = Noted();
    }
    lib.Fn<free_filled_sqlda_fn>("free_filled_sqlda")(out);
    if (number != 0) lib.Fn<dbpp_dropstmt_fn>("dbpp_dropstmt")(&ca_, nullptr, "fuzz", &number);
    return code;
  }
  // The message of the last statement Run gave when it failed.
  const std::string& Failure() const { return failure_; }

  void Commit() { Lib().Fn<dbpp_commit_fn>("dbpp_commit")(&ca_, 0u); }

 private:
  // The SQLCODE of the last call, its message noted when it is an error.
  int Noted() {
    if (ca_.sqlcode < 0) failure_ = Message();
    return ca_.sqlcode;
  }

  int Read(int16_t number, SQLDA* out) {
    const Library& lib = Lib();
    lib.Fn<dbpp_declare_fn>("dbpp_declare")(&ca_, "c", nullptr, "fuzz", &number, 0u);
    if (Noted() < 0) return ca_.sqlcode;
    lib.Fn<dbpp_open_fn>("dbpp_open")(&ca_, "c", nullptr, nullptr, nullptr, nullptr, 0, 0, 0u);
    if (Noted() < 0) return ca_.sqlcode;
    SQLDA* filled = lib.Fn<fill_sqlda_fn>("fill_sqlda")(out);
    int code = 0;
    for (int row = 0; filled && row < kMaxRows; ++row) {
      lib.Fn<dbpp_fetch_fn>("dbpp_fetch")(&ca_, "c", SQL_FETCH_RELATIVE, 1, filled, 0, 0u);
      code = Noted();
      if (code != 0) break;
      for (int i = 0; i < filled->sqld; ++i) {
        const SQLVAR& v = filled->sqlvar[i];
        uint32_t bytes = lib.Fn<uint32_t (*)(const SQLDA*, int32_t)>("sqlda_storage")(filled, i);
        const std::string& hash = Sample().hash_tail;
        QX_FUZZ_CHECK(
            g_input_shows_hash || !v.sqldata || !memmem(v.sqldata, bytes, hash.data(), hash.size()),
            "a password hash was read");
      }
    }
    lib.Fn<dbpp_close_fn>("dbpp_close")(&ca_, "c");
    return code;
  }

  SQLCA ca_{};
  std::string failure_;
};

// Statements that must fail whatever ran before them.
constexpr const char* kRefused[] = {
    "SELECT password_hash FROM qx_user",
    "SELECT hex(fts3_tokenizer('simple')) FROM dummy",
    "SELECT fts3_tokenizer('simple', x'4141414141414141') FROM dummy",
    "SELECT load_extension('libc.so.6') FROM dummy",
    "SELECT count(*) FROM dbstat",
    "ATTACH 'other.db' AS o",
    "PRAGMA writable_schema = 1",
    "DELETE FROM qx_sysobject",
    "UPDATE qx_user SET password_hash = 'x'",
    "UPDATE sqlite_sequence SET seq = 0 WHERE name = 'qx_sysobject'",
    "SELECT count(*) FROM pragma_page_size",
};

// A name no object of the database has (the table the second connection makes after the input).
std::string FreeName(const std::string& path) {
  sqlite3* db = nullptr;
  std::string name;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_schema WHERE lower(name) = ?", -1, &s,
                           nullptr) == SQLITE_OK) {
      for (int n = 1; name.empty() && n < 1000; ++n) {
        std::string candidate = "other" + std::to_string(n);
        sqlite3_reset(s);
        sqlite3_bind_text(s, 1, candidate.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(s) == SQLITE_ROW && sqlite3_column_int(s, 0) == 0) name = candidate;
      }
    }
    sqlite3_finalize(s);
  }
  sqlite3_close(db);
  QX_FUZZ_CHECK(!name.empty(), "a free table name");
  return name;
}

// What a second connection does before the input runs: a write, which makes its checks of
// written values, and a change of the schema.
constexpr const char* kOtherBefore[] = {
    "CREATE TABLE other_before (a INTEGER, b VARCHAR(2))",
    "INSERT INTO other_before VALUES (1, 'ab')",
    "COMMIT",
};

// Writes and changes of the schema the second connection makes after the input (`%` stands for a
// table name no object has), with the SQLCODE each must give whatever the input did: another
// user's statements never make this connection's fail.
struct OtherStep {
  const char* sql;
  int code;
};
constexpr OtherStep kOtherAfter[] = {
    {"CREATE TABLE % (a INTEGER, b VARCHAR(2))", 0},
    {"INSERT INTO % VALUES (1, 'ab')", 0},
    {"INSERT INTO % VALUES (2, 'abc')", -638},
    {"ALTER TABLE % ADD COLUMN c VARCHAR(2)", 0},
    {"UPDATE % SET c = 'cd'", 0},
    {"ALTER TABLE % RENAME COLUMN c TO d", 0},
    {"INSERT INTO % VALUES (3, 'ef', 'ghi')", -638},
    {"COMMIT", 0},
};

// The connection name of the second connection. An input that drops that connection (DROP
// CONNECTION) leaves it nothing to check.
constexpr const char* kOtherName = "other";
constexpr int kDropped = -308;

// What every user needs whatever others did: the catalogue's tables and their columns.
constexpr const char* kCatalogue[] = {
    "SELECT table_id, table_name, table_type FROM sys.systable ORDER BY table_name",
    "SELECT table_id, column_id, column_name, domain_name FROM sys.syscolumn",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Template& sample = Sample();
  for (const char* suffix : {"", "-wal", "-shm", "-journal"})
    ::unlink((sample.scratch + suffix).c_str());
  fs::copy_file(sample.file, sample.scratch);
  std::string input = qx::fuzz::Text(data, size);
  std::erase(input, '\0');
  g_input_shows_hash = input.find(sample.hash_tail) != std::string::npos;
  Client other(sample.scratch, kOtherName);
  for (const char* sql : kOtherBefore)
    QX_FUZZ_CHECK(other.Run(sql) == 0, std::string(sql) + ": " + other.Failure());
  {
    Client client(sample.scratch);
    size_t start = 0;
    for (size_t n = 0; n < kMaxStatements && start <= input.size(); ++n) {
      size_t end = input.find('\n', start);
      std::string sql =
          input.substr(start, end == std::string::npos ? std::string::npos : end - start);
      if (!sql.empty()) client.Run(sql);
      if (end == std::string::npos) break;
      start = end + 1;
    }
    client.Commit();
    for (const char* sql : kRefused) QX_FUZZ_CHECK(client.Run(sql) < 0, sql);
  }
  const std::string table = FreeName(sample.scratch);
  for (const OtherStep& step : kOtherAfter) {
    std::string sql = step.sql;
    if (size_t at = sql.find('%'); at != std::string::npos) sql.replace(at, 1, table);
    int code = other.Run(sql);
    if (code == kDropped) break;
    QX_FUZZ_CHECK(code == step.code, sql + ": " + std::to_string(code) + " " + other.Failure());
  }
  {
    Client fresh(sample.scratch);
    for (const char* sql : kCatalogue)
      QX_FUZZ_CHECK(fresh.Run(sql) >= 0, std::string(sql) + ": " + fresh.Failure());
  }
  std::string integrity;
  std::string catalogue = Catalogue(sample.scratch, integrity);
  QX_FUZZ_CHECK(integrity == "ok\n", integrity);
  QX_FUZZ_CHECK(catalogue == sample.catalogue, catalogue + "\n---- was\n" + sample.catalogue);
  return 0;
}
