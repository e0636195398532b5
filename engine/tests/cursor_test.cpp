// Cursors: scrolling in both directions and past either end, forward-only cursors, lazy reading,
// row counts after an open, single-row selects.
#include "engine/tests/EngineTestSupport.h"

namespace qx::engine::test {
namespace {

// Moves named cursors over a table of ten rows, ids 1 to 10 named 'row 1' to 'row 10', and checks
// the rows, SQLCODEs and row counts that come back. OpenIds opens cursor "c" and leaves in out_
// the descriptor that fetches fill; At then moves the cursor and turns either outcome into text,
// so rows and codes can be compared alike. The cursor keeps its position between fetches, so the
// order of the calls within a test matters. The fixture owns out_ and frees it at tear-down, so a
// test that frees it sooner must null it.
class CursorTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    // A fatal failure in the base set-up returns only from that function, so it has to be checked
    // here before s_ is used.
    if (HasFatalFailure()) return;
    ASSERT_EQ(s_->Exec("CREATE TABLE t (id INTEGER PRIMARY KEY, name VARCHAR(20))"), 0);
    ASSERT_EQ(s_->Exec("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < "
                       "10) INSERT INTO t SELECT x, 'row ' || x FROM n"),
              0)
        << s_->Message();
    ASSERT_EQ(s_->Commit(), 0);
  }
  // Fetches and returns the id column, or the SQLCODE as text when no row came.
  std::string At(uint32_t mode, int32_t offset) {
    // Only the first column is read, and out_ must already be filled. A negative SQLCODE comes
    // back the same way, such as "code -180".
    int code = s_->Fetch("c", mode, offset, out_);
    return code == 0 ? VarText(out_->sqlvar[0]) : "code " + std::to_string(code);
  }
  void OpenIds(uint32_t options) {
    out_ = s_->OpenQuery("c", "SELECT id FROM t ORDER BY id", options);
    ASSERT_NE(out_, nullptr) << s_->Message();
  }
  void TearDown() override {
    // FreeFilled goes through the session, so it has to run before the base class tears down.
    if (out_) s_->FreeFilled(out_);
    SessionTest::TearDown();
  }
  SQLDA* out_ = nullptr;
};

TEST_F(CursorTest, ScrollsBothWaysAndStopsAtEitherEnd) {
  OpenIds(0);
  // The steps are one walk, each starting where the last one stopped. Negative absolute offsets
  // count from the end: -1 is row 10 and -3 is row 8. A move past an end stops just outside it, at
  // 11 or 0, so after absolute 11 a relative -2 gives row 9, and after absolute 0 a relative 1
  // gives row 1.
  struct Step {
    uint32_t mode;
    int32_t offset;
    const char* expect;
  } steps[] = {
      {SQL_FETCH_RELATIVE, 1, "1"},        {SQL_FETCH_RELATIVE, 1, "2"},
      {SQL_FETCH_ABSOLUTE, 5, "5"},        {SQL_FETCH_RELATIVE, -2, "3"},
      {SQL_FETCH_ABSOLUTE, -1, "10"},      {SQL_FETCH_ABSOLUTE, -3, "8"},
      {SQL_FETCH_RELATIVE, 2, "10"},       {SQL_FETCH_RELATIVE, 1, "code 100"},
      {SQL_FETCH_RELATIVE, -1, "10"},      {SQL_FETCH_ABSOLUTE, 0, "code 100"},
      {SQL_FETCH_RELATIVE, 1, "1"},        {SQL_FETCH_RELATIVE, -1, "code 100"},
      {SQL_FETCH_RELATIVE, 1, "1"},        {SQL_FETCH_ABSOLUTE, 11, "code 100"},
      {SQL_FETCH_RELATIVE, -2, "9"},       {SQL_FETCH_ABSOLUTE, -11, "code 100"},
      {SQL_FETCH_RELATIVE, 0, "code 100"},
  };
  for (const Step& step : steps)
    EXPECT_EQ(At(step.mode, step.offset), step.expect)
        << "mode " << step.mode << " offset " << step.offset;
}

TEST_F(CursorTest, FailedMoveReportsWhereTheCursorStands) {
  OpenIds(0);
  ASSERT_EQ(At(SQL_FETCH_ABSOLUTE, 8), "8");
  // Asked for row 13, the cursor stands after the last row (11): two rows short.
  EXPECT_EQ(At(SQL_FETCH_RELATIVE, 5), "code 100");
  EXPECT_EQ(s_->Count(), -2);
  EXPECT_EQ(At(SQL_FETCH_RELATIVE, -1), "10");
  EXPECT_EQ(At(SQL_FETCH_RELATIVE, -12), "code 100");
  // From row 10, -12 asks for row -2 and the cursor stops before the first row, at 0. The count is
  // the place reached less the row asked for, 0 - (-2) = 2, so its sign tells which end was
  // passed.
  EXPECT_EQ(s_->Count(), 2);
}

TEST_F(CursorTest, PositioningFetchWithoutDescriptorMovesOnly) {
  OpenIds(0);
  // With no descriptor the fetch returns no values but still moves to row 4, so the next relative
  // fetch gives 5.
  EXPECT_EQ(s_->Fetch("c", SQL_FETCH_ABSOLUTE, 4, nullptr), 0);
  EXPECT_EQ(At(SQL_FETCH_RELATIVE, 1), "5");
}

TEST_F(CursorTest, ForwardOnlyCursorRefusesToMoveBack) {
  // Either 0x4 or 0x4000 makes the cursor forward-only, with or without 0x2.
  for (uint32_t options : {0x4u, 0x6u, 0x4000u, 0x4002u}) {
    SCOPED_TRACE(options);
    OpenIds(options);
    EXPECT_EQ(At(SQL_FETCH_RELATIVE, 1), "1");
    EXPECT_EQ(At(SQL_FETCH_RELATIVE, 2), "3");
    EXPECT_EQ(At(SQL_FETCH_ABSOLUTE, 5), "5");
    EXPECT_LT(s_->Fetch("c", SQL_FETCH_RELATIVE, -1, out_), 0);
    EXPECT_NE(s_->Message().find("forward"), std::string::npos) << s_->Message();
    // Counting from the end is refused too, although the last row still lies ahead.
    EXPECT_LT(s_->Fetch("c", SQL_FETCH_ABSOLUTE, -1, out_), 0);
    // Both refused moves left the cursor on row 5, so five further is row 10.
    EXPECT_EQ(At(SQL_FETCH_RELATIVE, 5), "10");
    EXPECT_EQ(At(SQL_FETCH_RELATIVE, 1), "code 100");
    // The name must be closed before the next pass opens it again, or that open would give -172.
    EXPECT_EQ(s_->Close("c"), 0);
    s_->FreeFilled(out_);
    out_ = nullptr;
  }
}

// The smallest 64-bit integer has no positive counterpart, so abs() raises an overflow, but only
// once row 8 is evaluated.
TEST_F(CursorTest, ReadsRowsOnlyAsFarAsAsked) {
  // Row 8 of this query fails when it is computed; a cursor that read ahead would fail early.
  out_ = s_->OpenQuery("c",
                       "SELECT CASE WHEN id = 8 THEN abs(-9223372036854775807 - 1) ELSE id END "
                       "FROM t ORDER BY id");
  ASSERT_NE(out_, nullptr) << s_->Message();
  EXPECT_EQ(At(SQL_FETCH_ABSOLUTE, 7), "7");
  // Going back over rows already read, and forward again to 6, must not touch row 8; the relative
  // 2 after that lands on it and fails.
  EXPECT_EQ(At(SQL_FETCH_RELATIVE, -6), "1");
  EXPECT_EQ(At(SQL_FETCH_ABSOLUTE, 6), "6");
  EXPECT_LT(s_->Fetch("c", SQL_FETCH_RELATIVE, 2, out_), 0);
  EXPECT_NE(s_->Message().find("overflow"), std::string::npos) << s_->Message();
}

TEST_F(CursorTest, RowCountAfterOpenIsExactOnlyWithRowCounts) {
  OpenIds(0);
  // Without the option the count is no exact number of rows, so all that is checked is that it
  // isn't positive.
  EXPECT_LE(s_->Count(), 0);
  EXPECT_EQ(s_->Close("c"), 0);
  ASSERT_EQ(s_->Exec("SET OPTION ROW_COUNTS = 'ON'"), 0);
  // The count is made at open, so the cursor is opened again after the option is set.
  EXPECT_EQ(s_->Open("c"), 0);
  EXPECT_EQ(s_->Count(), 10);
  EXPECT_EQ(s_->Close("c"), 0);
  int16_t number = s_->Prepare("SELECT id FROM t WHERE id > ?");
  ASSERT_EQ(s_->Declare("d", number, 0), 0);
  Vars in(1);
  // Ids above 7 are 8, 9 and 10, so a query with a host variable is counted exactly as well.
  in.SetInt(0, 7);
  EXPECT_EQ(s_->Open("d", in.Da()), 0);
  EXPECT_EQ(s_->Count(), 3);
}

TEST_F(CursorTest, ACursorReadsOnWithTheValuesItWasOpenedWith) {
  // Names compare as text, so 'row 10' sorts before 'row 8' and only rows 8 and 9 match. Had the
  // cursor picked up the later "row 1", all ten rows would match and the first fetch would give 1.
  int16_t number = s_->Prepare("SELECT id FROM t WHERE name >= ? ORDER BY id");
  ASSERT_EQ(s_->Declare("c", number, 0x4000), 0);  // its query runs as the rows are fetched
  {
    Vars in(1);
    in.SetString(0, "row 8");
    ASSERT_EQ(s_->Open("c", in.Da()), 0) << s_->Message();
    in.SetString(0, "row 1");  // the caller's area changes, and goes
  }
  out_ = s_->Fill(s_->DescribeCursor("c", SQL_DESCRIBE_OUTPUT));
  EXPECT_EQ(At(SQL_FETCH_RELATIVE, 1), "8");
  EXPECT_EQ(At(SQL_FETCH_RELATIVE, 1), "9");
  EXPECT_EQ(At(SQL_FETCH_RELATIVE, 1), "code 100");
}

TEST_F(CursorTest, CursorErrors) {
  OpenIds(0);
  EXPECT_EQ(s_->Open("c"), -172);  // already open
  EXPECT_EQ(s_->Fetch("nosuch", SQL_FETCH_RELATIVE, 1, out_), -170);
  EXPECT_EQ(s_->Close("c"), 0);
  // Closing keeps the declaration: the name is still known, so the code is -180 for a cursor that
  // isn't open, not the -170 of an unknown one.
  EXPECT_EQ(s_->Fetch("c", SQL_FETCH_RELATIVE, 1, out_), -180);
  EXPECT_EQ(s_->Close("c"), -180);
  EXPECT_EQ(s_->Open("c"), 0);  // a closed cursor opens again from the start
  EXPECT_EQ(At(SQL_FETCH_RELATIVE, 1), "1");
  int16_t change = s_->Prepare("DELETE FROM t");
  EXPECT_EQ(s_->Declare("x", change, 0), 0);
  // A DELETE can be declared as a cursor; the error comes only at open.
  EXPECT_LT(s_->Open("x"), 0);
}

TEST_F(CursorTest, SingleRowSelect) {
  Vars out(1);
  out.Set(0, SQLT_INT | 1, 4, 4);
  auto select = [&](const char* sql) {
    int16_t number = s_->Prepare(sql);
    QX_DBPP(lib_, dbpp_select, s_->Ca(), static_cast<const char*>(nullptr), "qxlink", &number,
            static_cast<SQLDA*>(nullptr), out.Da());
    return s_->Code();
  };
  EXPECT_EQ(select("SELECT id FROM t WHERE id = 4"), 0);
  EXPECT_EQ(VarText(out.Var(0)), "4");
  EXPECT_EQ(select("SELECT id FROM t WHERE id = 42"), 100);
  // More than one matching row is an error, not a pick of the first.
  EXPECT_EQ(select("SELECT id FROM t"), -185);
}

}  // namespace
}  // namespace qx::engine::test

namespace qx::engine::test {
namespace {

// The identity query as the bridge runs it: prepared with an output area, opened on the
// statement number without a declare, fetched into a NUL-terminated variable.
TEST_F(CursorTest, IdentityQueryThroughACursorOnAStatementNumber) {
  // The checks inside are EXPECTs because an ASSERT returns without a value, which a lambda
  // returning a string can't do.
  auto identity = [&]() -> std::string {
    SQLDA* da = lib_.Fn<alloc_sqlda_fn>("alloc_sqlda")(1);
    int16_t number = 0;
    QX_DBPP(lib_, dbpp_prepare_describe, s_->Ca(), static_cast<const char*>(nullptr), "qxlink",
            &number, "select cast( @@identity as char( 33 ) )", static_cast<const char*>(nullptr),
            da, 259u, 0u);
    EXPECT_EQ(s_->Code(), 0) << s_->Message();
    // The low bit of the type only tells whether the value may be null, so it is masked off.
    EXPECT_EQ(da->sqlvar[0].sqltype & ~1, SQLT_FIXCHAR);
    EXPECT_EQ(da->sqlvar[0].sqllen, 33);
    // The type has to be changed before fill_sqlda, which allocates the variable's buffer from its
    // type and length.
    da->sqlvar[0].sqltype = SQLT_STRING;
    lib_.Fn<fill_sqlda_fn>("fill_sqlda")(da);
    QX_DBPP(lib_, dbpp_open, s_->Ca(), "curs_identity", static_cast<const char*>(nullptr), "qxlink",
            &number, static_cast<SQLDA*>(nullptr), static_cast<int16_t>(0), static_cast<int16_t>(0),
            1u);
    EXPECT_EQ(s_->Code(), 0) << s_->Message();
    EXPECT_EQ(s_->Fetch("curs_identity", SQL_FETCH_RELATIVE, 1, da), 0) << s_->Message();
    std::string value = VarText(da->sqlvar[0]);
    EXPECT_EQ(s_->Close("curs_identity"), 0);
    s_->Drop(number);
    s_->FreeFilled(da);
    return value;
  };
  ASSERT_EQ(s_->Exec("INSERT INTO t (name) VALUES ('new')"), 0);
  // The insert gives no id, so SQLite takes the largest one plus one: 10 + 1 = 11.
  EXPECT_EQ(identity(), "11");
}

TEST_F(CursorTest, ChangesReportTheRowsTheyTouched) {
  EXPECT_EQ(s_->Exec("UPDATE t SET name = 'x' WHERE id > 7"), 0);
  EXPECT_EQ(s_->Count(), 3);
  // A change that finds no row succeeds with the warning 100, not 0, and a count of 0.
  EXPECT_EQ(s_->Exec("DELETE FROM t WHERE id > 100"), 100);
  EXPECT_EQ(s_->Count(), 0);
  EXPECT_EQ(s_->Exec("CREATE TABLE u (x INTEGER)"), 0);
  EXPECT_EQ(s_->Count(), 0);
}

}  // namespace
}  // namespace qx::engine::test
