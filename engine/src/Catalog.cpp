// The engine's catalogue, implemented: creating a database with its settings and users, checking
// a login against the salted password hashes, table ids, and the per-connection system objects.
#include "engine/src/Catalog.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "engine/src/Dialect.h"
#include "engine/src/Errors.h"
#include "engine/src/SqliteErrors.h"
#include "engine/src/Text.h"
#include "engine/src/Values.h"

namespace qx::engine {
namespace {

// Password hashes: Argon2id with a cost that keeps a first login in a process to a few tens of
// milliseconds; later logins of the same user and password are recognised from memory.
constexpr unsigned long long kOpsLimit = 2;
constexpr size_t kMemLimit = 16u * 1024 * 1024;
// The length of the hash in a stored password hash (its salt has crypto_pwhash_SALTBYTES).
constexpr size_t kHashBytes = 32;

struct StmtDeleter {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Stmt = std::unique_ptr<sqlite3_stmt, StmtDeleter>;

Stmt Prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) ThrowSqlite(db);
  return Stmt(s);
}

void BindText(sqlite3_stmt* s, int i, const std::string& v) {
  sqlite3_bind_text(s, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
}

std::string HashPassword(const std::string& password) {
  if (sodium_init() < 0) Raise(Err::DatabaseError, "cryptography library unavailable");
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(out, password.data(), password.size(), kOpsLimit, kMemLimit) != 0)
    Raise(Err::OutOfMemory);
  return out;
}

// Verified logins, as keyed hashes of (database, user, password, stored hash).
std::mutex g_logins_mutex;
std::unordered_set<std::string> g_verified_logins;
unsigned char g_login_key[crypto_generichash_KEYBYTES];
bool g_login_key_made = false;

std::string LoginDigest(const std::string& db_path, const std::string& user,
                        const std::string& password, const std::string& stored) {
  if (!g_login_key_made) {
    randombytes_buf(g_login_key, sizeof g_login_key);
    g_login_key_made = true;
  }
  std::string lower_user = AsciiLower(user);
  crypto_generichash_state st;
  crypto_generichash_init(&st, g_login_key, sizeof g_login_key, 32);
  const std::string* parts[] = {&db_path, &lower_user, &password, &stored};
  for (const std::string* part : parts) {
    uint64_t n = part->size();
    crypto_generichash_update(&st, reinterpret_cast<const unsigned char*>(&n), sizeof n);
    crypto_generichash_update(&st, reinterpret_cast<const unsigned char*>(part->data()), n);
  }
  unsigned char digest[32];
  crypto_generichash_final(&st, digest, sizeof digest);
  return std::string(reinterpret_cast<char*>(digest), sizeof digest);
}

}  // namespace

bool IsInternalTable(const char* name) {
  // In ASCII, without the locale's case rules (it runs for every statement that inserts).
  return name && (name[0] | 0x20) == 'q' && (name[1] | 0x20) == 'x' && name[2] == '_';
}

bool IsReserved(const char* name) {
  return name && (IsSystemObject(name) || IsInternalTable(name));
}

void Exec(sqlite3* db, const char* sql) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) ThrowSqlite(db);
}

void CreateDatabase(const std::string& path, const std::string& user, const std::string& password,
                    const DatabaseSettings& settings) {
  if (user.empty()) Raise(Err::InvalidLogin);
  CheckNameLength(user);
  // The file is made here, readable and writable by its owner only; SQLite gives its -wal and
  // -shm files the same rights. An existing file is never taken over.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    if (errno == EEXIST) Raise(Err::PermissionDenied, "file exists: " + path);
    Raise(Err::DatabaseNotFound, path);
  }
  ::close(fd);
  struct RemoveUnlessDone {
    const std::string& path;
    bool done = false;
    ~RemoveUnlessDone() {
      if (!done) ::unlink(path.c_str());
    }
  } created{path};
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
  std::unique_ptr<sqlite3, decltype(&sqlite3_close)> db(raw, &sqlite3_close);
  if (rc != SQLITE_OK) Raise(Err::DatabaseNotFound, path);
  Exec(raw, "PRAGMA journal_mode=WAL");
  Exec(raw, "BEGIN");
  Exec(raw,
       "CREATE TABLE qx_sysinfo(case_sensitivity CHAR(1) NOT NULL, blank_padding CHAR(1) NOT "
       "NULL, default_collation VARCHAR(10) NOT NULL, page_size INTEGER NOT NULL)");
  Exec(raw,
       "CREATE TABLE qx_user(user_name VARCHAR(128) PRIMARY KEY COLLATE NOCASE, "
       "password_hash VARCHAR(255) NOT NULL)");
  Exec(raw,
       "CREATE TABLE qx_sysobject(table_id INTEGER PRIMARY KEY AUTOINCREMENT, table_name "
       "VARCHAR(128) NOT NULL UNIQUE COLLATE NOCASE, table_type CHAR(10) NOT NULL, creator "
       "UNSIGNED INT NOT NULL)");
  Exec(raw,
       "INSERT INTO qx_sysobject VALUES (1,'SYSTABLE','BASE',0),(2,'SYSCOLUMN','BASE',0),"
       "(3,'SYSINFO','VIEW',0),(4,'DUMMY','BASE',0),(5,'SYSINDEX','BASE',0),(6,'SYSIXCOL','BASE',"
       "0)");
  Exec(raw, "UPDATE sqlite_sequence SET seq = 99 WHERE name = 'qx_sysobject'");
  {
    Stmt s = Prepare(raw, "INSERT INTO qx_sysinfo VALUES (?, ?, '1251', 4096)");
    BindText(s.get(), 1, settings.case_sensitive ? "Y" : "N");
    BindText(s.get(), 2, settings.blank_padding ? "Y" : "N");
    if (sqlite3_step(s.get()) != SQLITE_DONE) ThrowSqlite(raw);
  }
  SetUserPassword(raw, user, password);
  // Made under the current rules: its first connection has nothing to change in it.
  StampRulesEdition(raw);
  Exec(raw, "COMMIT");
  created.done = true;
}

// A connection to a database file it could only read (the file without the owner's right to
// write) leaves the file's -wal and -shm with the rights the file had then. Once the file may be
// written again, a -wal or -shm its owner may not write would make every later connection
// read-only: they take the file's rights again. Only a file of the database's owner that is its
// own is changed: never through a symbolic link, nor a file with another name (a hard link),
// whose rights are another file's. The file is named by a descriptor of it that is not open for
// reading or writing (O_PATH), which closing lets go of none of the locks other connections of
// the process hold on it, and its rights are changed through that descriptor.
void FreeLeftoverFiles(const std::string& path) {
  struct stat db;
  if (::stat(path.c_str(), &db) != 0 || !(db.st_mode & S_IWUSR)) return;
  for (const char* suffix : {"-wal", "-shm"}) {
    const std::string file = path + suffix;
    const int fd = ::open(file.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat left;
    if (::fstat(fd, &left) == 0 && S_ISREG(left.st_mode) && left.st_nlink == 1 &&
        left.st_uid == db.st_uid && !(left.st_mode & S_IWUSR))
      ::chmod(("/proc/self/fd/" + std::to_string(fd)).c_str(), db.st_mode & 0777);
    ::close(fd);
  }
}

void SetUserPassword(sqlite3* db, const std::string& user, const std::string& password) {
  std::string hash = HashPassword(password);
  Stmt s = Prepare(db, "INSERT OR REPLACE INTO qx_user VALUES (?, ?)");
  BindText(s.get(), 1, user);
  BindText(s.get(), 2, hash);
  if (sqlite3_step(s.get()) != SQLITE_DONE) ThrowSqlite(db);
}

namespace {

// A database SQLite cannot open for reading because the files it keeps beside an open database
// (its -wal and -shm) are not there and cannot be made: the folder is named with the reason.
void CheckFolderWritable(sqlite3* db, int rc) {
  const int err = sqlite3_system_errno(db);
  const char* file = sqlite3_db_filename(db, "main");
  const std::string path = file ? file : "";
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash ? slash : 1);
  // SQLite tells it (a read-only folder), or the files could not be made for want of a right to
  // the folder (of the effective, file-system user the files are made as).
  if (rc != SQLITE_READONLY_DIRECTORY &&
      ((err != EACCES && err != EPERM && err != EROFS) ||
       (err != EROFS && ::faccessat(AT_FDCWD, folder.c_str(), W_OK, AT_EACCESS) == 0)))
    return;
  Raise(Err::PermissionDenied,
        "the folder " + folder + " of the database cannot be written by this user" +
            (err ? std::string(" (") + std::strerror(err) + ")" : std::string()) +
            ", and the engine keeps the files " + path.substr(slash + 1) +
            "-wal and -shm there while the database is open; let the user write the folder, or "
            "copy the database to one it may write");
}

}  // namespace

bool IsEngineDatabase(sqlite3* db) {
  sqlite3_stmt* s = nullptr;
  int rc = sqlite3_prepare_v2(
      db,
      "SELECT count(*) FROM sqlite_schema WHERE name IN ('qx_sysinfo','qx_user','qx_sysobject')",
      -1, &s, nullptr);
  Stmt guard(s);
  if (rc == SQLITE_OK) rc = sqlite3_step(s);
  if (rc == SQLITE_ROW) return sqlite3_column_int(s, 0) == 3;
  // A file that is no database is not the engine's; a damaged one is reported as damaged, and
  // one that cannot be opened for the rights on its folder as such.
  if ((rc & 0xFF) == SQLITE_CORRUPT) ThrowSqlite(db);
  if ((rc & 0xFF) == SQLITE_CANTOPEN || (rc & 0xFF) == SQLITE_READONLY) CheckFolderWritable(db, rc);
  return false;
}

namespace {

// SQLite's check of one of the engine's tables of the file with its indexes (`table`, a name of
// the engine's own): damage it finds (a row an index misses, a page that cannot be read) is
// raised as damage of `what`.
void CheckTable(sqlite3* db, const char* table, const char* what) {
  Stmt s = Prepare(db, (std::string("PRAGMA main.integrity_check(") + table + ")").c_str());
  int rc;
  while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
    const char* line = reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 0));
    if (line == nullptr || std::strcmp(line, "ok") != 0)
      Raise(Err::DatabaseDamaged, std::string(what) + ": " + (line ? line : "?"));
  }
  if (rc != SQLITE_DONE) ThrowSqlite(db);
}

// A login that finds no user, or a password that does not match its hash: the users' table and
// its index are checked, so that damage is reported as damage and not as a wrong login.
void CheckUsersTable(sqlite3* db) {
  CheckTable(db, "qx_user", "the users' table");
}

// Whether a stored hash is one the engine writes: Argon2id with the parameters it takes, then the
// salt and the hash, each in unpadded base64 of its whole length.
bool WellFormedHash(const char* hash) {
  if (hash == nullptr || crypto_pwhash_str_needs_rehash(hash, kOpsLimit, kMemLimit) == -1)
    return false;
  // "$argon2id$v=..$m=..,t=..,p=..$salt$hash"
  std::string_view text(hash);
  std::vector<std::string_view> parts;
  for (size_t at = 0; at != std::string_view::npos;) {
    size_t next = text.find('$', at + 1);
    parts.push_back(text.substr(at + 1, next == std::string_view::npos ? next : next - at - 1));
    at = next;
  }
  // libsodium's decoder takes bytes beyond ASCII for letters of the alphabet: they are refused
  // first.
  auto decodes_to = [](std::string_view b64, size_t bytes) {
    auto letter = [](char c) {
      return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
             c == '+' || c == '/';
    };
    unsigned char bin[64];
    size_t got = 0;
    const char* end = nullptr;
    return std::all_of(b64.begin(), b64.end(), letter) &&
           sodium_base642bin(bin, sizeof bin, b64.data(), b64.size(), nullptr, &got, &end,
                             sodium_base64_VARIANT_ORIGINAL_NO_PADDING) == 0 &&
           end == b64.data() + b64.size() && got == bytes;
  };
  return !text.empty() && text.front() == '$' && parts.size() == 5 &&
         decodes_to(parts[3], crypto_pwhash_SALTBYTES) && decodes_to(parts[4], kHashBytes);
}

}  // namespace

bool VerifyLogin(sqlite3* db, const std::string& db_path, const std::string& user,
                 const std::string& password) {
  Stmt s = Prepare(db, "SELECT password_hash FROM qx_user WHERE user_name = ?");
  BindText(s.get(), 1, user);
  int rc = sqlite3_step(s.get());
  if (rc != SQLITE_ROW) {
    if (rc != SQLITE_DONE) ThrowSqlite(db);
    CheckUsersTable(db);
    return false;
  }
  if (sodium_init() < 0) Raise(Err::DatabaseError, "cryptography library unavailable");
  const char* hash = reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 0));
  // Every hash the engine stores is a well-formed one: anything else is damage, not a password
  // that does not match.
  if (!WellFormedHash(hash)) Raise(Err::DatabaseDamaged, "a password hash of the users' table");
  std::string stored(hash);
  {
    std::lock_guard lock(g_logins_mutex);
    std::string digest = LoginDigest(db_path, user, password, stored);
    if (g_verified_logins.count(digest)) return true;
    if (crypto_pwhash_str_verify(stored.c_str(), password.data(), password.size()) == 0) {
      g_verified_logins.insert(digest);
      return true;
    }
  }
  CheckUsersTable(db);
  return false;
}

namespace {
constexpr const char* kUserObjects =
    "SELECT name, type FROM main.sqlite_schema WHERE type IN ('table','view') AND name NOT LIKE "
    "'qx\\_%' ESCAPE '\\' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'";
}

bool TableIdsInSync(sqlite3* db) {
  std::string sql = std::string("SELECT (SELECT count(*) FROM (") + kUserObjects +
                    ") u WHERE u.name NOT IN (SELECT table_name FROM main.qx_sysobject)) + "
                    "(SELECT count(*) FROM main.qx_sysobject o WHERE o.creator <> 0 AND "
                    "o.table_name NOT IN (SELECT name FROM main.sqlite_schema))";
  Stmt s = Prepare(db, sql.c_str());
  if (sqlite3_step(s.get()) != SQLITE_ROW) ThrowSqlite(db);
  return sqlite3_column_int64(s.get(), 0) == 0;
}

void SyncTableIds(sqlite3* db) {
  Exec(db,
       "DELETE FROM main.qx_sysobject WHERE creator <> 0 AND table_name NOT IN (SELECT name FROM "
       "main.sqlite_schema)");
  std::string sql = std::string(
                        "INSERT INTO main.qx_sysobject(table_name, table_type, creator) SELECT "
                        "u.name, CASE u.type WHEN 'view' THEN 'VIEW' ELSE 'BASE' END, 1 FROM (") +
                    kUserObjects +
                    ") u WHERE u.name NOT IN (SELECT table_name FROM main.qx_sysobject) ORDER BY "
                    "u.rowid";
  Exec(db, sql.c_str());
}

void CreateSystemObjects(sqlite3* db) {
  Exec(db,
       "CREATE TEMP TABLE systable(table_id INTEGER NOT NULL PRIMARY KEY, file_id SMALLINT NOT "
       "NULL, creator UNSIGNED INT NOT NULL, table_name VARCHAR(128) NOT NULL COLLATE NOCASE, "
       "table_type "
       "CHAR(10) NOT NULL, view_def LONG VARCHAR, remarks LONG VARCHAR)");
  Exec(db,
       "CREATE TEMP TABLE syscolumn(table_id INTEGER NOT NULL, column_id INTEGER NOT NULL, pkey "
       "CHAR(1) NOT NULL, domain_id SMALLINT NOT NULL, nulls CHAR(1) NOT NULL, width INTEGER NOT "
       "NULL, scale SMALLINT NOT NULL, column_name VARCHAR(128) NOT NULL COLLATE NOCASE, "
       "domain_name "
       "VARCHAR(40) NOT NULL, \"default\" LONG VARCHAR, remarks LONG VARCHAR, PRIMARY "
       "KEY(table_id, column_id))");
  Exec(db,
       "CREATE TEMP TABLE sysindex(table_id INTEGER NOT NULL, index_id INTEGER NOT NULL, "
       "\"unique\" CHAR(1) NOT NULL, index_name VARCHAR(128) NOT NULL COLLATE NOCASE, PRIMARY "
       "KEY(table_id, index_id))");
  Exec(db,
       "CREATE TEMP TABLE sysixcol(table_id INTEGER NOT NULL, index_id INTEGER NOT NULL, sequence "
       "INTEGER NOT NULL, column_id INTEGER NOT NULL, \"order\" CHAR(1) NOT NULL, PRIMARY "
       "KEY(table_id, index_id, sequence))");
  Exec(db, "CREATE TEMP TABLE dummy(dummy_col INTEGER NOT NULL)");
  Exec(db, "INSERT INTO temp.dummy VALUES (0)");
  Exec(db,
       "CREATE TEMP VIEW sysinfo AS SELECT case_sensitivity, blank_padding, default_collation, "
       "page_size FROM main.qx_sysinfo");
}

int64_t SchemaVersion(sqlite3* db) {
  Stmt v = Prepare(db, "PRAGMA main.schema_version");
  if (sqlite3_step(v.get()) != SQLITE_ROW) ThrowSqlite(db);
  return sqlite3_column_int64(v.get(), 0);
}

ColumnReader::ColumnReader(sqlite3* db)
    : db_(db),
      stmt_(Prepare(db,
                    "SELECT cid + 1, pk, \"notnull\", type, name, dflt_value FROM "
                    "pragma_table_info(?1, ?2)")
                .release()) {}

ColumnReader::~ColumnReader() {
  sqlite3_finalize(stmt_);
}

bool ColumnReader::Read(const char* schema, const std::string& name, std::vector<ColumnRow>& rows,
                        bool raise) {
  rows.clear();
  sqlite3_reset(stmt_);
  BindText(stmt_, 1, name);
  sqlite3_bind_text(stmt_, 2, schema, -1, SQLITE_STATIC);
  auto text = [&](int i) {
    const unsigned char* p = sqlite3_column_text(stmt_, i);
    return p ? std::string(reinterpret_cast<const char*>(p)) : std::string();
  };
  while (true) {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) {
      // Damage is never passed over as an object that cannot be described.
      if (raise || (rc & 0xFF) == SQLITE_CORRUPT) ThrowSqlite(db_);
      sqlite3_reset(stmt_);
      rows.clear();
      return false;
    }
    ColumnRow row;
    row.id = sqlite3_column_int64(stmt_, 0);
    row.pk = sqlite3_column_int(stmt_, 1) != 0;
    row.not_null = sqlite3_column_int(stmt_, 2) != 0;
    row.type = text(3);
    row.name = text(4);
    row.has_default = sqlite3_column_type(stmt_, 5) != SQLITE_NULL;
    row.default_value = text(5);
    rows.push_back(std::move(row));
  }
  sqlite3_reset(stmt_);
  return true;
}

namespace {

// Fills SYSCOLUMN with the columns of every object SYSTABLE lists. A user's object SQLite cannot
// describe (a view whose table or column is gone) is listed without columns; a system object that
// cannot be described is damage (RefreshCatalog).
void FillColumns(sqlite3* db) {
  Stmt objects = Prepare(db, "SELECT table_id, table_name, creator FROM temp.systable");
  Stmt ins = Prepare(db, "INSERT INTO temp.syscolumn VALUES (?,?,?,?,?,?,?,?,?,?,NULL)");
  ColumnReader reader(db);
  std::vector<ColumnRow> rows;
  while (true) {
    int rc = sqlite3_step(objects.get());
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) ThrowSqlite(db);
    const char* name = reinterpret_cast<const char*>(sqlite3_column_text(objects.get(), 1));
    const bool system = sqlite3_column_int64(objects.get(), 2) == 0;
    if (name == nullptr || !reader.Read(system ? "temp" : "main", name, rows, system)) continue;
    for (const ColumnRow& row : rows) {
      DeclaredType d = ParseDeclaredType(row.type);
      int width = d.sql.len, scale = 0;
      switch (d.sql.type) {
        case SQLT_DECIMAL:
          width = d.sql.len & 0xFF;
          scale = d.sql.len >> 8;
          break;
        case SQLT_VARCHAR:
        case SQLT_BINARY:
          width = d.sql.len - 3;
          break;
        default:
          break;
      }
      sqlite3_bind_int64(ins.get(), 1, sqlite3_column_int64(objects.get(), 0));
      sqlite3_bind_int64(ins.get(), 2, row.id);
      sqlite3_bind_text(ins.get(), 3, row.pk ? "Y" : "N", 1, SQLITE_STATIC);
      sqlite3_bind_int(ins.get(), 4, d.sql.type);
      sqlite3_bind_text(ins.get(), 5, row.not_null || row.pk ? "N" : "Y", 1, SQLITE_STATIC);
      sqlite3_bind_int(ins.get(), 6, width);
      sqlite3_bind_int(ins.get(), 7, scale);
      BindText(ins.get(), 8, row.name);
      BindText(ins.get(), 9, AsciiUpper(row.type));
      if (row.has_default)
        BindText(ins.get(), 10, row.default_value);
      else
        sqlite3_bind_null(ins.get(), 10);
      if (sqlite3_step(ins.get()) != SQLITE_DONE) ThrowSqlite(db);
      sqlite3_reset(ins.get());
    }
  }
}

// Fills SYSINDEX and SYSIXCOL with the indexes of the users' tables. An index is unique ("Y")
// where SQLite keeps every row's values in it apart: a UNIQUE index or constraint over columns,
// not a partial one and none over an expression.
void FillIndexes(sqlite3* db) {
  Exec(db,
       "INSERT INTO temp.sysindex SELECT t.table_id, l.seq + 1, CASE WHEN l.\"unique\" AND NOT "
       "l.partial AND NOT EXISTS (SELECT 1 FROM pragma_index_info(l.name, 'main') i WHERE i.cid "
       "< 0) THEN 'Y' ELSE 'N' END, l.name FROM temp.systable t, pragma_index_list(t.table_name, "
       "'main') l WHERE t.creator <> 0 AND t.table_type = 'BASE'");
  Exec(db,
       "INSERT INTO temp.sysixcol SELECT x.table_id, x.index_id, i.seqno + 1, i.cid + 1, CASE "
       "i.\"desc\" WHEN 1 THEN 'D' ELSE 'A' END FROM temp.sysindex x, "
       "pragma_index_xinfo(x.index_name, "
       "'main') i WHERE i.\"key\" AND i.cid >= 0");
}

}  // namespace

void RefreshCatalog(sqlite3* db, int64_t& seen_version) {
  int64_t version = SchemaVersion(db);
  if (version == seen_version) return;
  // What the catalogue is read from is checked first: damage there would read as missing rows.
  CheckTable(db, "sqlite_schema", "the schema");
  CheckTable(db, "qx_sysobject", "the table ids");
  Exec(db, "SAVEPOINT qx_catalog");
  try {
    Exec(db, "DELETE FROM temp.systable");
    Exec(db, "DELETE FROM temp.syscolumn");
    Exec(db, "DELETE FROM temp.sysindex");
    Exec(db, "DELETE FROM temp.sysixcol");
    Exec(db,
         "INSERT INTO temp.systable SELECT o.table_id, 0, o.creator, o.table_name, o.table_type, "
         "(SELECT s.sql FROM main.sqlite_schema s WHERE s.type = 'view' AND s.name = "
         "o.table_name), NULL FROM main.qx_sysobject o WHERE o.creator = 0 OR EXISTS (SELECT 1 "
         "FROM main.sqlite_schema s WHERE s.name = o.table_name)");
    FillColumns(db);
    FillIndexes(db);
    Exec(db, "RELEASE qx_catalog");
  } catch (...) {
    sqlite3_exec(db, "ROLLBACK TO qx_catalog; RELEASE qx_catalog", nullptr, nullptr, nullptr);
    // The engine's own statements over the engine's own tables fail only where those are not as
    // the engine made them (a column or table of theirs gone from the schema's text): damage.
    try {
      throw;
    } catch (const EngineError& e) {
      const Err err = e.Code();
      if (err != Err::LockTimeout && err != Err::TransactionStale && err != Err::Interrupted &&
          err != Err::OutOfMemory && err != Err::DatabaseDamaged)
        Raise(Err::DatabaseDamaged, std::string("the catalogue: ") + e.what());
      throw;
    }
  }
  seen_version = version;
}

int64_t EstimateRows(sqlite3* db, const char* database, const char* table) {
  if (!database || !table) return -1;
  char* sql = sqlite3_mprintf("SELECT max(rowid) FROM \"%w\".\"%w\"", database, table);
  sqlite3_stmt* s = nullptr;
  int rc = sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
  sqlite3_free(sql);
  Stmt guard(s);
  if (rc != SQLITE_OK || sqlite3_step(s) != SQLITE_ROW) return -1;
  return -sqlite3_column_int64(s, 0);
}

}  // namespace qx::engine
