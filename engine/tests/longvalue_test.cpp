// Long values: reading a column in pieces with dbpp_get_data, building long values in connection
// variables piece by piece, ":name" host variables and the identity of the last inserted row.
#include "engine/src/Text.h"
#include "engine/tests/EngineTestSupport.h"

namespace qx::engine::test {
namespace {

constexpr int kPiece = 3000;

class LongValueTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(s_->Exec("CREATE TABLE t (id INTEGER PRIMARY KEY, data LONG BINARY, "
                       "note LONG VARCHAR)"),
              0)
        << s_->Message();
  }

  int ExecDrop(const std::string& sql, SQLDA* in = nullptr, SQLDA* out = nullptr) {
    QX_DBPP(lib_, dbpp_prepare_exec_drop, s_->Ca(), sql.c_str(), in, out);
    return s_->Code();
  }

  // Builds a variable from pieces as the bridge does: a transient variable per piece, joined on.
  void Build(const std::string& name, const std::string& value, bool binary) {
    ASSERT_EQ(s_->Exec("CREATE VARIABLE " + name + (binary ? " LONG BINARY" : " LONG VARCHAR")), 0)
        << s_->Message();
    ASSERT_EQ(s_->Exec("SET " + name + " = ''"), 0) << s_->Message();
    size_t max = binary ? kPiece : kPiece - 1;
    for (size_t at = 0; at < value.size(); at += max) {
      std::string piece = value.substr(at, max);
      Vars in(1);
      if (binary) {
        auto* p = static_cast<char*>(in.Set(0, SQLT_BINARY, kPiece + 2, kPiece + 2));
        uint16_t n = static_cast<uint16_t>(piece.size());
        std::memcpy(p, &n, 2);
        std::memcpy(p + 2, piece.data(), piece.size());
      } else {
        auto* p = static_cast<char*>(in.Set(0, SQLT_STRING, kPiece, kPiece));
        std::memcpy(p, piece.data(), piece.size());
      }
      in.Var(0).sqlind = nullptr;
      ASSERT_EQ(ExecDrop(binary ? "CREATE VARIABLE sUniBuf LONG BINARY"
                                : "CREATE VARIABLE sUniBuf LONG VARCHAR"),
                0)
          << s_->Message();
      ASSERT_EQ(ExecDrop(binary ? "SET sUniBuf = :rcPiece" : "SET sUniBuf = :sBuf", in.Da()), 0)
          << s_->Message();
      ASSERT_EQ(s_->Exec("SET " + name + " = " + name + " || sUniBuf"), 0) << s_->Message();
      ASSERT_EQ(ExecDrop("DROP VARIABLE sUniBuf"), 0) << s_->Message();
    }
  }

  struct Piece {
    uint32_t offset;
    std::string bytes;
    int16_t indicator;
    int32_t total;
  };
  // Reads column `column` of the cursor's current row piece by piece, as the bridge does;
  // `after_first` runs between the first piece and the second.
  std::vector<Piece> ReadPieces(const std::string& cursor, uint16_t column,
                                const std::function<void()>& after_first = {}) {
    std::vector<Piece> pieces;
    Vars piece(1);
    auto* p = static_cast<char*>(piece.Set(0, SQLT_BINARY | 1, kPiece + 2, kPiece + 2));
    uint32_t offset = 0;
    while (true) {
      QX_DBPP(lib_, dbpp_get_data, s_->Ca(), cursor.c_str(), column, offset, piece.Da(), 0u);
      if (s_->Code() < 0) {
        pieces.push_back({offset, "code " + std::to_string(s_->Code()), 0, 0});
        return pieces;
      }
      uint16_t n;
      std::memcpy(&n, p, 2);
      pieces.push_back({offset, std::string(p + 2, n), piece.Ind(0), s_->Count()});
      if (piece.Ind(0) <= 0) return pieces;
      if (offset == 0 && after_first) after_first();
      offset += n;
    }
  }

  static std::string Pattern(size_t n) {
    std::string v(n, '\0');
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<char>((i * 7919 + i / 251) & 0xFF);
    return v;
  }
};

TEST_F(LongValueTest, SevenThousandBytesArriveAsThreePiecesWithTheWholeLength) {
  std::string value = Pattern(7000);
  Build("v", value, true);
  ASSERT_EQ(s_->Exec("INSERT INTO t (id, data) VALUES (1, v)"), 0) << s_->Message();
  for (uint32_t options : {0u, 0x4000u, 0x4002u}) {
    SQLDA* out = s_->OpenQuery("c", "SELECT id, data FROM t", options);
    ASSERT_NE(out, nullptr) << s_->Message();
    ASSERT_EQ(s_->Fetch("c", SQL_FETCH_RELATIVE, 1, out), 0) << s_->Message();
    std::vector<Piece> pieces = ReadPieces("c", 2);
    ASSERT_EQ(pieces.size(), 3u) << "options " << options;
    std::string joined;
    uint32_t offsets[] = {0, 3000, 6000};
    size_t sizes[] = {3000, 3000, 1000};
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(pieces[i].offset, offsets[i]);
      EXPECT_EQ(pieces[i].bytes.size(), sizes[i]);
      EXPECT_EQ(pieces[i].total, 7000);
      EXPECT_EQ(pieces[i].indicator > 0, i < 2);
      joined += pieces[i].bytes;
    }
    EXPECT_EQ(joined, value) << "options " << options;
    s_->Close("c");
    s_->FreeFilled(out);
  }
}

TEST_F(LongValueTest, SeveralMegabytesBuiltAndReadInPiecesStayByteExact) {
  std::string binary = Pattern(3 * 1024 * 1024 + 17);
  std::string text(2 * 1024 * 1024 + 5, 'x');
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);
  text[12345] = static_cast<char>(0xC0);  // a Windows-1251 letter
  Build("bin", binary, true);
  Build("txt", text, false);
  ASSERT_EQ(s_->Exec("INSERT INTO t VALUES (1, bin, txt)"), 0) << s_->Message();
  SQLDA* out = s_->OpenQuery("c", "SELECT data, note FROM t", 0x4000);
  ASSERT_NE(out, nullptr) << s_->Message();
  void* areas[] = {out->sqlvar[0].sqldata, out->sqlvar[1].sqldata};
  out->sqlvar[0].sqldata = out->sqlvar[1].sqldata = nullptr;  // long columns left out
  ASSERT_EQ(s_->Fetch("c", SQL_FETCH_RELATIVE, 1, out), 0) << s_->Message();
  for (auto [column, expect] : {std::pair{1, &binary}, std::pair{2, &text}}) {
    std::string joined;
    std::vector<Piece> pieces = ReadPieces("c", static_cast<uint16_t>(column));
    for (const Piece& p : pieces) {
      EXPECT_EQ(p.total, static_cast<int32_t>(expect->size()));
      joined += p.bytes;
    }
    EXPECT_EQ(pieces.size(), (expect->size() + kPiece - 1) / kPiece);
    EXPECT_TRUE(joined == *expect) << "column " << column;
  }
  s_->Close("c");
  out->sqlvar[0].sqldata = areas[0];
  out->sqlvar[1].sqldata = areas[1];
  s_->FreeFilled(out);
}

// A cursor that sees others' changes gives a value read in pieces whole, once; a commit or a
// change of its own connection between two pieces has the next piece read the row again.
TEST_F(LongValueTest, SensitiveCursorGivesAValueInPiecesWholeAndReadsAgainAfterAChange) {
  const std::string value = Pattern(100 * kPiece + 7);
  const std::string shifted = value.substr(1);
  Build("v", value, true);
  Session other(lib_, ConnectString(Db(), "con=other"));
  ASSERT_EQ(other.Code(), 0) << other.Message();
  auto commit_by = [](Session& s, const char* sql) {
    return [&s, sql] {
      ASSERT_EQ(s.Exec(sql), 0) << s.Message();
      ASSERT_EQ(s.Commit(), 0) << s.Message();
    };
  };
  struct Case {
    const char* name;
    uint32_t options;
    std::function<void()> between;
    std::string expect;  // the pieces joined, ending with the code of one that failed
    int32_t total;       // the length the last piece reports
  } cases[] = {
      {"nothing between", 0, {}, value, static_cast<int32_t>(value.size())},
      {"read-only, nothing between", 0x2, {}, value, static_cast<int32_t>(value.size())},
      {"the other connection deletes the row", 0, commit_by(other, "DELETE FROM t WHERE id = 1"),
       value.substr(0, kPiece) + "code -197", 0},
      {"the other connection changes the value", 0,
       commit_by(other, "UPDATE t SET data = substr(data, 2) WHERE id = 1"),
       value.substr(0, kPiece) + shifted.substr(kPiece), static_cast<int32_t>(shifted.size())},
      {"this connection changes the value", 0,
       [&] {
         ASSERT_EQ(s_->Exec("UPDATE t SET data = substr(data, 2) WHERE id = 1"), 0)
             << s_->Message();
       },
       value.substr(0, kPiece) + shifted.substr(kPiece), static_cast<int32_t>(shifted.size())},
  };
  for (const Case& c : cases) {
    ASSERT_GE(s_->Exec("DELETE FROM t"), 0) << s_->Message();  // 100 when there is no row
    ASSERT_EQ(s_->Exec("INSERT INTO t (id, data) VALUES (1, v)"), 0) << s_->Message();
    ASSERT_EQ(s_->Commit(), 0) << s_->Message();
    SQLDA* out = s_->OpenQuery("c", "SELECT id, data FROM t", c.options);
    ASSERT_NE(out, nullptr) << s_->Message();
    // With its query read to the end, the cursor reads the row again from the latest commit.
    // The long value is left out of the fetches (it is longer than any area) and read in pieces.
    out->sqld = 1;
    ASSERT_EQ(s_->Fetch("c", SQL_FETCH_RELATIVE, 1, out), 0) << s_->Message();
    ASSERT_EQ(s_->Fetch("c", SQL_FETCH_RELATIVE, 1, out), 100) << s_->Message();
    ASSERT_EQ(s_->Fetch("c", SQL_FETCH_ABSOLUTE, 1, out), 0) << s_->Message();
    out->sqld = 2;
    std::vector<Piece> pieces = ReadPieces("c", 2, c.between);
    std::string joined;
    for (const Piece& p : pieces) {
      EXPECT_EQ(p.offset, joined.size()) << c.name;
      joined += p.bytes;
    }
    EXPECT_EQ(pieces.front().total, static_cast<int32_t>(value.size())) << c.name;
    EXPECT_EQ(pieces.back().total, c.total) << c.name;
    EXPECT_TRUE(joined == c.expect) << c.name << ": " << joined.size() << " bytes";
    s_->Close("c");
    s_->FreeFilled(out);
    ASSERT_EQ(s_->Rollback(), 0) << s_->Message();
  }
}

// A sensitive cursor standing on the row its query stands on gives the value as reading the row
// again would: what others commit meanwhile stays out of the query's snapshot, what its own
// connection changes shows, in a transaction or not.
TEST_F(LongValueTest, SensitiveCursorOnItsQuerysRowGivesTheValueAsReadingAgainWould) {
  const std::string value = Pattern(20 * kPiece + 7);
  const std::string shifted = value.substr(1);
  Build("v", value, true);
  Session other(lib_, ConnectString(Db(), "con=other"));
  ASSERT_EQ(other.Code(), 0) << other.Message();
  auto by = [](Session& s, const char* sql, bool commit) {
    return [&s, sql, commit] {
      ASSERT_EQ(s.Exec(sql), 0) << s.Message();
      if (commit) {
        ASSERT_EQ(s.Commit(), 0) << s.Message();
      }
    };
  };
  const char* change = "UPDATE t SET data = substr(data, 2) WHERE id = 1";
  struct Case {
    const char* name;
    bool transaction;  // the cursor reads within a transaction of its connection
    std::function<void()> between;
    std::string expect;  // the pieces joined, ending with the code of one that failed
  } cases[] = {
      {"nothing between", false, {}, value},
      {"nothing between, in a transaction", true, {}, value},
      {"the other connection changes the value", false, by(other, change, true), value},
      {"this connection changes the value", false, by(*s_, change, false),
       value.substr(0, kPiece) + shifted.substr(kPiece)},
      {"this connection changes the value in its transaction", true, by(*s_, change, false),
       value.substr(0, kPiece) + shifted.substr(kPiece)},
      {"this connection deletes the row in its transaction", true,
       by(*s_, "DELETE FROM t WHERE id = 1", false), value.substr(0, kPiece) + "code -197"},
  };
  for (const Case& c : cases) {
    ASSERT_GE(s_->Exec("DELETE FROM t"), 0) << s_->Message();
    ASSERT_EQ(s_->Exec("INSERT INTO t (id, data) VALUES (1, v), (2, 'x')"), 0) << s_->Message();
    ASSERT_EQ(s_->Commit(), 0) << s_->Message();
    if (c.transaction) {  // one that has written already, so that its cursors read on
      ASSERT_EQ(s_->Exec("BEGIN TRANSACTION"), 0) << s_->Message();
      ASSERT_EQ(s_->Exec("UPDATE t SET data = 'y' WHERE id = 2"), 0) << s_->Message();
    }
    SQLDA* out = s_->OpenQuery("c", "SELECT id, data FROM t ORDER BY id", 0);
    ASSERT_NE(out, nullptr) << s_->Message();
    // The long value is cut to its variable, with the truncation warning; it is read in pieces.
    const int fetched = s_->Fetch("c", SQL_FETCH_RELATIVE, 1, out);
    ASSERT_TRUE(fetched == 0 || fetched == 101) << s_->Message();
    std::string joined;
    for (const Piece& p : ReadPieces("c", 2, c.between)) joined += p.bytes;
    EXPECT_TRUE(joined == c.expect) << c.name << ": " << joined.size() << " bytes";
    s_->Close("c");
    s_->FreeFilled(out);
    ASSERT_EQ(s_->Rollback(), 0) << s_->Message();
  }
}

TEST_F(LongValueTest, NullValueAndMissingRowAreReported) {
  ASSERT_EQ(s_->Exec("INSERT INTO t (id) VALUES (1)"), 0);
  SQLDA* out = s_->OpenQuery("c", "SELECT id, data FROM t");
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(ReadPieces("c", 2)[0].bytes, "code -197");  // before the first row
  ASSERT_EQ(s_->Fetch("c", SQL_FETCH_RELATIVE, 1, out), 0);
  std::vector<Piece> pieces = ReadPieces("c", 2);
  ASSERT_EQ(pieces.size(), 1u);
  EXPECT_EQ(pieces[0].indicator, -1);
  EXPECT_EQ(pieces[0].bytes, "");
  EXPECT_EQ(ReadPieces("c", 3)[0].bytes, "code -143");  // no such column
  EXPECT_EQ(s_->Fetch("c", SQL_FETCH_RELATIVE, 1, out), 100);
  EXPECT_EQ(ReadPieces("c", 2)[0].bytes, "code -197");  // after the last row
  s_->Close("c");
  s_->FreeFilled(out);
}

TEST_F(LongValueTest, VariablesHoldValuesOfTheirTypeAndReportMisuse) {
  struct Case {
    const char* sql;
    int code;
  } cases[] = {
      {"CREATE VARIABLE n INTEGER", 0},
      {"SET n = 40 + 2", 0},
      {"CREATE VARIABLE n INTEGER", -261},
      {"CREATE VARIABLE s VARCHAR(20)", 0},
      {"SET s = 'a' || n", 0},
      {"SET missing = 1", -260},
      {"DROP VARIABLE missing", -260},
      {"CREATE VARIABLE bad NOSUCHTYPE", -131},
  };
  for (const Case& c : cases) EXPECT_EQ(s_->Exec(c.sql), c.code) << c.sql << ": " << s_->Message();
  SQLDA* out =
      s_->OpenQuery("c", "SELECT n, CAST(s AS VARCHAR(20)), CAST(n + 1 AS INTEGER) FROM dummy");
  ASSERT_NE(out, nullptr) << s_->Message();
  ASSERT_EQ(s_->Fetch("c", SQL_FETCH_RELATIVE, 1, out), 0);
  EXPECT_EQ(VarText(out->sqlvar[0]), "42");
  EXPECT_EQ(VarText(out->sqlvar[1]), "a42");
  EXPECT_EQ(VarText(out->sqlvar[2]), "43");
  s_->Close("c");
  s_->FreeFilled(out);
  EXPECT_EQ(s_->Exec("DROP VARIABLE n"), 0);
  EXPECT_EQ(s_->Exec("SET n = 1"), -260);
  // A name that is also a column stands for the column.
  ASSERT_EQ(s_->Exec("CREATE VARIABLE note LONG VARCHAR"), 0);
  ASSERT_EQ(s_->Exec("SET note = 'from the variable'"), 0);
  ASSERT_EQ(s_->Exec("INSERT INTO t (id, note) VALUES (5, 'from the row')"), 0) << s_->Message();
  out = s_->OpenQuery("c", "SELECT CAST(note AS VARCHAR(20)) FROM t WHERE id = 5");
  ASSERT_NE(out, nullptr) << s_->Message();
  ASSERT_EQ(s_->Fetch("c", SQL_FETCH_RELATIVE, 1, out), 0);
  EXPECT_EQ(VarText(out->sqlvar[0]), "from the row");
  s_->Close("c");
  s_->FreeFilled(out);
}

TEST_F(LongValueTest, NamedHostVariablesBindByPositionLikeQuestionMarks) {
  Vars in(3);
  in.SetString(0, "a");
  in.SetString(1, "b");
  in.SetInt(2, 7);
  Vars out(1);
  out.Set(0, SQLT_STRING | 1, 40, 40);
  QX_DBPP(lib_, dbpp_prepare_exec_drop, s_->Ca(), "SELECT :x || :x || ? FROM dummy", in.Da(),
          out.Da());
  ASSERT_EQ(s_->Code(), 0) << s_->Message();
  EXPECT_EQ(VarText(out.Var(0)), "ab7");
}

TEST_F(LongValueTest, IdentityIsTheLastValueThisConnectionGenerated) {
  const std::string query = "select cast( @@identity as char( 33 ) )";
  auto identity = [&](Session& s) {
    SQLDA* out = s.OpenQuery("curs_identity", query, 1);
    if (out == nullptr) return "open failed: " + s.Message();
    std::string v = s.Fetch("curs_identity", SQL_FETCH_RELATIVE, 1, out) == 0
                        ? TrimBlanks(VarText(out->sqlvar[0]))
                        : "code " + std::to_string(s.Code());
    s.Close("curs_identity");
    s.FreeFilled(out);
    return v;
  };
  ASSERT_EQ(s_->Exec("CREATE TABLE k (id INTEGER PRIMARY KEY DEFAULT AUTOINCREMENT, name "
                     "VARCHAR(10))"),
            0)
      << s_->Message();
  ASSERT_EQ(s_->Exec("CREATE TABLE plain (name VARCHAR(10))"), 0);
  EXPECT_EQ(identity(*s_), "0");
  ASSERT_EQ(s_->Exec("INSERT INTO k (name) VALUES ('a'), ('b')"), 0);
  EXPECT_EQ(identity(*s_), "2");
  ASSERT_EQ(s_->Exec("INSERT INTO plain VALUES ('x')"), 0);
  EXPECT_EQ(identity(*s_), "2");  // a table without an identity column
  ASSERT_EQ(s_->Commit(), 0);
  Session other(lib_, ConnectString(Db(), "con=other"));
  ASSERT_EQ(other.Exec("INSERT INTO k (name) VALUES ('c')"), 0) << other.Message();
  ASSERT_EQ(other.Commit(), 0);
  EXPECT_EQ(identity(other), "3");
  EXPECT_EQ(identity(*s_), "2");  // another connection's insert
}

}  // namespace
}  // namespace qx::engine::test
