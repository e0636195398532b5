// The dataset's record window on real engine results: the slots, base and results of each chunk
// read forward and backward in every record-set type, the smallest window, an empty result,
// going to record numbers out of range, the numbering of an open from the last row, a scrollable
// cursor that cannot be brought back onto the window's edge, slots removed or added by the
// cache, and windows that move past rows inserted in the cache or written.
#include <sqlite3.h>

#include <algorithm>
#include <string>
#include <vector>

#include "components/QxDb/QxDbInternal.h"
#include "components/QxDb/tests/DsTestSupport.h"

namespace qx {
namespace {

using A = TQxDsTestAccess;

// The record-set types and the dataset settings that give each.
enum class Kind { Keyed, Scroll, ForwardOnly };

const char* KindName(Kind k) {
  switch (k) {
    case Kind::Keyed:
      return "Keyed";
    case Kind::Scroll:
      return "Scroll";
    case Kind::ForwardOnly:
      return "ForwardOnly";
  }
  return "";
}

class WindowFixture : public QxDbTest {
 protected:
  // Table t holds rows 1 .. Rows of (id, name "row <id>").
  void MakeRows(int rows) {
    Exec("CREATE TABLE t (id INTEGER NOT NULL PRIMARY KEY, name VARCHAR(40))");
    if (rows == 0) return;
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &raw), SQLITE_OK);
    const std::string sql =
        "INSERT INTO t WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < " +
        std::to_string(rows) + ") SELECT i, 'row ' || i FROM c";
    EXPECT_EQ(sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(raw);
  }

  // A dataset on t of the test's record-set type, not yet open: a table ordered by id, or for
  // the types without keys unless Table, a query.
  std::unique_ptr<TQxDs> MakeDs(Kind kind, int32_t initBufSize, bool table = false) {
    auto ds = std::make_unique<TQxDs>(nullptr);
    ds->SetQxDb(db.get());
    if (kind == Kind::Keyed || table) {
      ds->SetDsType(dsTable);
      ds->SetTblNames("t");
      ds->SetTblFields("id, name");
      if (kind == Kind::Keyed) {
        ds->SetTblKeys("id");
      } else {
        ds->SetTblOrder("id");
        ds->SetCursorType(kind == Kind::Scroll ? cDynScroll : cNoScroll);
      }
    } else {
      ds->SetQuerySQL("SELECT id, name FROM t ORDER BY id");
      ds->SetCursorType(kind == Kind::Scroll ? cDynScroll : cNoScroll);
    }
    ds->SetInitBufSize(initBufSize);
    return ds;
  }

  // The id held by a slot's record; 0 for an empty slot.
  static int32_t SlotId(TQxDs& ds, int32_t slot) {
    const uint8_t* rec = A::Slot(ds, slot);
    if (rec == nullptr) return 0;
    return LoadUnaligned<int32_t>(rec + A::FldDescs(ds)[0].Offset + 1);
  }

  // Every slot holds record number base + slot, that is row base + slot, or is empty.
  static void ExpectNumbering(TQxDs& ds) {
    for (int32_t s = 0; s < A::GlCount(ds); ++s)
      if (A::Slot(ds, s) != nullptr) {
        ASSERT_EQ(SlotId(ds, s), A::GlBase(ds) + s) << "slot " << s;
      }
  }

  // The ids a walk with Next from the first row sees.
  static std::vector<int32_t> WalkForward(TQxDs& ds) {
    std::vector<int32_t> ids;
    TField* id = ds.FieldByName("id");
    for (ds.First(); !ds.Eof(); ds.Next()) ids.push_back(id->AsInteger());
    return ids;
  }
};

// The same in every record-set type.
class WindowTest : public WindowFixture, public ::testing::WithParamInterface<Kind> {};

std::string ParamName(const ::testing::TestParamInfo<Kind>& info) {
  return KindName(info.param);
}

TEST_P(WindowTest, ChunksForwardAndBackwardGiveTheSlotsAndBasesOfTheirStep) {
  MakeRows(250);
  auto ds = MakeDs(GetParam(), 100);
  ds->Open();
  ASSERT_EQ(A::GlCount(*ds), 100);
  EXPECT_EQ(A::GlHalf(*ds), 50);
  EXPECT_EQ(A::Slot(*ds, 0), nullptr);
  EXPECT_EQ(SlotId(*ds, 1), 1);
  EXPECT_EQ(SlotId(*ds, 99), 99);
  EXPECT_EQ(A::GlBase(*ds), 0);

  if (GetParam() == Kind::ForwardOnly) {
    // The window only grows: every row keeps its slot.
    const int32_t results[] = {0, 0, 0, 252};
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(A::DoGlBuf(*ds, gbNextChunk), results[k]) << "chunk " << k;
      EXPECT_EQ(A::GlCount(*ds), 150 + 50 * k);
      EXPECT_EQ(A::GlBase(*ds), 0);
      ExpectNumbering(*ds);
    }
    EXPECT_EQ(SlotId(*ds, 250), 250);
    EXPECT_EQ(A::Slot(*ds, 251), nullptr);
    // Going back needs no fetch: the start is in the window.
    EXPECT_EQ(A::DoGlBuf(*ds, gbPriorChunk), 0);
    EXPECT_EQ(A::GlTop(*ds), 0);
    return;
  }

  const int32_t results[] = {0, 0, 0, 52};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(A::DoGlBuf(*ds, gbNextChunk), results[k]) << "chunk " << k;
    EXPECT_EQ(A::GlCount(*ds), 100);
    EXPECT_EQ(A::GlBase(*ds), 50 * (k + 1));
    ExpectNumbering(*ds);
  }
  EXPECT_EQ(SlotId(*ds, 50), 250);
  EXPECT_EQ(A::Slot(*ds, 51), nullptr);
  EXPECT_EQ(A::Slot(*ds, 99), nullptr);

  // Back to the start, a step at a time: rows 199 .. 150 into slots 49 .. 0, and so on.
  const int32_t bases[] = {150, 100, 50, 0};
  for (int k = 0; k < 4; ++k) {
    const int32_t r = A::DoGlBuf(*ds, gbPriorChunk);
    EXPECT_EQ(r, k == 3 ? 1 : 0) << "chunk " << k;
    EXPECT_EQ(A::GlBase(*ds), bases[k]);
    ExpectNumbering(*ds);
    if (k == 0 && GetParam() == Kind::Keyed) {
      EXPECT_TRUE(A::GlReversed(*ds));
    }
  }
  EXPECT_EQ(A::Slot(*ds, 0), nullptr);
  EXPECT_EQ(SlotId(*ds, 1), 1);
  EXPECT_EQ(SlotId(*ds, 99), 99);

  // Forward again: a keyed window re-queries forward from its last slot.
  EXPECT_EQ(A::DoGlBuf(*ds, gbNextChunk), 0);
  EXPECT_EQ(A::GlBase(*ds), 50);
  ExpectNumbering(*ds);
  EXPECT_EQ(SlotId(*ds, 99), 149);
  EXPECT_FALSE(A::GlReversed(*ds));
}

TEST_F(WindowFixture, KeyedPriorChunkAfterTwoShiftsRequeriesReversed) {
  MakeRows(250);
  auto ds = MakeDs(Kind::Keyed, 100);
  ds->Open();
  A::DoGlBuf(*ds, gbNextChunk);
  A::DoGlBuf(*ds, gbNextChunk);
  ASSERT_EQ(A::GlBase(*ds), 100);
  ASSERT_EQ(SlotId(*ds, 0), 100);
  EXPECT_EQ(A::DoGlBuf(*ds, gbPriorChunk), 0);
  EXPECT_EQ(A::GlBase(*ds), 50);
  EXPECT_TRUE(A::GlReversed(*ds));
  for (int32_t s = 0; s < 100; ++s) ASSERT_EQ(SlotId(*ds, s), 50 + s);
}

TEST_P(WindowTest, TwoSlotWindowFetchesOneRowPerChunk) {
  MakeRows(7);
  auto ds = MakeDs(GetParam(), 0);
  db->SetInitBufSize(0);
  ds->Open();
  EXPECT_EQ(A::GlHalf(*ds), 1);
  std::vector<int32_t> expected = {1, 2, 3, 4, 5, 6, 7};
  EXPECT_EQ(WalkForward(*ds), expected);
  if (GetParam() != Kind::ForwardOnly) {
    EXPECT_EQ(A::GlCount(*ds), 2);
  }
  std::vector<int32_t> back;
  for (ds->Last(); !ds->Bof(); ds->Prior()) back.push_back(ds->FieldByName("id")->AsInteger());
  EXPECT_EQ(back, (std::vector<int32_t>{7, 6, 5, 4, 3, 2, 1}));
}

TEST_P(WindowTest, EmptyResult) {
  MakeRows(0);
  auto ds = MakeDs(GetParam(), 10);
  ds->Open();
  EXPECT_TRUE(ds->Eof());
  EXPECT_TRUE(ds->Bof());
  for (int32_t s = 0; s < A::GlCount(*ds); ++s) EXPECT_EQ(A::Slot(*ds, s), nullptr);
  EXPECT_EQ(A::GlTop(*ds), 0);
  A::DoGlBuf(*ds, gbFirst);
  EXPECT_EQ(A::GlTop(*ds), 0);
  A::DoGlBuf(*ds, gbLast);
  EXPECT_EQ(A::GlTop(*ds), 9);
  A::DoGlBuf(*ds, gbFirst);
  EXPECT_EQ(A::DoGlBuf(*ds, gbNextChunk), 0);
  EXPECT_EQ(A::GlTop(*ds), 9);
  ds->Last();
  EXPECT_TRUE(ds->Eof());
}

TEST_P(WindowTest, ResultOfOneRowLessThanTheWindowMeetsTheEndAtTheNextChunk) {
  MakeRows(9);
  auto ds = MakeDs(GetParam(), 10);
  ds->Open();
  EXPECT_EQ(SlotId(*ds, 9), 9);
  const int32_t r = A::DoGlBuf(*ds, gbNextChunk);
  // The chunk's first slot: 5 after a shift by 5, 10 after growing by 5.
  EXPECT_EQ(r, GetParam() == Kind::ForwardOnly ? 11 : 6);
}

TEST_P(WindowTest, GotoRecNoOutOfRange) {
  MakeRows(250);
  auto ds = MakeDs(GetParam(), 100);
  ds->Open();
  EXPECT_EQ(A::DoGlBuf(*ds, gbGotoRecNo, 0), -3);
  EXPECT_EQ(A::GlTop(*ds), 1);
  EXPECT_EQ(A::DoGlBuf(*ds, gbGotoRecNo, 1000), -3);
  EXPECT_EQ(SlotId(*ds, A::GlTop(*ds)), 250);
  EXPECT_EQ(A::GlBase(*ds) + A::GlTop(*ds), 250);
  EXPECT_EQ(A::DoGlBuf(*ds, gbGotoRecNo, 17), 0);
  EXPECT_EQ(SlotId(*ds, A::GlTop(*ds)), 17);
}

TEST_P(WindowTest, OpenLastNumbersFromTheRowCount) {
  MakeRows(250);
  auto ds = MakeDs(GetParam(), 100);
  ds->Open();
  const int32_t count = std::abs(ds->RecordCount());
  ds->Last();
  EXPECT_EQ(ds->FieldByName("id")->AsInteger(), 250);
  if (GetParam() == Kind::ForwardOnly) {
    // Never opened from the end: the window grows to the last row.
    EXPECT_FALSE(A::GlFromEnd(*ds));
    EXPECT_EQ(ds->RecNo(), 250);
    return;
  }
  EXPECT_TRUE(A::GlFromEnd(*ds));
  EXPECT_EQ(ds->RecNo(), count + 98);
  EXPECT_EQ(A::GlBase(*ds), count);
  EXPECT_EQ(SlotId(*ds, 98), 250);
  EXPECT_EQ(A::Slot(*ds, 99), nullptr);
  EXPECT_EQ(A::GlReversed(*ds), GetParam() == Kind::Keyed);
  // Walking back from the end sees every row once.
  std::vector<int32_t> back;
  for (; !ds->Bof(); ds->Prior()) back.push_back(ds->FieldByName("id")->AsInteger());
  ASSERT_EQ(back.size(), 250u);
  for (int i = 0; i < 250; ++i) ASSERT_EQ(back[static_cast<size_t>(i)], 250 - i);
}

TEST_F(WindowFixture, FailedPositioningFetchEndsEveryLoop) {
  MakeRows(250);
  auto ds = MakeDs(Kind::Scroll, 100);
  // The cursor is made to stand far before the window: bringing it onto the last slot's row
  // overshoots the end of the data. The chunk reports an end and leaves an empty end slot.
  ds->Open();
  ASSERT_EQ(A::DoGlBuf(*ds, gbNextChunk), 0);
  A::GlCursorPos(*ds) = -1000;
  EXPECT_NE(A::DoGlBuf(*ds, gbNextChunk), 0);
  EXPECT_EQ(A::Slot(*ds, A::GlCount(*ds) - 1), nullptr);
  A::DoGlBuf(*ds, gbLast);
  EXPECT_EQ(A::DoGlBuf(*ds, gbGotoRecNo, 100000), -3);
  ds->Last();

  // Far beyond it: going back overshoots the start.
  ds->Close();
  ds->Open();
  ASSERT_EQ(A::DoGlBuf(*ds, gbNextChunk), 0);
  ASSERT_NE(A::Slot(*ds, 0), nullptr);
  A::GlCursorPos(*ds) = 1000;
  EXPECT_NE(A::DoGlBuf(*ds, gbPriorChunk), 0);
  EXPECT_EQ(A::Slot(*ds, 0), nullptr);
  EXPECT_EQ(A::DoGlBuf(*ds, gbGotoRecNo, -100000), -3);
  ds->First();
}

TEST_F(WindowFixture, FetchAllWithLostCursorEnds) {
  MakeRows(250);
  auto ds = MakeDs(Kind::Scroll, 100);
  ds->Open();
  ASSERT_EQ(A::DoGlBuf(*ds, gbNextChunk), 0);
  A::GlCursorPos(*ds) = -1000;
  A::DoGlBuf(*ds, gbFetchAll);
  EXPECT_EQ(A::Slot(*ds, A::GlCount(*ds) - 1), nullptr);
}

TEST_F(WindowFixture, RemovedAndInsertedSlotsKeepTheCursorSlot) {
  MakeRows(250);
  // A keyed window re-queries by key and has no cursor slot to keep.
  for (Kind kind : {Kind::Scroll, Kind::ForwardOnly}) {
    SCOPED_TRACE(KindName(kind));
    auto ds = MakeDs(kind, 100);
    ds->Open();
    // As the cache's compaction does for committed deletes: rows 10 to 60 leave the window,
    // which is left with fewer than two steps of slots.
    for (int k = 0; k < 51; ++k) {
      A::FreeRec(*ds, true, A::Slot(*ds, 10));
      A::GlRemoveSlot(*ds, 10);
    }
    ASSERT_EQ(A::GlCount(*ds), 49);
    // As an inserted row: a record of id -1 before row 70.
    const int32_t at = 70 - 51;
    ASSERT_EQ(SlotId(*ds, at), 70);
    A::GlInsertSlot(*ds, at);
    A::AllocateRec(*ds, true, A::Slot(*ds, at));
    StoreUnaligned<int32_t>(A::Slot(*ds, at) + A::FldDescs(*ds)[0].Offset + 1, -1);

    std::vector<int32_t> expected;
    for (int i = 1; i <= 250; ++i) {
      if (i >= 10 && i <= 60) continue;
      if (i == 70) expected.push_back(-1);
      expected.push_back(i);
    }
    EXPECT_EQ(WalkForward(*ds), expected);
  }
}

TEST_P(WindowTest, RefreshStaysOnTheCurrentRowAndSeesChanges) {
  MakeRows(250);
  auto ds = MakeDs(GetParam(), 10);
  ds->Open();
  ds->MoveBy(139);
  ASSERT_EQ(ds->FieldByName("id")->AsInteger(), 140);
  Exec("UPDATE t SET name = 'new 141' WHERE id = 141");
  ds->Refresh();
  EXPECT_EQ(ds->FieldByName("id")->AsInteger(), 140);
  ds->Next();
  EXPECT_EQ(ds->FieldByName("name")->AsString(), "new 141");
  ds->MoveBy(-3);
  EXPECT_EQ(ds->FieldByName("id")->AsInteger(), 138);
}

TEST_F(WindowFixture, KeyedRefreshAfterTheLastRowsWentReadsBackward) {
  MakeRows(50);
  auto ds = MakeDs(Kind::Keyed, 10);
  ds->Open();
  ds->MoveBy(39);
  ASSERT_EQ(ds->FieldByName("id")->AsInteger(), 40);
  Exec("DELETE FROM t WHERE id >= 40");
  const int32_t gen = A::BookmarkGen(*ds);
  ds->Refresh();
  // Nothing lies at or after row 40 any more: the window is read backward from there.
  EXPECT_TRUE(A::GlReversed(*ds));
  EXPECT_EQ(A::BookmarkGen(*ds), gen + 1);  // numbered afresh at the record
  EXPECT_EQ(ds->FieldByName("id")->AsInteger(), 39);
  std::vector<int32_t> back;
  for (; !ds->Bof(); ds->Prior()) back.push_back(ds->FieldByName("id")->AsInteger());
  ASSERT_EQ(back.size(), 39u);
  EXPECT_EQ(back.front(), 39);
  EXPECT_EQ(back.back(), 1);
}

// Reading all rows from a window opened at either end leaves every row in the window, numbered
// in order between the two empty end slots, and the window afterwards shifts again.
TEST_P(WindowTest, FetchAllHoldsEveryRowBetweenTheEmptyEnds) {
  MakeRows(25);
  for (bool fromEnd : {false, true}) {
    SCOPED_TRACE(fromEnd ? "from the end" : "from the start");
    if (fromEnd && GetParam() == Kind::ForwardOnly) continue;
    auto ds = MakeDs(GetParam(), 6);
    ds->Open();
    if (fromEnd) ds->Last();
    A::DoGlBuf(*ds, gbFetchAll);
    const int32_t count = A::GlCount(*ds);
    ASSERT_EQ(count, 27);
    EXPECT_EQ(A::Slot(*ds, 0), nullptr);
    EXPECT_EQ(A::Slot(*ds, count - 1), nullptr);
    for (int32_t s = 1; s < count - 1; ++s) ASSERT_EQ(SlotId(*ds, s), s) << "slot " << s;
    EXPECT_FALSE(A::HasChanges(*ds));
    EXPECT_EQ(WalkForward(*ds).size(), 25u);
  }
}

// A row inserted in the cache has a slot but no row in the engine's cursor or in the table. A
// scrolling window that brings its cursor onto its edge row does not count it, and a keyed window
// re-queries from the nearest row that is in the table, also when the new row is the edge row
// itself: every row is read once, in both directions, around the new row.
TEST_P(WindowTest, MovingPastARowInsertedInTheCacheReadsEveryRow) {
  MakeRows(60);
  for (int32_t run = 0; run < 4; ++run) {
    // Reached from the first row or from the last one, inserted inside the window or at its edge.
    const bool fromEnd = run >= 2;
    const bool atEdge = run % 2 == 1;
    SCOPED_TRACE(std::string(fromEnd ? "from the end" : "from the start") +
                 (atEdge ? ", at the edge" : ", inside"));
    if (GetParam() == Kind::ForwardOnly && atEdge) continue;  // slot 0: the slot before row 1
    auto ds = MakeDs(GetParam(), 6);
    ds->Open();
    TField* id = ds->FieldByName("id");
    if (fromEnd) {
      for (ds->Last(); id->AsInteger() > 30;) ds->Prior();
    } else {
      for (int i = 0; i < 40; ++i) ds->Next();
    }
    while (atEdge && A::GlTop(*ds) != 0 && !ds->Bof()) ds->Prior();
    ASSERT_EQ(A::GlTop(*ds) == 0, atEdge);
    const int32_t at = id->AsInteger();
    ds->SetCached(true);
    ds->Insert();
    id->SetAsInteger(1000);
    ds->Post();

    std::vector<int32_t> expected;
    for (int32_t i = 1; i < at; ++i) expected.push_back(i);
    expected.push_back(1000);
    for (int32_t i = at; i <= 60; ++i) expected.push_back(i);
    std::vector<int32_t> forward;
    for (; !ds->Eof(); ds->Next()) forward.push_back(id->AsInteger());
    EXPECT_EQ(forward, std::vector<int32_t>(expected.begin() + at - 1, expected.end()));
    std::vector<int32_t> back;
    for (ds->Last(); !ds->Bof(); ds->Prior()) back.push_back(id->AsInteger());
    EXPECT_EQ(back, std::vector<int32_t>(expected.rbegin(), expected.rend()));
    EXPECT_EQ(WalkForward(*ds), expected);
  }
}

// Once a change is written, the table holds a new or edited row at its place in the order and no
// longer holds a deleted one, while the window shows the rows where they were: a window that reads
// on (a keyed one by re-querying past its edge, a cursor by fetching on) could meet a row a second
// time, or lose one whose slot it dropped or that the cursor counts differently. Rows are added
// before, among and after the others, deleted, and given a new key, at every position reached from
// either end, by an apply of the cache and at once: walking the whole table then shows every row
// once, both ways, and a walk that turns back at the end retraces the rows it read.
TEST_P(WindowTest, WalkingPastWrittenChangesShowsEveryRowOnce) {
  MakeRows(13);
  Exec("DELETE FROM t WHERE id = 7");
  enum class Change { Insert, Delete, NewKey };
  const struct {
    Change change;
    int32_t id;  // the new row's id, or the new key
  } cases[] = {{Change::Insert, 0}, {Change::Insert, 7}, {Change::Insert, 1001},
               {Change::Delete, 0}, {Change::NewKey, 0}, {Change::NewKey, 1001}};
  for (bool cached : {true, false})
    for (const auto& c : cases)
      for (bool fromEnd : {false, true})
        for (int32_t steps = 0; steps < 12; ++steps) {
          SCOPED_TRACE(std::string(cached ? "applied from the cache" : "written at once") +
                       (c.change == Change::Insert   ? ", new row "
                        : c.change == Change::Delete ? ", deleted"
                                                     : ", new key ") +
                       (c.change == Change::Delete ? "" : std::to_string(c.id)) +
                       (fromEnd ? ", from the end, " : ", ") + std::to_string(steps) + " steps in");
          auto ds = MakeDs(GetParam(), 4, true);
          ds->Open();
          TField* id = ds->FieldByName("id");
          if (fromEnd) {
            ds->Last();
            for (int32_t k = 0; k < steps; ++k) ds->Prior();
          } else {
            for (int32_t k = 0; k < steps; ++k) ds->Next();
          }
          const int32_t at = id->AsInteger();
          std::vector<int32_t> expected;
          for (int32_t i = 1; i <= 13; ++i)
            if (i != 7 && (c.change == Change::Insert || i != at)) expected.push_back(i);
          if (c.change != Change::Delete) expected.push_back(c.id);
          std::sort(expected.begin(), expected.end());

          ds->SetCached(cached);
          if (c.change == Change::Delete) {
            ds->Delete();
          } else {
            if (c.change == Change::Insert) {
              ds->Insert();
              ds->FieldByName("name")->SetAsString("new");
            } else {
              ds->Edit();
            }
            id->SetAsInteger(c.id);
            ds->Post();
          }
          if (cached) ds->ApplyCache();

          auto once = [&](std::vector<int32_t> walk) {
            std::sort(walk.begin(), walk.end());
            return walk == expected;
          };
          std::vector<int32_t> forward;
          for (; !ds->Eof(); ds->Next()) forward.push_back(id->AsInteger());
          std::vector<int32_t> back;
          for (; !ds->Bof(); ds->Prior()) back.push_back(id->AsInteger());
          ASSERT_TRUE(once(back)) << ::testing::PrintToString(back);
          ASSERT_LE(forward.size(), back.size());
          ASSERT_TRUE(std::equal(forward.rbegin(), forward.rend(), back.begin()))
              << ::testing::PrintToString(forward);
          const std::vector<int32_t> walk = WalkForward(*ds);
          ASSERT_TRUE(once(walk)) << ::testing::PrintToString(walk);
          back.clear();
          for (ds->Last(); !ds->Bof(); ds->Prior()) back.push_back(id->AsInteger());
          ASSERT_TRUE(once(back)) << ::testing::PrintToString(back);
          ds->Close();
          // The table as it was.
          const std::string old = std::to_string(at);
          if (c.change == Change::Insert) Exec("DELETE FROM t WHERE id = " + std::to_string(c.id));
          if (c.change == Change::Delete)
            Exec("INSERT INTO t VALUES (" + old + ", 'row " + old + "')");
          if (c.change == Change::NewKey)
            Exec("UPDATE t SET id = " + old + " WHERE id = " + std::to_string(c.id));
        }
}

INSTANTIATE_TEST_SUITE_P(RecordSetTypes, WindowTest,
                         ::testing::Values(Kind::Keyed, Kind::Scroll, Kind::ForwardOnly),
                         ParamName);

// A table without keys (a scrolling cursor) that wrote a new row at once, whether through the
// cursor or by an INSERT, reads on from there to the end and back to the start, meeting every row
// once.
TEST_F(WindowFixture, ScrollingPastARowWrittenAtOnceReadsEveryRow) {
  MakeRows(60);
  for (bool throughCursor : {true, false}) {
    SCOPED_TRACE(throughCursor ? "through the cursor" : "by an INSERT");
    auto ds = MakeDs(Kind::Scroll, 6, true);
    if (!throughCursor) ds->SetOptions(ds->Options() - TQxDsOpts{soInsertInToCursor});
    ds->Open();
    ASSERT_EQ(A::RecordSetType(*ds), rstScroll);
    TField* id = ds->FieldByName("id");
    for (ds->Last(); id->AsInteger() > 30;) ds->Prior();
    ds->Insert();
    id->SetAsInteger(1000);
    ds->Post();
    std::vector<int32_t> forward;
    for (; !ds->Eof(); ds->Next()) forward.push_back(id->AsInteger());
    std::vector<int32_t> back;
    for (; !ds->Bof(); ds->Prior()) back.push_back(id->AsInteger());
    std::vector<int32_t> expected{1000};
    for (int32_t i = 60; i >= 1; --i) expected.push_back(i);
    EXPECT_EQ(back, expected);
    ASSERT_LE(forward.size(), back.size());
    EXPECT_TRUE(std::equal(forward.rbegin(), forward.rend(), back.begin()));
    ds->Close();
    Exec("DELETE FROM t WHERE id = 1000");
  }
}

// A value longer than its column, written by another program, is read cut: the rows around it
// and the row itself stay readable.
TEST_F(WindowFixture, AValueLongerThanItsColumnIsReadCut) {
  MakeRows(3);
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &raw), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(raw, "UPDATE t SET name = printf('%.50c', 'x') WHERE id = 2", nullptr,
                         nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(raw);
  for (const Kind kind : {Kind::Keyed, Kind::Scroll, Kind::ForwardOnly}) {
    SCOPED_TRACE(KindName(kind));
    auto ds = MakeDs(kind, 10);
    ds->Open();
    std::vector<std::string> names;
    for (; !ds->Eof(); ds->Next()) names.push_back(ds->FieldByName("name")->AsString());
    EXPECT_EQ(names, (std::vector<std::string>{"row 1", std::string(40, 'x'), "row 3"}));
  }
}

TEST_F(QxDbTest, RecordSetTypeFollowsModeCursorAndKeys) {
  TQxDs ds(nullptr);
  EXPECT_EQ(A::RecordSetType(ds), rstScroll);
  ds.SetDsType(dsTable);
  ds.SetTblKeys("  ");
  EXPECT_EQ(A::RecordSetType(ds), rstKeyed);  // blanks count
  ds.SetCursorType(cInsensitive);
  EXPECT_EQ(A::RecordSetType(ds), rstScroll);
  ds.SetCursorType(cNoScroll);
  EXPECT_EQ(A::RecordSetType(ds), rstForwardOnly);
}

}  // namespace
}  // namespace qx
