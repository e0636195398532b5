// Table-mode statements: the SELECT texts the dataset puts together from its properties, filters
// and order list, reversed and not; and against the engine, the key-boundary filter of each
// record selects exactly the rows after it in both directions, and a keyed table ordered by
// nullable columns scrolls through every row once each way.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "components/QxDb/QxDbInternal.h"
#include "components/QxDb/tests/DsTestSupport.h"

namespace qx {
namespace {

using A = TQxDsTestAccess;

// ---- Texts -------------------------------------------------------------------------------------

struct TableProps {
  const char* fields;
  const char* names;
  const char* keys;
  const char* order;
  const char* where;
  const char* nullSubs;
};

void SetTable(TQxDs& ds, const TableProps& p) {
  ds.SetDsType(dsTable);
  ds.SetTblFields(p.fields);
  ds.SetTblNames(p.names);
  ds.SetTblKeys(p.keys);
  ds.SetTblOrder(p.order);
  ds.SetTblWhere(p.where);
  ds.SetTblNullSubs(p.nullSubs);
}

TEST(TableStatement, TextsArePutTogetherPieceByPiece) {
  struct Case {
    TableProps props;
    const char* forward;
    const char* reversed;
  };
  const Case cases[] = {
      {{"table_id,table_name", "systable", "table_id", "table_name", "", ""},
       "SELECT table_id,table_name FROM systable ORDER BY TABLE_NAME, TABLE_ID",
       "SELECT table_id,table_name FROM systable ORDER BY TABLE_NAME DESC, TABLE_ID DESC"},
      {{"", "t", "", "x DESC", "w", ""},
       "SELECT *  FROM t WHERE  ( w )  ORDER BY X DESC",
       "SELECT *  FROM t WHERE  ( w )  ORDER BY X"},
      {{" \t", "", "", "", "   ", ""}, "SELECT *  FROM DUMMY", "SELECT *  FROM DUMMY"},
      // Columns and tables as stored, the condition trimmed.
      {{" a ", " t ", "", "", " w\r\n", ""},
       "SELECT  a  FROM  t  WHERE  ( w ) ",
       "SELECT  a  FROM  t  WHERE  ( w ) "},
      {{"a", "t", "id", "name", "", "NAME 0"},
       "SELECT a FROM t ORDER BY ISNULL( NAME, 0 ), ID",
       "SELECT a FROM t ORDER BY ISNULL( NAME, 0 ) DESC, ID DESC"},
      {{"a", "t", "", "name DESC 'z'", "", "NAME 0"},
       "SELECT a FROM t ORDER BY ISNULL( NAME, 'Z' ) DESC",
       "SELECT a FROM t ORDER BY ISNULL( NAME, 'Z' )"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.forward);
    TQxDs ds(nullptr);
    SetTable(ds, c.props);
    EXPECT_EQ(A::GetStatement(ds, false, nullptr), c.forward);
    EXPECT_EQ(A::GetStatement(ds, true, nullptr), c.reversed);
  }
}

TEST(TableStatement, FiltersAreJoinedToTheConditionAndFollowTheDirection) {
  GQxFltParamNo = 0;
  TQxDs ds(nullptr);
  SetTable(ds, {"", "t", "", "x DESC", "", ""});
  A::Flt(ds).AddItem(nullptr, fkKeyGT, "X", Variant(1));
  // Reversed, the descending item runs ascending.
  EXPECT_EQ(A::GetStatement(ds, true, nullptr), "SELECT *  FROM t WHERE  ( X>:_1 )  ORDER BY X");
  EXPECT_EQ(A::GetStatement(ds, false, nullptr),
            "SELECT *  FROM t WHERE  ( (X<:_1 or X  is null) )  ORDER BY X DESC");
  ds.SetTblWhere("w");
  TQxFlt flt;
  flt.AddItem(nullptr, fkEqual, "Y", Variant(2));
  EXPECT_EQ(A::GetStatement(ds, true, &flt),
            "SELECT *  FROM t WHERE  ( w )  and ( X>:_1 )  and ( Y=:_2 )  ORDER BY X");
  // A filter that renders nothing adds nothing.
  A::Flt(ds).Clear();
  TQxFlt empty;
  empty.AddItem(nullptr, fkOr, "", Null());
  EXPECT_EQ(A::GetStatement(ds, false, &empty), "SELECT *  FROM t WHERE  ( w )  ORDER BY X DESC");
  ds.SetTblWhere("");
  EXPECT_EQ(A::GetStatement(ds, false, &flt), "SELECT *  FROM t WHERE  ( Y=:_2 )  ORDER BY X DESC");
}

TEST(TableStatement, QueryModeGivesTheQueryWhateverTheArguments) {
  TQxDs ds(nullptr);
  SetTable(ds, {"a", "t", "id", "name", "w", "NAME 0"});
  ds.SetDsType(dsQuery);
  ds.SetQuerySQL("select a from t where b = :b");
  A::Flt(ds).AddItem(nullptr, fkEqual, "Y", Variant(2));
  TQxFlt flt;
  flt.AddItem(nullptr, fkEqual, "Z", Variant(3));
  for (bool reversed : {false, true})
    for (TQxFlt* f : {static_cast<TQxFlt*>(nullptr), &flt})
      EXPECT_EQ(A::GetStatement(ds, reversed, f), "select a from t where b = :b");
}

// ---- Against the engine ------------------------------------------------------------------------

// The rows of the table t: id, name, code; NULLs in both ordered columns, ties on both.
constexpr const char* kRows =
    "(1, 'b', 10), (2, NULL, 5), (3, 'a', NULL), (4, 'b', NULL), (5, NULL, NULL), (6, 'a', 7), "
    "(7, 'b', 10), (8, NULL, 5), (9, 'c', 1), (10, 'a', 7), (11, NULL, 5), (12, 'c', NULL)";
constexpr size_t kRowCount = 12;

// An order of the keyed table t (its key "id" follows) with the null substitutions of the table.
struct Ordering {
  const char* order;
  const char* nullSubs;
};
const Ordering kOrderings[] = {
    {"name", ""},
    {"name DESC", ""},
    {"name, code DESC", ""},
    {"code, name DESC", ""},
    {"name DESC, code", "code -1"},
    {"name 'b', code DESC", "name 'zz'"},
};

class StatementOnEngine : public QxDbTest {
 protected:
  void SetUp() override {
    QxDbTest::SetUp();
    Exec("CREATE TABLE t (id INTEGER NOT NULL PRIMARY KEY, name VARCHAR(20), code INTEGER)");
    Exec(std::string("INSERT INTO t VALUES ") + kRows);
  }

  // A keyed dataset on t in the given order, not yet open.
  std::unique_ptr<TQxDs> MakeDs(const Ordering& o, int32_t initBufSize) {
    auto ds = std::make_unique<TQxDs>(nullptr);
    ds->SetQxDb(db.get());
    SetTable(*ds, {"id, name, code", "t", "id", o.order, "", o.nullSubs});
    ds->SetInitBufSize(initBufSize);
    return ds;
  }

  // The ids of the dataset's table-mode statement with the filter Flt, as the engine returns
  // them.
  std::vector<int32_t> Run(TQxDs& ds, bool reversed, TQxFlt* flt) {
    const std::string sql = A::AllocateParams(ds, A::GetStatement(ds, reversed, flt));
    TQxDsBase statement;
    statement.SetQXDB(&A::DbBase(*db));
    statement.OpenCurs(sql, 2, &A::BindFilters(ds, flt));
    std::vector<int32_t> ids;
    while (statement.Fetch(true, false, 1) == fsRow) {
      Variant id;
      statement.GetSQLDABuf(true, false, 0, false, nullptr, &id, 0);
      ids.push_back(id.AsInteger());
    }
    return ids;
  }
};

TEST_F(StatementOnEngine, BoundaryOfEachRecordSelectsExactlyTheRowsAfterItInBothDirections) {
  for (const Ordering& o : kOrderings) {
    SCOPED_TRACE(o.order);
    auto ds = MakeDs(o, 20);
    ds->Open();
    // The whole table stands in slots 1 to 12 in the order the engine sorts it.
    std::vector<int32_t> all;
    for (size_t s = 1; s <= kRowCount; ++s) {
      ASSERT_NE(A::Slot(*ds, static_cast<int32_t>(s)), nullptr);
      all.push_back(LoadUnaligned<int32_t>(A::Slot(*ds, static_cast<int32_t>(s)) +
                                           A::FldDescs(*ds)[0].Offset + 1));
    }
    EXPECT_EQ(Run(*ds, false, nullptr), all);
    const std::vector<int32_t> backward(all.rbegin(), all.rend());
    EXPECT_EQ(Run(*ds, true, nullptr), backward);
    for (size_t k = 0; k < kRowCount; ++k) {
      SCOPED_TRACE(all[k]);
      uint8_t* rec = A::Slot(*ds, static_cast<int32_t>(k + 1));
      for (bool exclusive : {true, false}) {
        TQxFlt flt;
        A::OrderFldsToFlt(*ds, rec, &flt, exclusive);
        const auto from = all.begin() + static_cast<ptrdiff_t>(exclusive ? k + 1 : k);
        EXPECT_EQ(Run(*ds, false, &flt), std::vector<int32_t>(from, all.end()))
            << A::GetStatement(*ds, false, &flt);
        const auto down =
            backward.begin() + static_cast<ptrdiff_t>(kRowCount - k - (exclusive ? 0 : 1));
        EXPECT_EQ(Run(*ds, true, &flt), std::vector<int32_t>(down, backward.end()))
            << A::GetStatement(*ds, true, &flt);
      }
    }
    ds->Close();
  }
}

TEST_F(StatementOnEngine, BoundaryConditionsAreBoundToTheRecordsColumns) {
  GQxFltParamNo = 0;
  auto ds = MakeDs({"name, code", ""}, 20);
  ds->Open();
  uint8_t* rec = A::Slot(*ds, 5);
  TQxFlt flt;
  A::OrderFldsToFlt(*ds, rec, &flt, true);
  A::AllocateParams(*ds, A::GetStatement(*ds, false, &flt));
  TQxParamList& params = A::BindFilters(*ds, &flt);
  ASSERT_FALSE(params.empty());
  // Every parameter is bound to the record's column of the same name.
  const std::vector<TQxFldDesc>& descs = A::FldDescs(*ds);
  for (const auto& p : params) {
    SCOPED_TRACE(p->FName);
    ASSERT_NE(p->FBufDesc, nullptr);
    EXPECT_GE(p->FBufDesc, descs.data());
    EXPECT_LT(p->FBufDesc, descs.data() + descs.size());
    EXPECT_EQ(p->FBuffer, rec + p->FBufDesc->Offset);
  }
  ds->Close();
}

TEST_F(StatementOnEngine, AnOrderItemNamingNoFieldLeavesTheFilterAsItWas) {
  auto ds = std::make_unique<TQxDs>(nullptr);
  ds->SetQxDb(db.get());
  SetTable(*ds, {"id, code", "t", "id", "name", "", ""});
  ds->Open();
  TQxFlt flt;
  TQxFltItem* mine = flt.AddItem(nullptr, fkEqual, "code", Variant(5));
  QxException e = CatchQx([&] { A::OrderFldsToFlt(*ds, A::Slot(*ds, 1), &flt, false); });
  EXPECT_NE(e.Message().find("NAME"), std::string::npos) << e.Message();
  EXPECT_EQ(e.CallStack, "TQxDs.DoGlBuf.OrderFldsToFlt");
  EXPECT_EQ(flt.FFirst, mine);
  EXPECT_EQ(mine->Next, nullptr);
  ds->Close();
}

// The window re-queries a keyed table from the record at its edge whenever it turns; with small
// windows that happens on every chunk.
TEST_F(StatementOnEngine, AKeyedTableScrollsThroughEveryRowOnceEachWay) {
  for (const Ordering& o : kOrderings) {
    for (int32_t size : {2, 3, 4}) {
      SCOPED_TRACE(std::string(o.order) + " / " + std::to_string(size));
      auto ds = MakeDs(o, size);
      ds->Open();
      std::vector<int32_t> all;
      {
        TQxFlt none;
        all = Run(*ds, false, &none);
      }
      ASSERT_EQ(all.size(), kRowCount);
      const std::vector<int32_t> backward(all.rbegin(), all.rend());
      TField* id = ds->FieldByName("id");
      // The ids from the current record on until the end of the data in one direction.
      auto walk = [&](bool forward) {
        std::vector<int32_t> ids;
        for (size_t guard = 0; guard < 3 * kRowCount; ++guard) {
          ids.push_back(id->AsInteger());
          forward ? ds->Next() : ds->Prior();
          if (forward ? ds->Eof() : ds->Bof()) break;
        }
        return ids;
      };
      for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        EXPECT_EQ(walk(true), all);
        EXPECT_EQ(walk(false), backward);
      }
      ds->Last();
      EXPECT_EQ(walk(false), backward);
      EXPECT_EQ(walk(true), all);
      ds->Close();
    }
  }
}

}  // namespace
}  // namespace qx
