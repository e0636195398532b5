// Per-database text rules: case-insensitive databases compare, sort and match LIKE patterns
// without regard to the case of Windows-1251 letters, case-sensitive ones with it, and sort Ё
// after Е; databases with blank padding return CHAR(n) values padded to n. The indexes of a file
// made when Ё sorted before А and upper knew only Latin letters are rebuilt in today's order.
#include <sqlite3.h>

#include "engine/tests/EngineTestSupport.h"
#include "platform/SysUtils.h"

namespace qx::engine::test {
namespace {

// Windows-1251: "Ёлка", "ёлка" and the pattern "ЁЛ%".
const std::string kTreeUpper = "\xA8\xEB\xEA\xE0";
const std::string kTreeLower = "\xB8\xEB\xEA\xE0";
const std::string kPattern = "\xA8\xCB%";

struct Rules {
  bool case_sensitive, blank_padding;
};

class TextRulesTest : public ::testing::TestWithParam<Rules> {
 protected:
  void SetUp() override {
    DatabaseSettings settings;
    settings.case_sensitive = GetParam().case_sensitive;
    settings.blank_padding = GetParam().blank_padding;
    CreateDatabase(dir_.File("rules.db"), "dba", "sql", settings);
    s_ = std::make_unique<Session>(lib_, ConnectString(dir_.File("rules.db")));
    ASSERT_EQ(s_->Code(), 0) << s_->Message();
    ASSERT_EQ(s_->Exec("CREATE TABLE w (id INTEGER PRIMARY KEY, code CHAR(5), name VARCHAR(20))"),
              0);
    const std::string names[] = {kTreeUpper, kTreeLower, "B", "a", "C"};
    int id = 0;
    for (const std::string& n : names) {
      Vars in(2);
      in.SetInt(0, ++id);
      in.SetString(1, n);
      QX_DBPP(lib_, dbpp_prepare_exec_drop, s_->Ca(),
              "INSERT INTO w (id, code, name) VALUES (?, 'ab', ?)", in.Da(),
              static_cast<SQLDA*>(nullptr));
      ASSERT_EQ(s_->Code(), 0) << s_->Message();
    }
  }
  void TearDown() override { s_.reset(); }

  // The rows of a query, one text per row with its columns joined by "|".
  std::string Rows(const std::string& sql, SQLDA* in = nullptr) {
    SQLDA* out = s_->OpenQuery("q", sql, 0x4000, in);
    if (out == nullptr) return "failed: " + s_->Message();
    for (int i = 0; i < out->sqld; ++i) {  // every column as NUL-terminated text
      out->sqlvar[i].sqltype = static_cast<int16_t>(SQLT_STRING | 1);
      out->sqlvar[i].sqllen = 40;
    }
    std::vector<std::vector<char>> areas(static_cast<size_t>(out->sqld), std::vector<char>(40));
    std::vector<void*> kept(static_cast<size_t>(out->sqld));
    for (int i = 0; i < out->sqld; ++i) {
      kept[static_cast<size_t>(i)] = out->sqlvar[i].sqldata;
      out->sqlvar[i].sqldata = areas[static_cast<size_t>(i)].data();
    }
    std::string all;
    while (s_->Fetch("q", SQL_FETCH_RELATIVE, 1, out) == 0) {
      for (int i = 0; i < out->sqld; ++i) all += (i ? "|" : "") + VarText(out->sqlvar[i]);
      all += ";";
    }
    s_->Close("q");
    for (int i = 0; i < out->sqld; ++i) out->sqlvar[i].sqldata = kept[static_cast<size_t>(i)];
    s_->FreeFilled(out);
    return all;
  }
  std::string WithName(const std::string& where, const std::string& value) {
    Vars in(1);
    in.SetString(0, value);
    return Rows("SELECT count(*) FROM w WHERE " + where, in.Da());
  }

  TempDir dir_;
  EngineLib lib_{10};
  std::unique_ptr<Session> s_;
};

TEST_P(TextRulesTest, ComparesSortsAndMatchesByTheDatabasesCaseRule) {
  bool sensitive = GetParam().case_sensitive;
  EXPECT_EQ(Rows("SELECT case_sensitivity FROM SYS.SYSINFO"), sensitive ? "Y;" : "N;");
  EXPECT_EQ(WithName("name = ?", kTreeLower), sensitive ? "1;" : "2;");
  EXPECT_EQ(WithName("name LIKE ?", kPattern), sensitive ? "0;" : "2;");
  EXPECT_EQ(WithName("name LIKE ?", "_"), "3;");
  EXPECT_EQ(Rows("SELECT name FROM w WHERE id > 2 ORDER BY name"), sensitive ? "B;C;a;" : "a;B;C;");
  // The same rule in a view, which another user's statement may read.
  ASSERT_EQ(s_->Exec("CREATE VIEW starting_b AS SELECT name FROM w WHERE name LIKE 'b%'"), 0)
      << s_->Message();
  EXPECT_EQ(Rows("SELECT name FROM starting_b"), sensitive ? "" : "B;");
}

TEST_P(TextRulesTest, FixedCharactersArePaddedWhereTheDatabasePadsThem) {
  EXPECT_EQ(Rows("SELECT code, name FROM w WHERE id = 3"),
            GetParam().blank_padding ? "ab   |B;" : "ab|B;");
}

INSTANTIATE_TEST_SUITE_P(Databases, TextRulesTest,
                         ::testing::Values(Rules{false, false}, Rules{true, true}),
                         [](const auto& info) {
                           return std::string(info.param.case_sensitive ? "Sensitive"
                                                                        : "Insensitive") +
                                  (info.param.blank_padding ? "Padded" : "Unpadded");
                         });

// A list of Cyrillic words in a column of a case-insensitive database, its name unique.
class CyrillicOrderTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    ASSERT_EQ(s_->Exec("CREATE TABLE w (id INTEGER PRIMARY KEY, name VARCHAR(20) UNIQUE)"), 0)
        << s_->Message();
    ASSERT_EQ(s_->Exec("CREATE INDEX w_upper ON w (upper(name))"), 0) << s_->Message();
    const char* words[] = {"Жук", "ёж",  "Ель", "ЁЛКА",  "еда",
                           "Яма", "абв", "Ёрш", "Zebra", "apple"};
    int id = 0;
    for (const char* word : words)
      ASSERT_EQ(s_->Exec("INSERT INTO w VALUES (" + std::to_string(++id) + ", '" +
                         Utf8ToCp1251(word) + "')"),
                0)
          << s_->Message();
    ASSERT_EQ(s_->Commit(), 0) << s_->Message();
  }
  std::string Rows(const std::string& sql) { return Cp1251ToUtf8(s_->Rows(Utf8ToCp1251(sql))); }
  void CheckOrder() {
    // Latin before Cyrillic by code; Ё/ё after Е/е and before Ж/ж, capital or small.
    const std::string sorted = "apple;Zebra;абв;еда;Ель;ёж;ЁЛКА;Ёрш;Жук;Яма";
    EXPECT_EQ(Rows("SELECT name FROM w ORDER BY name"), sorted);
    EXPECT_EQ(Rows("SELECT name FROM w ORDER BY name DESC LIMIT 3"), "Яма;Жук;Ёрш");
    EXPECT_EQ(Rows("SELECT name FROM w WHERE name > 'Ель' AND name < 'жук' ORDER BY name"),
              "ёж;ЁЛКА;Ёрш");
    EXPECT_EQ(Rows("SELECT id FROM w WHERE name = 'ЁЖ'"), "2");
    EXPECT_EQ(Rows("SELECT id FROM w WHERE upper(name) = 'ЁЖ'"), "2");
    EXPECT_EQ(Rows("SELECT min(name), max(name) FROM w WHERE name >= 'е'"), "еда|Яма");
  }
};

TEST_F(CyrillicOrderTest, YoSortsBetweenYeAndZhe) {
  CheckOrder();
}

// The collation as it was: by the small form's code, ё (0xB8) before а (0xE0).
int CompareByCode(void*, int an, const void* a, int bn, const void* b) {
  std::string x = AnsiLowerCase(std::string_view(static_cast<const char*>(a), an));
  std::string y = AnsiLowerCase(std::string_view(static_cast<const char*>(b), bn));
  return x.compare(y);
}

TEST_F(CyrillicOrderTest, IndexesOfAFileMadeUnderTheOldOrderAreRebuilt) {
  s_.reset();
  // Another program builds the indexes as the engine did before: the old order, and SQLite's
  // own upper, which knows Latin letters only; the file says nothing of its edition.
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(Db().c_str(), &raw), SQLITE_OK);
  sqlite3_create_collation(raw, "QXNOCASE", SQLITE_UTF8, nullptr, CompareByCode);
  EXPECT_EQ(sqlite3_exec(raw, "REINDEX; PRAGMA user_version = 0", nullptr, nullptr, nullptr),
            SQLITE_OK)
      << sqlite3_errmsg(raw);
  sqlite3_close(raw);

  s_ = std::make_unique<Session>(lib_, ConnectString(Db()));
  ASSERT_EQ(s_->Code(), 0) << s_->Message();
  CheckOrder();
  EXPECT_EQ(s_->Rows("SELECT count(*) FROM w"), "10");
}

}  // namespace
}  // namespace qx::engine::test
