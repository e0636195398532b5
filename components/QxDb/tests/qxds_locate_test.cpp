// Locating records against the engine. The server search of a keyed table: one and two key
// fields, both directions from the current row, a caller's filter, partial and anywhere keys whose
// "%" and "_" match literally, keys longer than a LIKE value may be, the database's case rule,
// missing key values, a search that finds nothing. The client search of queries, forward-only
// cursors, tables with pending cached changes and filtered tables: keys beyond the first window,
// NULL fields and empty keys, a cancel from OnWait. Both begin at the record the application
// sees, with an open edit posted first.
#include <string>

#include "components/QxConsts.h"
#include "components/QxDb/QxDbInternal.h"
#include "components/QxDb/tests/DsTestSupport.h"
#include "components/tests/qxcatch.h"

namespace qx {
namespace {

using A = TQxDsTestAccess;

class LocateTest : public QxDbTest {
 protected:
  // Table t: ids 1 .. Rows, name "row <id>", grp id mod 10, tag NULL; then the statements of
  // Extra.
  void MakeTable(int rows, std::initializer_list<std::string> extra = {}) {
    Exec(
        "CREATE TABLE t (id INTEGER NOT NULL PRIMARY KEY, name VARCHAR(200), grp INTEGER, "
        "tag VARCHAR(20))");
    if (rows > 0)
      Exec(
          "INSERT INTO t (id, name, grp) WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
          "FROM c WHERE i < " +
          std::to_string(rows) + ") SELECT i, 'row ' || i, i % 10 FROM c");
    for (const std::string& sql : extra) Exec(sql);
  }

  // The keyed table (server search) or a query over it (client search), open, the window
  // InitBufSize slots wide.
  std::unique_ptr<TQxDs> Open(bool keyed, int32_t initBufSize = 20,
                              TQxCursorType cursor = cDynScroll) {
    auto ds = std::make_unique<TQxDs>(nullptr);
    ds->SetQxDb(db.get());
    if (keyed) {
      ds->SetDsType(dsTable);
      ds->SetTblNames("t");
      ds->SetTblFields("id, name, grp, tag");
      ds->SetTblKeys("id");
    } else {
      ds->SetQuerySQL("SELECT id, name, grp, tag FROM t ORDER BY id");
    }
    ds->SetCursorType(cursor);
    ds->SetInitBufSize(initBufSize);
    ds->Open();
    return ds;
  }

  static int32_t Id(TQxDs& ds) { return ds.FieldByName("id")->AsInteger(); }
  static TQxLocateOptions Opts(TQxLocateOptions o) { return o; }
};

// ---- Server search ---------------------------------------------------------------------------

TEST_F(LocateTest, ServerFindsByOneAndTwoKeysAndMakesTheRowRecordZero) {
  MakeTable(300);
  auto ds = Open(true);
  ASSERT_TRUE(ds->IsExLocateAllowed());

  EXPECT_TRUE(ds->Locate("name", Variant("row 257"), {}));
  EXPECT_EQ(Id(*ds), 257);
  EXPECT_EQ(ds->RecNo(), 0);
  // The window re-opened at the row: the rows after it follow in order.
  ds->Next();
  EXPECT_EQ(Id(*ds), 258);
  EXPECT_EQ(ds->RecNo(), 1);

  // Names with blanks around them, each taking its element; a name of no column is skipped
  // but uses up its element.
  EXPECT_TRUE(ds->Locate(" grp ; nothing;name ", VarArrayOf({3, 9, "row 43"}), {}));
  EXPECT_EQ(Id(*ds), 43);
  // One value for both keys.
  Exec("UPDATE t SET name = '7' WHERE id = 17");
  EXPECT_TRUE(ds->Locate("grp;name", Variant(7), {}));
  EXPECT_EQ(Id(*ds), 17);
  // Two separators in a row end the list: only grp counts.
  EXPECT_TRUE(ds->Locate("grp;;name", VarArrayOf({5, "row 99"}), {}));
  EXPECT_EQ(Id(*ds), 5);
}

TEST_F(LocateTest, ServerSearchesForwardAndBackwardFromTheCurrentRow) {
  MakeTable(100, {"UPDATE t SET tag = 'dup' WHERE id IN (10, 40, 70)"});
  auto ds = Open(true);
  ASSERT_TRUE(ds->Locate("id", Variant(40), {}));

  EXPECT_TRUE(ds->Locate(Opts(xloForward | xloEmptyIsNull), "tag", Variant("dup"), nullptr));
  EXPECT_EQ(Id(*ds), 70);
  EXPECT_TRUE(ds->Locate(Opts(xloBackward), "tag", Variant("dup"), nullptr));
  EXPECT_EQ(Id(*ds), 40);
  // Backward wins over forward; the current row itself is not tested.
  EXPECT_TRUE(ds->Locate(Opts(xloBackward | xloForward), "tag", Variant("dup"), nullptr));
  EXPECT_EQ(Id(*ds), 10);
  EXPECT_FALSE(ds->Locate(Opts(xloBackward), "tag", Variant("dup"), nullptr));
  EXPECT_EQ(Id(*ds), 10);
  // Without a direction the search starts at the first row.
  ASSERT_TRUE(ds->Locate("id", Variant(90), {}));
  EXPECT_TRUE(ds->Locate("tag", Variant("dup"), {}));
  EXPECT_EQ(Id(*ds), 10);
}

TEST_F(LocateTest, ServerTakesTheCallersFilterAndLeavesItAsGiven) {
  MakeTable(100, {"UPDATE t SET tag = 'dup' WHERE id IN (10, 40, 70)"});
  auto ds = Open(true);
  TQxFlt flt;
  TQxFltItem* own = flt.AddItem(nullptr, fkGreater, "id", Variant(50));
  EXPECT_TRUE(ds->Locate(Opts(xloEmptyIsNull), "tag", Variant("dup"), &flt));
  EXPECT_EQ(Id(*ds), 70);
  EXPECT_EQ(flt.FFirst, own);
  EXPECT_EQ(own->Next, nullptr);
  EXPECT_EQ(own->Prev, nullptr);
}

TEST_F(LocateTest, ServerNothingFoundLeavesTheWindowAsItWas) {
  MakeTable(100);
  auto ds = Open(true);
  ASSERT_TRUE(ds->Locate("id", Variant(30), {}));
  ds->MoveBy(5);
  const int32_t base = A::GlBase(*ds);
  const int32_t top = A::GlTop(*ds);
  EXPECT_FALSE(ds->Locate("name", Variant("no such row"), {}));
  EXPECT_EQ(Id(*ds), 35);
  EXPECT_EQ(A::GlBase(*ds), base);
  EXPECT_EQ(A::GlTop(*ds), top);
  EXPECT_EQ(ds->RecNo(), 5);
}

// Partial and anywhere keys match their own characters: "%" and "_" are no wildcards, and a key
// too long for a LIKE value still matches as a prefix. Each row that a wildcard would match lies
// before the right one.
TEST_F(LocateTest, PartialAndAnywhereKeysMatchLiterallyOnBothSides) {
  const std::string longKey(150, 'k');
  MakeTable(0, {"INSERT INTO t (id, name) VALUES (1, 'abXcd'), (2, 'ab%cd'), (3, 'axb'), "
                "(4, 'a_b'), (5, 'a' || char(92) || 'b'), (6, 'a' || char(92, 92) || 'b'), "
                "(7, '" +
                longKey + "'), (8, '" + longKey + "tail')"});
  struct Case {
    TQxLocateOptions opts;
    std::string key;
    int32_t id;  // 0: not found
  };
  const Case cases[] = {
      {xloPartial, "ab%", 2}, {xloPartial, "ab", 1},          {xloAnyWhere, "%c", 2},
      {xloAnyWhere, "_b", 4}, {xloAnyWhere, "\\b", 5},        {xloPartial, "a\\\\", 6},
      {xloPartial, "x%", 0},  {xloPartial, longKey + "t", 8}, {0, longKey, 7},
      {xloAnyWhere, "Xc", 1}, {xloPartial, longKey + "x", 0},
  };
  for (bool keyed : {true, false}) {
    auto ds = Open(keyed);
    for (const Case& c : cases) {
      SCOPED_TRACE((keyed ? "server " : "client ") + c.key.substr(0, 20));
      const TQxLocateOptions opts = c.opts | xloEmptyIsNull;
      EXPECT_EQ(ds->Locate(opts, "name", Variant(c.key), nullptr), c.id != 0);
      if (c.id != 0) {
        EXPECT_EQ(Id(*ds), c.id);
      }
    }
  }
}

TEST_F(LocateTest, CaseFollowsTheDatabaseOnBothSides) {
  MakeTable(20);
  for (bool keyed : {true, false}) {
    auto ds = Open(keyed);
    SCOPED_TRACE(keyed ? "server" : "client");
    // The case-insensitive option changes nothing: the database compares without case.
    EXPECT_TRUE(ds->Locate("name", Variant("ROW 12"), {}));
    EXPECT_EQ(Id(*ds), 12);
    EXPECT_TRUE(ds->Locate("name", Variant("Row 1"), {loPartialKey, loCaseInsensitive}));
    EXPECT_EQ(Id(*ds), 1);
  }

  // A case-sensitive database.
  db.reset();
  file = folder + "/cs.db";
  engine::DatabaseSettings settings;
  settings.case_sensitive = true;
  engine::CreateDatabase(file, kUser, kPassword, settings);
  db = std::make_unique<TQxDb>(nullptr);
  Configure(*db, qx100);
  db->SetActive(true);
  MakeTable(20);
  for (bool keyed : {true, false}) {
    auto ds = Open(keyed);
    SCOPED_TRACE(keyed ? "case-sensitive server" : "case-sensitive client");
    EXPECT_FALSE(ds->Locate("name", Variant("ROW 12"), {loCaseInsensitive}));
    EXPECT_FALSE(ds->Locate("name", Variant("Row 1"), {loPartialKey}));
    EXPECT_TRUE(ds->Locate("name", Variant("row 12"), {}));
    EXPECT_EQ(Id(*ds), 12);
  }
}

// A key value array shorter than the key list searches the rest for NULL, with or without the
// string options; an empty key also matches NULL.
TEST_F(LocateTest, MissingAndEmptyKeysFindNullOnBothSides) {
  MakeTable(10, {"UPDATE t SET tag = 'x' WHERE id <> 6", "UPDATE t SET grp = 4 WHERE id = 6"});
  for (bool keyed : {true, false}) {
    auto ds = Open(keyed);
    SCOPED_TRACE(keyed ? "server" : "client");
    EXPECT_TRUE(ds->Locate("grp;tag", VarArrayOf({4}), {}));
    EXPECT_EQ(Id(*ds), 6);
    ds->First();
    EXPECT_TRUE(ds->Locate("grp;tag", VarArrayOf({4}), {loPartialKey}));
    EXPECT_EQ(Id(*ds), 6);
    ds->First();
    EXPECT_TRUE(ds->Locate("tag", Variant(""), {}));
    EXPECT_EQ(Id(*ds), 6);
    // Partial: NULL or any value.
    EXPECT_TRUE(ds->Locate("tag", Variant(""), {loPartialKey}));
    EXPECT_EQ(Id(*ds), 1);
    // Without xloEmptyIsNull an empty key is an empty text.
    EXPECT_FALSE(ds->Locate(Opts(0), "tag", Variant(""), nullptr));
  }
}

// ---- Client search ---------------------------------------------------------------------------

TEST_F(LocateTest, ClientWalksChunksOfQueriesAndForwardOnlyCursors) {
  MakeTable(250);
  for (TQxCursorType cursor : {cDynScroll, cNoScroll}) {
    auto ds = Open(false, 10, cursor);
    SCOPED_TRACE(cursor == cNoScroll ? "forward-only" : "scroll");
    EXPECT_FALSE(ds->IsExLocateAllowed());
    EXPECT_TRUE(ds->Locate("name", Variant("row 207"), {}));
    EXPECT_EQ(Id(*ds), 207);
    ds->Next();
    EXPECT_EQ(Id(*ds), 208);
    EXPECT_TRUE(ds->Locate(Opts(xloForward | xloEmptyIsNull), "grp", Variant(3), nullptr));
    EXPECT_EQ(Id(*ds), 213);
    if (cursor != cNoScroll) {
      EXPECT_TRUE(ds->Locate(Opts(xloBackward | xloEmptyIsNull), "grp", Variant(3), nullptr));
      EXPECT_EQ(Id(*ds), 203);
    }
    EXPECT_TRUE(ds->Locate("id", Variant(2), {}));
    EXPECT_EQ(Id(*ds), 2);
    // Nothing found: the walk ran to the end of the data.
    EXPECT_FALSE(ds->Locate("name", Variant("no such row"), {}));
    EXPECT_TRUE(ds->Eof() || Id(*ds) == 250);
  }
}

TEST_F(LocateTest, PendingCachedChangesSearchTheClientAndRefuseAFilter) {
  MakeTable(50);
  auto ds = Open(true, 10);
  ds->SetCached(true);
  ASSERT_TRUE(ds->Locate("id", Variant(30), {}));
  ds->Edit();
  ds->FieldByName("name")->SetAsString("edited");
  ds->Post();
  ASSERT_FALSE(ds->IsExLocateAllowed());

  ds->First();
  // Only the cache copy holds the new value.
  EXPECT_TRUE(ds->Locate("name", Variant("edited"), {}));
  EXPECT_EQ(Id(*ds), 30);
  EXPECT_FALSE(ds->Locate("name", Variant("row 30"), {}));

  TQxFlt flt;
  QxException e = CatchQx([&] { ds->Locate(Opts(xloEmptyIsNull), "id", Variant(5), &flt); });
  EXPECT_EQ(e.ErrType, 1);
  EXPECT_EQ(e.what(), Format(QxLoadStr(SQxInvalidCall), {"TQxDs.ExLocate"}));
  EXPECT_EQ(flt.FFirst, nullptr);
}

TEST_F(LocateTest, AnOnFilterRecordFilterSearchesTheClient) {
  MakeTable(50);
  auto ds = Open(true, 10);
  ds->OnFilterRecord = [](TDataSet* d, bool& accept) {
    accept = d->FieldByName("id")->AsInteger() % 2 == 0;
  };
  ds->SetFiltered(true);
  EXPECT_FALSE(ds->IsExLocateAllowed());
  EXPECT_TRUE(ds->Locate("grp", Variant(4), {}));
  EXPECT_EQ(Id(*ds), 4);
  ds->SetFiltered(false);
  EXPECT_TRUE(ds->IsExLocateAllowed());
}

// A cancel from OnWait stops the walk on the record it had just tested, which does not match:
// nothing was found.
TEST_F(LocateTest, ACancelFromOnWaitEndsTheWalkAsNotFound) {
  MakeTable(100);
  auto ds = Open(false, 10);
  int waits = 0;
  db->OnWait = [&](TQxDb*, TQxOnWaitAction& action) {
    if (action == waCanCancel && ++waits == 25) action = waCancel;
  };
  EXPECT_FALSE(ds->Locate("id", Variant(60), {}));
  EXPECT_EQ(waits, 25);
  EXPECT_EQ(Id(*ds), 25);
  db->OnWait = nullptr;
  EXPECT_TRUE(ds->Locate("id", Variant(60), {}));
}

// Both searches begin as the platform's datasets do: an open edit is posted, and a search with a
// direction starts at the record the application sees, though the platform has read ahead.
TEST_F(LocateTest, BothSearchesPostAnEditAndStartAtTheActiveRecord) {
  MakeTable(60, {"UPDATE t SET tag = 'dup' WHERE id IN (3, 8, 15)"});
  for (bool keyed : {true, false}) {
    SCOPED_TRACE(keyed ? "server" : "client");
    // A filter that accepts every record keeps the table editable and searches the client.
    auto ds = Open(true, 30);
    if (!keyed) {
      ds->OnFilterRecord = [](TDataSet*, bool& accept) { accept = true; };
      ds->SetFiltered(true);
    }
    ASSERT_EQ(ds->IsExLocateAllowed(), keyed);
    TDataSource source(nullptr);
    source.SetDataSet(ds.get());
    TDataLink grid;
    grid.SetDataSource(&source);
    grid.SetBufferCount(10);
    ds->First();
    ASSERT_EQ(Id(*ds), 1);
    EXPECT_TRUE(ds->Locate(Opts(xloForward | xloEmptyIsNull), "tag", Variant("dup"), nullptr));
    EXPECT_EQ(Id(*ds), 3);

    ds->Edit();
    ds->FieldByName("name")->SetAsString(keyed ? "posted by the server search" : "posted");
    EXPECT_TRUE(ds->Locate("id", Variant(40), {}));
    EXPECT_EQ(ds->State(), dsBrowse);
    EXPECT_EQ(Id(*ds), 40);
    EXPECT_EQ(Scalar("SELECT name FROM t WHERE id = 3").AsString(),
              keyed ? "posted by the server search" : "posted");
    grid.SetDataSource(nullptr);
  }
}

TEST_F(LocateTest, AClosedDatasetFindsNothing) {
  MakeTable(5);
  auto ds = Open(true);
  ds->Close();
  EXPECT_FALSE(ds->Locate("id", Variant(1), {}));
  EXPECT_FALSE(ds->Locate(Opts(0), "id", Variant(1), nullptr));
}

}  // namespace
}  // namespace qx
