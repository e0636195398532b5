// Loads a generation's client library by file name, as the bridge does, and drives it through its
// C entry points. Databases are made in a fresh temporary folder per test.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/include/sqlca.h"
#include "engine/src/Catalog.h"
#include "engine/tool/SampleData.h"
#include "tests/OutputFolder.h"
#include "tests/TempFolder.h"

namespace qx::engine::test {

inline const char* LibraryName(int generation) {
  switch (generation) {
    case 5:
      return "dbl50t.so";
    case 6:
      return "dblib6.so";
    case 7:
      return "dblib7.so";
    case 9:
      return "dblib9.so";
    default:
      return "dblib10.so";
  }
}

// The entry points of one loaded client library; the dbpp_ calls add the module record in
// generations 5 and 6.
class EngineLib {
 public:
  explicit EngineLib(int generation = 10) : generation_(generation) {
    std::string path = OutputFolder() + "/" + LibraryName(generation);
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) throw std::runtime_error(dlerror());
  }
  ~EngineLib() { dlclose(handle_); }
  EngineLib(const EngineLib&) = delete;
  EngineLib& operator=(const EngineLib&) = delete;

  int Generation() const { return generation_; }
  void* Sym(const char* name) const { return dlsym(handle_, name); }
  template <typename F>
  F Fn(const char* name) const {
    void* p = Sym(name);
    if (p == nullptr) throw std::runtime_error(std::string("missing export ") + name);
    return reinterpret_cast<F>(p);
  }

  // Calls a dbpp_ entry point with the generation's signature.
  template <typename Plain, typename WithRecord, typename... A>
  void Dbpp(const char* name, SQLCA* ca, A... args) const {
    if (generation_ <= 6)
      Fn<WithRecord>(name)(ca, module_record_, args...);
    else
      Fn<Plain>(name)(ca, args...);
  }

 private:
  int generation_;
  void* handle_ = nullptr;
  unsigned char module_record_[32] = {};
};

#define QX_DBPP(lib, name, ...) (lib).Dbpp<name##_fn, name##_mr_fn>(#name, __VA_ARGS__)

// A temporary folder of an engine test, removed with its files.
class TempDir : public TempFolder {
 public:
  TempDir() : TempFolder("qxengine") {}
};

// While it lives, files are made and opened as an ordinary user, whom the rights on a file stop:
// a test run as root takes the file-system identity of "nobody" (65534) in a folder of its own,
// a subfolder of the test's folder, which it lets that user pass through.
class OrdinaryUser {
 public:
  explicit OrdinaryUser(const std::string& folder) {
    if (::geteuid() != 0) return;
    std::string parent = folder.substr(0, folder.rfind('/'));
    if (::chmod(parent.c_str(), 0711) != 0 || ::chown(folder.c_str(), kNobody, kNobody) != 0)
      return;
    ::setfsgid(kNobody);
    ::setfsuid(kNobody);
    became_ = static_cast<uid_t>(::setfsuid(static_cast<uid_t>(-1))) == kNobody;
  }
  ~OrdinaryUser() {
    if (::geteuid() != 0) return;
    ::setfsuid(0);
    ::setfsgid(0);
  }
  OrdinaryUser(const OrdinaryUser&) = delete;
  OrdinaryUser& operator=(const OrdinaryUser&) = delete;
  bool Ready() const { return ::geteuid() != 0 || became_; }

 private:
  static constexpr uid_t kNobody = 65534;
  bool became_ = false;
};

// A descriptor area with owned storage for building input and output variables by hand.
class Vars {
 public:
  explicit Vars(int n)
      : block_(QX_SQLDA_SIZE(n) + 8),
        data_(static_cast<size_t>(n)),
        ind_(static_cast<size_t>(n), 0) {
    da_ = reinterpret_cast<SQLDA*>(block_.data());
    std::memcpy(da_->eyecatcher, "SQLDA   ", 8);
    da_->size = static_cast<int32_t>(QX_SQLDA_SIZE(n));
    da_->sqln = da_->sqld = static_cast<int16_t>(n);
  }
  SQLDA* Da() { return da_; }
  SQLVAR& Var(int i) { return da_->sqlvar[i]; }
  int16_t& Ind(int i) { return ind_[static_cast<size_t>(i)]; }
  // Sets variable i to a type with a zeroed area of `bytes`.
  void* Set(int i, int16_t type, int16_t len, size_t bytes) {
    data_[static_cast<size_t>(i)].assign(std::max<size_t>(bytes, 1) + 8, 0);
    SQLVAR& v = Var(i);
    v.sqltype = type;
    v.sqllen = len;
    v.sqldata = data_[static_cast<size_t>(i)].data();
    v.sqlind = &ind_[static_cast<size_t>(i)];
    return v.sqldata;
  }
  void SetInt(int i, int32_t value) { std::memcpy(Set(i, SQLT_INT | 1, 4, 4), &value, 4); }
  void SetString(int i, const std::string& value) {
    auto* p = static_cast<char*>(
        Set(i, SQLT_STRING | 1, static_cast<int16_t>(value.size() + 1), value.size() + 1));
    std::memcpy(p, value.data(), value.size());
  }
  void SetNull(int i, int16_t type = SQLT_INT | 1) {
    Set(i, type, 4, 4);
    Ind(i) = -1;
  }

 private:
  std::vector<char> block_;
  std::vector<std::vector<char>> data_;
  std::vector<int16_t> ind_;
  SQLDA* da_;
};

// Reads a fetched variable back as text, whatever its type (for comparisons in tests).
inline std::string VarText(const SQLVAR& v) {
  if (v.sqlind && *v.sqlind < 0) return "NULL";
  const char* p = static_cast<const char*>(v.sqldata);
  switch (v.sqltype & ~1) {
    case SQLT_INT: {
      int32_t x;
      std::memcpy(&x, p, 4);
      return std::to_string(x);
    }
    case SQLT_SMALLINT: {
      int16_t x;
      std::memcpy(&x, p, 2);
      return std::to_string(x);
    }
    case SQLT_BIGINT: {
      int64_t x;
      std::memcpy(&x, p, 8);
      return std::to_string(x);
    }
    case SQLT_DOUBLE: {
      double x;
      std::memcpy(&x, p, 8);
      return std::to_string(x);
    }
    case SQLT_STRING:
      return std::string(p);
    case SQLT_VARCHAR:
    case SQLT_BINARY: {
      uint16_t n;
      std::memcpy(&n, p, 2);
      return std::string(p + 2, n);
    }
    case SQLT_FIXCHAR:
      return std::string(p, static_cast<size_t>(v.sqllen));
    default:
      return "?";
  }
}

// One communication area and one connection on a client library.
class Session {
 public:
  Session(const EngineLib& lib, const std::string& connect) : lib_(lib) {
    std::memset(&ca_, 0, sizeof ca_);
    EXPECT_NE(lib.Fn<db_init_fn>("db_init")(&ca_), 0);
    lib.Fn<db_string_connect_fn>("db_string_connect")(&ca_, connect.c_str());
  }
  ~Session() {
    if (Connected()) QX_DBPP(lib_, dbpp_disconnect, &ca_, static_cast<const char*>(nullptr));
    lib_.Fn<db_fini_fn>("db_fini")(&ca_);
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  SQLCA* Ca() { return &ca_; }
  int Code() const { return ca_.sqlcode; }
  int Count() const { return ca_.sqlcount; }
  bool Connected() const { return connected_ && ca_.sqlcode >= 0; }
  void KeepConnected(bool v) { connected_ = v; }
  std::string Message() {
    char buf[512];
    lib_.Fn<sqlerror_message_fn>("sqlerror_message")(&ca_, buf, sizeof buf);
    return buf;
  }

  int Exec(const std::string& sql) {
    QX_DBPP(lib_, dbpp_execute_imm, &ca_, sql.c_str(), 1u);
    return ca_.sqlcode;
  }
  // Prepares a statement; its number, or 0 on failure.
  int16_t Prepare(const std::string& sql) {
    int16_t number = 0;
    QX_DBPP(lib_, dbpp_prepare_describe, &ca_, static_cast<const char*>(nullptr), "qxlink", &number,
            sql.c_str(), static_cast<const char*>(nullptr), static_cast<SQLDA*>(nullptr), 3u, 0u);
    return ca_.sqlcode < 0 ? 0 : number;
  }
  int ExecPrepared(int16_t number, SQLDA* in = nullptr, SQLDA* out = nullptr) {
    QX_DBPP(lib_, dbpp_execute_into, &ca_, static_cast<const char*>(nullptr), "qxlink", &number, in,
            out);
    return ca_.sqlcode;
  }
  int Drop(int16_t number) {
    QX_DBPP(lib_, dbpp_dropstmt, &ca_, static_cast<const char*>(nullptr), "qxlink", &number);
    return ca_.sqlcode;
  }
  int Declare(const std::string& cursor, int16_t number, uint32_t options) {
    QX_DBPP(lib_, dbpp_declare, &ca_, cursor.c_str(), static_cast<const char*>(nullptr), "qxlink",
            &number, options);
    return ca_.sqlcode;
  }
  int Open(const std::string& cursor, SQLDA* in = nullptr) {
    QX_DBPP(lib_, dbpp_open, &ca_, cursor.c_str(), static_cast<const char*>(nullptr),
            static_cast<const char*>(nullptr), static_cast<int16_t*>(nullptr), in,
            static_cast<int16_t>(0), static_cast<int16_t>(0), 0u);
    return ca_.sqlcode;
  }
  int Fetch(const std::string& cursor, uint32_t mode, int32_t offset, SQLDA* out) {
    QX_DBPP(lib_, dbpp_fetch, &ca_, cursor.c_str(), mode, offset, out, static_cast<int16_t>(0), 0u);
    return ca_.sqlcode;
  }
  int Close(const std::string& cursor) {
    QX_DBPP(lib_, dbpp_close, &ca_, cursor.c_str());
    return ca_.sqlcode;
  }
  // Describes a statement (kind 1 result columns, 2 markers) into a new area.
  SQLDA* Describe(int16_t number, uint32_t kind, uint32_t n = 20) {
    SQLDA* da = lib_.Fn<alloc_sqlda_fn>("alloc_sqlda")(n);
    QX_DBPP(lib_, dbpp_describe, &ca_, static_cast<const char*>(nullptr), "qxlink", &number, da,
            kind);
    return da;
  }
  SQLDA* DescribeCursor(const std::string& cursor, uint32_t kind, uint32_t n = 20) {
    SQLDA* da = lib_.Fn<alloc_sqlda_fn>("alloc_sqlda")(n);
    QX_DBPP(lib_, dbpp_describe_cursor, &ca_, cursor.c_str(), da, kind);
    return da;
  }
  SQLDA* Fill(SQLDA* da) { return lib_.Fn<fill_sqlda_fn>("fill_sqlda")(da); }
  void FreeFilled(SQLDA* da) { lib_.Fn<free_filled_sqlda_fn>("free_filled_sqlda")(da); }
  int Commit() {
    QX_DBPP(lib_, dbpp_commit, &ca_, 0u);
    return ca_.sqlcode;
  }
  int Rollback() {
    QX_DBPP(lib_, dbpp_rollback, &ca_, 0u);
    return ca_.sqlcode;
  }

  // The rows of a query read as text: columns joined by "|", rows by ";", and " error <code>"
  // when reading them fails; "error <code> <message>" when the query does not open.
  std::string Rows(const std::string& sql) {
    std::string all;
    bool opened = false;
    int code = ReadRows(sql, 0x4, all, &opened);
    if (!opened) return "error " + std::to_string(code) + " " + Message();
    return all + (code == 0 ? "" : " error " + std::to_string(code));
  }

  // Reads the rows of a query through a cursor of the given options into `rows` as Rows gives
  // them; the SQLCODE of the open when it fails (`opened` false), else of the reading (0 at the
  // end of the rows).
  int ReadRows(const std::string& sql, uint32_t options, std::string& rows,
               bool* opened = nullptr) {
    SQLDA* out = OpenQuery("rows", sql, options);
    if (opened) *opened = out != nullptr;
    if (out == nullptr) return Code();
    for (int i = 0; i < out->sqld; ++i) {
      out->sqlvar[i].sqltype = SQLT_STRING | 1;
      out->sqlvar[i].sqllen = 200;
    }
    Fill(out);
    while (Fetch("rows", SQL_FETCH_RELATIVE, 1, out) == 0) {
      if (!rows.empty()) rows += ";";
      for (int i = 0; i < out->sqld; ++i) rows += (i ? "|" : "") + VarText(out->sqlvar[i]);
    }
    int code = Code() == 100 ? 0 : Code();
    Close("rows");
    FreeFilled(out);
    return code;
  }

  // Opens a cursor over a query with the given options and describes and fills its output.
  SQLDA* OpenQuery(const std::string& cursor, const std::string& sql, uint32_t options = 0,
                   SQLDA* in = nullptr) {
    int16_t number = Prepare(sql);
    if (number == 0) return nullptr;
    if (Declare(cursor, number, options) < 0 || Open(cursor, in) < 0) return nullptr;
    SQLDA* da = DescribeCursor(cursor, SQL_DESCRIBE_OUTPUT);
    return Fill(da);
  }

 private:
  const EngineLib& lib_;
  SQLCA ca_;
  bool connected_ = true;
};

inline std::string ConnectString(const std::string& file, const std::string& extra = "") {
  return "uid=dba;pwd=sql;dbf=" + file + (extra.empty() ? "" : ";" + extra);
}

// A fixture with a fresh database "test.db" (login dba/sql) and the generation-10 library.
class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override { CreateDatabase(Db(), "dba", "sql", DatabaseSettings{}); }
  std::string Db() const { return dir_.File("test.db"); }
  // Runs SQL on the database file (or `file`) as another program on SQLite does, without the
  // engine's checks, collations or forms.
  void RunAsAnotherProgram(const std::string& sql, const std::string& file = "") {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((file.empty() ? Db() : file).c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db);
    sqlite3_close(db);
  }
  TempDir dir_;
  EngineLib lib_{10};
};

// A fresh database with one session connected to it.
class SessionTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    s_ = std::make_unique<Session>(lib_, ConnectString(Db()));
    ASSERT_EQ(s_->Code(), 0) << s_->Message();
  }
  void TearDown() override { s_.reset(); }
  std::unique_ptr<Session> s_;
};

// A fresh database with two sessions on it, the connections "a" and "b".
class TwoSessionTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    a_ = std::make_unique<Session>(lib_, ConnectString(Db(), "con=a"));
    b_ = std::make_unique<Session>(lib_, ConnectString(Db(), "con=b"));
    ASSERT_EQ(a_->Code(), 0) << a_->Message();
    ASSERT_EQ(b_->Code(), 0) << b_->Message();
  }
  std::unique_ptr<Session> a_, b_;
};

// The same with the table t (x INTEGER), committed; the sessions close before the database goes.
class TwoSessionTableTest : public TwoSessionTest {
 protected:
  void SetUp() override {
    TwoSessionTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(a_->Exec("CREATE TABLE t (x INTEGER)"), 0);
    ASSERT_EQ(a_->Commit(), 0);
  }
  void TearDown() override {
    a_.reset();
    b_.reset();
  }
};

}  // namespace qx::engine::test
