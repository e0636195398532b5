// A cursor part way through its rows when its connection writes: it goes on after the rows it has
// read, and what it reads is what a fresh query gives. A keyed cursor goes on after the row it
// read last, found by its row id, or when that row is gone after the place it stood in, whichever
// way it finds it; the others count the rows they had read. Read back, a sensitive
// cursor gives each row as it is now (or tells it is gone), an insensitive one as it read it.
// Every kind of cursor, over queries that read in the order of the row ids or of a unique column,
// rising or falling, and one sorted by another column, with a row updated, deleted and inserted at
// the top, in the middle and at the end of the result and at the cursor's own row, the change
// committed or not; and the cursor's own row deleted together with a row before it deleted or
// inserted (the row it read before its own included).
#include <vector>

#include "engine/tests/EngineTestSupport.h"

namespace qx::engine::test {
namespace {

struct Kind {
  const char* name;
  uint32_t options;
  bool keyed;      // finds its place by the row id of its last row
  bool sensitive;  // reads rows again when it comes back to them
  bool scrolls;
};

const Kind kKinds[] = {
    {"sensitive", 0, true, true, true},
    {"insensitive", 0x400, true, false, true},
    {"read-only insensitive", 0x402, false, false, true},
    {"forward-only", 0x4000, false, false, false},
};

struct Query {
  const char* name;
  const char* sql;
  // The same rows with the row id as a column of its own after the query's, in the same order.
  const char* model;
};

const Query kQueries[] = {
    {"the table", "SELECT id, name FROM t", "SELECT id, name, id FROM t ORDER BY id"},
    {"a range of the key", "SELECT name, id FROM t WHERE id > 10 ORDER BY id",
     "SELECT name, id, id FROM t WHERE id > 10 ORDER BY id"},
    {"without the key", "SELECT name FROM t", "SELECT name, id FROM t ORDER BY id"},
    {"sorted by name", "SELECT id, name FROM t ORDER BY name DESC",
     "SELECT id, name, id FROM t ORDER BY name DESC"},
    {"the key falling", "SELECT id, name FROM t ORDER BY id DESC",
     "SELECT id, name, id FROM t ORDER BY id DESC"},
    {"by a unique column", "SELECT code, name FROM t ORDER BY code",
     "SELECT code, name, id FROM t ORDER BY code"},
    {"by a unique column not read", "SELECT name FROM t ORDER BY code",
     "SELECT name, id FROM t ORDER BY code"},
    {"a range of a unique column", "SELECT id, code FROM t WHERE code > 'c015'",
     "SELECT id, code, id FROM t WHERE code > 'c015' ORDER BY code"},
    {"a unique column falling", "SELECT code, name FROM t ORDER BY code DESC",
     "SELECT code, name, id FROM t ORDER BY code DESC"},
};

enum class Place { Top, Middle, End, Current };
const char* const kPlaceNames[] = {"top", "middle", "end", "current"};
enum class Change { Update, Delete, Insert };
const char* const kChangeNames[] = {"update", "delete", "insert"};
// A change made in the same write before the cursor's own row is deleted: none, or one at the top
// of the result or at the row the cursor read before its own.
struct Besides {
  const char* name;
  Change change;
  size_t row;  // of the result before the write
};

constexpr int kRead = 4;  // the rows the cursor reads before the change

const Besides kBesides[] = {
    {"nothing else", Change::Update, 0},
    {"the top row deleted", Change::Delete, 0},
    {"a row inserted at the top", Change::Insert, 0},
    {"the row read before deleted", Change::Delete, kRead - 2},
};

struct Row {
  std::string text;  // the query's columns joined by "|"
  int64_t id = 0;
};
using Rows = std::vector<Row>;

std::string Text(const Rows& rows) {
  std::string all;
  for (const Row& r : rows) all += (all.empty() ? "" : ";") + r.text;
  return all;
}

class CursorResumeTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(
        s_->Exec(
            "CREATE TABLE t (id INTEGER PRIMARY KEY, name VARCHAR(20), code VARCHAR(10) UNIQUE)"),
        0);
  }
  // Ten rows, ids 10 to 100 (room between them for rows inserted), names "r010" to "r100", codes
  // "c010" to "c100".
  void Fill() {
    ASSERT_GE(s_->Exec("DELETE FROM t"), 0);  // 100 when there are no rows
    ASSERT_EQ(
        s_->Exec("WITH RECURSIVE n(x) AS (SELECT 10 UNION ALL SELECT x + 10 FROM n WHERE x < "
                 "100) INSERT INTO t SELECT x, printf('r%03d', x), printf('c%03d', x) FROM n"),
        0)
        << s_->Message();
    ASSERT_EQ(s_->Commit(), 0);
  }
  // The rows of the model query: all columns but the last as the text, the last as the id.
  Rows Model(const Query& q) {
    std::string all;
    EXPECT_EQ(s_->ReadRows(q.model, 0x4000, all), 0) << s_->Message();
    Rows rows;
    for (size_t at = 0; !all.empty() && at <= all.size();) {
      size_t end = all.find(';', at);
      if (end == std::string::npos) end = all.size();
      const std::string line = all.substr(at, end - at);
      const size_t bar = line.rfind('|');
      rows.push_back({line.substr(0, bar), std::stoll(line.substr(bar + 1))});
      at = end + 1;
    }
    return rows;
  }
  // The row at the cursor after a fetch: its text, "gone" when it is no more, "end" past the end.
  std::string FetchRow(SQLDA* out, uint32_t mode, int32_t offset) {
    int code = s_->Fetch("c", mode, offset, out);
    if (code == 100) return "end";
    if (code < 0) return "gone";
    std::string text;
    for (int i = 0; i < out->sqld; ++i) text += (i ? "|" : "") + VarText(out->sqlvar[i]);
    return text;
  }
  // Reads kRead rows, makes the change (with `besides` before it), and compares what the cursor
  // reads on, and back, with a fresh query.
  void Check(const Kind& kind, const Query& q, Place place, Change change, const Besides& besides,
             bool commit);
  std::string ChangeSql(Change change, const Row& target) {
    const std::string id = std::to_string(target.id);
    switch (change) {
      case Change::Update:
        return "UPDATE t SET name = name || 'x' WHERE id = " + id;
      case Change::Delete:
        return "DELETE FROM t WHERE id = " + id;
      case Change::Insert:
        return "INSERT INTO t SELECT id + 5, name || 'a', code || 'a' FROM t WHERE id = " + id;
    }
    return "";
  }
};

// The rows a cursor gives after the change, from the rows of the query before and after it. A
// keyed cursor goes on after the last row it read, or when that is gone after the place it stood
// in (no rows inserted between it and the row read before it here); the others count the rows.
Rows ExpectedAhead(const Kind& kind, const Rows& before, const Rows& after) {
  if (!kind.keyed)
    return Rows(after.begin() + std::min<long>(kRead, static_cast<long>(after.size())),
                after.end());
  for (int k = kRead - 1; k >= 0; --k)
    for (size_t i = 0; i < after.size(); ++i)
      if (after[i].id == before[static_cast<size_t>(k)].id)
        return Rows(after.begin() + static_cast<long>(i) + 1, after.end());
  return after;
}

TEST_F(CursorResumeTest, GoesOnAfterItsConnectionWritesAsAFreshQueryReads) {
  for (const Kind& kind : kKinds)
    for (const Query& q : kQueries)
      for (Place place : {Place::Top, Place::Middle, Place::End, Place::Current})
        for (Change change : {Change::Update, Change::Delete, Change::Insert})
          for (const Besides& besides : kBesides)
            for (bool commit : {false, true}) {
              if (&besides != kBesides && (place != Place::Current || change != Change::Delete))
                continue;
              Check(kind, q, place, change, besides, commit);
              if (HasFatalFailure()) return;
            }
}

void CursorResumeTest::Check(const Kind& kind, const Query& q, Place place, Change change,
                             const Besides& besides, bool commit) {
  SCOPED_TRACE(std::string(kind.name) + ", " + q.name + ", " +
               kChangeNames[static_cast<int>(change)] + " at the " +
               kPlaceNames[static_cast<int>(place)] + ", " + besides.name +
               (commit ? ", committed" : ""));
  Fill();
  if (HasFatalFailure()) return;
  const Rows before = Model(q);
  ASSERT_GT(before.size(), 8u);
  SQLDA* out = s_->OpenQuery("c", q.sql, kind.options);
  ASSERT_NE(out, nullptr) << s_->Message();
  for (int i = 0; i < out->sqld; ++i) {
    out->sqlvar[i].sqltype = SQLT_STRING | 1;
    out->sqlvar[i].sqllen = 40;
  }
  s_->Fill(out);
  Rows read;
  for (int i = 0; i < kRead; ++i) {
    ASSERT_EQ(FetchRow(out, SQL_FETCH_RELATIVE, 1), before[static_cast<size_t>(i)].text);
    read.push_back(before[static_cast<size_t>(i)]);
  }
  const size_t target = place == Place::Top      ? 0
                        : place == Place::Middle ? before.size() / 2 + 1
                        : place == Place::End    ? before.size() - 1
                                                 : kRead - 1;
  if (&besides != kBesides) {
    ASSERT_EQ(s_->Exec(ChangeSql(besides.change, before[besides.row])), 0) << s_->Message();
  }
  ASSERT_EQ(s_->Exec(ChangeSql(change, before[target])), 0) << s_->Message();
  if (commit) {
    ASSERT_EQ(s_->Commit(), 0);
  }
  const Rows after = Model(q);
  const Rows ahead = ExpectedAhead(kind, before, after);
  Rows got;
  for (std::string row; (row = FetchRow(out, SQL_FETCH_RELATIVE, 1)) != "end";) {
    ASSERT_NE(row, "gone") << s_->Message();
    got.push_back({row, 0});
    ASSERT_LE(got.size(), ahead.size() + 1);
  }
  EXPECT_EQ(Text(got), Text(ahead));
  read.insert(read.end(), ahead.begin(), ahead.end());
  if (kind.scrolls) {
    // Back from the last row: as each row is now, or as the cursor read it.
    std::string back, expected;
    for (size_t k = read.size(); k > 0; --k) {
      back += FetchRow(out, SQL_FETCH_ABSOLUTE, static_cast<int32_t>(k)) + ";";
      std::string now = "gone";
      for (const Row& r : after)
        if (r.id == read[k - 1].id) now = r.text;
      expected += (kind.sensitive ? now : read[k - 1].text) + ";";
    }
    EXPECT_EQ(back, expected);
  }
  s_->Close("c");
  s_->FreeFilled(out);
  ASSERT_EQ(s_->Commit(), 0);
}

}  // namespace
}  // namespace qx::engine::test
