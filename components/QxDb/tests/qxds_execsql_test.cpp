// Free SQL through the dataset against the engine: named parameters bound by position, the rows
// affected, immediate execution, engine errors with the dataset's trail and the automatic
// rollback, and what the property writers drop.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "components/QxDb.h"
#include "components/QxDb/tests/DsTestSupport.h"

namespace qx {
namespace {

using Access = TQxDsTestAccess;

class ExecSqlTest : public QxDbTest {
 protected:
  void SetUp() override {
    QxDbTest::SetUp();
    Exec("CREATE TABLE t (id INTEGER PRIMARY KEY, name VARCHAR(20), price DOUBLE, made DATE)");
    Exec("INSERT INTO t VALUES (1, 'one', 1.5, '2020-01-02')");
    Exec("INSERT INTO t VALUES (2, 'two', 2.5, '2021-03-04')");
    ds.SetQxDb(db.get());
  }
  int32_t Count(const std::string& where) {
    return Scalar("SELECT count(*) FROM t WHERE " + where).AsInteger();
  }

  TQxDs ds{nullptr};
};

TEST_F(ExecSqlTest, NamedParametersOfSeveralTypesAreBoundByPosition) {
  ds.SetQuerySQL("INSERT INTO t (id, name, price, made) VALUES (:id, :Name, :price, :made)");
  ds.GetUserParam(0)->SetValue(Variant(int32_t{3}));
  ds.GetUserParam(1)->SetValue(Variant("three: 'x'"));
  ds.GetUserParam(2)->SetValue(Variant(3.25));
  ds.GetUserParam(3)->SetValue(Variant::FromDateTime(EncodeDate(2022, 5, 6)));
  ds.ExecuteSQL();
  EXPECT_EQ(ds.RowsAffected(), 1);
  EXPECT_EQ(Count("id = 3 AND name = 'three: ''x''' AND price = 3.25 AND made = '2022-05-06'"), 1);

  // The same parameter twice needs two names; a Null value binds NULL.
  ds.SetQuerySQL("UPDATE t SET name = :n WHERE id >= :lo AND price < :hi");
  ds.GetUserParam(0)->SetValue(Variant::NullValue());
  ds.GetUserParam(1)->SetValue(Variant(int32_t{2}));
  ds.GetUserParam(2)->SetValue(Variant(10.0));
  ds.ExecuteSQL();
  EXPECT_EQ(ds.RowsAffected(), 2);
  EXPECT_EQ(Count("name IS NULL"), 2);

  // The values stay for the next execution of the same text.
  ds.GetUserParam(1)->SetValue(Variant(int32_t{1}));
  ds.ExecuteSQL();
  EXPECT_EQ(ds.RowsAffected(), 3);
}

// A text parameter holding a NUL byte is stored whole, never cut at the NUL (a database without
// blank padding takes text parameters in NUL-terminated areas).
TEST_F(ExecSqlTest, ATextParameterHoldingANulByteIsStoredWhole) {
  ds.SetQuerySQL("INSERT INTO t (id, name) VALUES (:id, :name)");
  ds.GetUserParam(0)->SetValue(Variant(int32_t{10}));
  ds.GetUserParam(1)->SetValue(Variant(std::string("ab\0c", 4)));
  ds.ExecuteSQL();
  EXPECT_EQ(ds.RowsAffected(), 1);
  EXPECT_EQ(Scalar("SELECT hex(name) FROM t WHERE id = 10").AsString(), "61620063");
  // Text without one goes as before.
  ds.GetUserParam(0)->SetValue(Variant(int32_t{11}));
  ds.GetUserParam(1)->SetValue(Variant("abc"));
  ds.ExecuteSQL();
  EXPECT_EQ(Scalar("SELECT hex(name) FROM t WHERE id = 11").AsString(), "616263");
}

TEST_F(ExecSqlTest, ImmediateExecutionSendsTheTextUnchanged) {
  ds.SetQuerySQL("UPDATE t SET name = :n WHERE id >= 1");
  ds.GetUserParam(0)->SetValue(Variant("x"));
  ds.ExecuteSQL();
  ASSERT_EQ(ds.RowsAffected(), 2);
  // The engine gets ":n" as written, a host variable nobody binds; the parameter list and the
  // rows affected are left as they were.
  QxException e = CatchQx([&] { ds.ExecuteSQLImmediate(); });
  EXPECT_EQ(e.ErrType, 0);
  EXPECT_LT(e.ErrCode, 0);
  EXPECT_EQ(e.CallStack.rfind("TQxDs.ExecuteSQLImmediate\r\nTQxDs.I_ExecSQL\r\n", 0), 0u)
      << e.CallStack;
  ASSERT_EQ(Access::Params(ds).size(), 1u);
  EXPECT_EQ(Access::Params(ds)[0]->FValue.AsString(), "x");

  ds.SetQuerySQL("UPDATE t SET name = 'a:b' WHERE id = 1");
  ds.ExecuteSQLImmediate();
  EXPECT_EQ(Count("name = 'a:b'"), 1);
  EXPECT_EQ(ds.RowsAffected(), 2);
}

TEST_F(ExecSqlTest, EngineErrorReachesTheCallerAfterTheAutomaticRollback) {
  ds.SetQuerySQL("INSERT INTO t (id, name) VALUES (:id, 'again')");
  ds.GetUserParam(0)->SetValue(Variant(int32_t{11}));
  ds.ExecuteSQL();
  ASSERT_EQ(ds.RowsAffected(), 1);
  // Work of the connection not yet committed goes with the failing statement.
  Access::DbBase(*db).QxExecImm("INSERT INTO t VALUES (10, 'pending', 0, NULL)");
  ds.GetUserParam(0)->SetValue(Variant(int32_t{1}));
  QxException e = CatchQx([&] { ds.ExecuteSQL(); });
  EXPECT_EQ(e.ErrType, 0);
  EXPECT_LT(e.ErrCode, 0);
  EXPECT_EQ(e.CallStack.rfind("TQxDs.ExecuteSQL\r\nTQxDs.I_ExecSQL\r\nTQxDsBase.ExecStatm\r\n", 0),
            0u)
      << e.CallStack;
  EXPECT_EQ(Count("id = 10"), 0);
  EXPECT_EQ(Count("name = 'again'"), 1);
  EXPECT_EQ(ds.RowsAffected(), 1);
  // The failed statement was dropped (soAutoUnPrepare); the connection goes on.
  EXPECT_FALSE(Access::DsBase(ds).IsPrepared());
  ds.GetUserParam(0)->SetValue(Variant(int32_t{12}));
  ds.ExecuteSQL();
  EXPECT_EQ(Count("name = 'again'"), 2);

  // A name repeated in the text fails before anything reaches the engine.
  ds.SetQuerySQL("UPDATE t SET name = :a WHERE id = :A");
  e = CatchQx([&] { ds.ExecuteSQL(); });
  EXPECT_EQ(e.ErrType, 1);
  EXPECT_EQ(e.CallStack, "TQxDs.ExecuteSQL\r\nTQxDs.I_ExecSQL\r\nTQxDs.AllocateParams\r\n");
}

TEST_F(ExecSqlTest, StatementStaysPreparedOnlyWithoutAutoUnPrepare) {
  ds.SetQuerySQL("UPDATE t SET price = price + 1");
  ds.ExecuteSQL();
  EXPECT_FALSE(Access::DsBase(ds).IsPrepared());
  ds.SetOptions(ds.Options() - TQxDsOpts{soAutoUnPrepare});
  ds.ExecuteSQL();
  EXPECT_TRUE(Access::DsBase(ds).IsPrepared());
  // Changing the cursor type drops the prepared statement.
  ds.SetCursorType(cNoScroll);
  EXPECT_FALSE(Access::DsBase(ds).IsPrepared());
  EXPECT_EQ(ds.CursorType(), cNoScroll);
}

TEST_F(ExecSqlTest, TableModeExecutesTheQueryText) {
  ds.SetDsType(dsTable);
  ds.SetTblNames("t");
  ds.SetTblWhere("id = :w");
  ds.SetQuerySQL("DELETE FROM t WHERE id = :w");
  ds.GetUserParam(0)->SetValue(Variant(int32_t{2}));  // parsed from TblWhere
  ds.ExecuteSQL();
  EXPECT_EQ(ds.RowsAffected(), 1);
  EXPECT_EQ(Count("id = 2"), 0);
}

TEST_F(ExecSqlTest, NothingHappensWhileTheDataSetIsNotConnected) {
  ds.SetQuerySQL("DELETE FROM t");
  db->SetActive(false);
  ds.ExecuteSQL();
  ds.ExecuteSQLImmediate();
  db->SetActive(true);
  EXPECT_EQ(Count("1 = 1"), 2);
  TQxDs detached(nullptr);
  detached.SetQuerySQL("DELETE FROM t");
  detached.ExecuteSQL();
  EXPECT_EQ(Count("1 = 1"), 2);
}

// Which writers drop the parameters and their values, and which keep them.
TEST_F(ExecSqlTest, WritersThatChangeTheStatementTextDropTheParameters) {
  const std::vector<std::pair<const char*, std::function<void()>>> dropping = {
      {"DsType", [&] { ds.SetDsType(dsTable); }},
      {"QuerySql", [&] { ds.SetQuerySQL("select :v from t"); }},
      {"QuerySqlLines", [&] { ds.QuerySqlLines()->Add("-- more"); }},
      {"SetQuerySqlLines",
       [&] {
         TStringList lines{"select :v"};
         ds.SetQuerySqlLines(&lines);
       }},
      {"TblWhere", [&] { ds.SetTblWhere("id = :v"); }},
  };
  const std::vector<std::pair<const char*, std::function<void()>>> keeping = {
      {"same DsType", [&] { ds.SetDsType(dsQuery); }},
      {"same QuerySql", [&] { ds.SetQuerySQL("select :v"); }},
      {"TblNames", [&] { ds.SetTblNames("t"); }},
      {"TblFields", [&] { ds.SetTblFields("id"); }},
      {"TblKeys", [&] { ds.SetTblKeys("id"); }},
      {"TblOrder", [&] { ds.SetTblOrder("name"); }},
      {"TblNullSubs", [&] { ds.SetTblNullSubs("name ''"); }},
      {"TblNoUpdFields", [&] { ds.SetTblNoUpdFields("name"); }},
      {"TblUpdNames", [&] { ds.SetTblUpdNames("t"); }},
      {"CursorType", [&] { ds.SetCursorType(cInsensitive); }},
      {"Options", [&] { ds.SetOptions({}); }},
      {"InitBufSize", [&] { ds.SetInitBufSize(10); }},
  };
  auto prepare = [&] {
    ds.SetDsType(dsQuery);
    ds.SetQuerySQL("select :v");
    ds.QuerySqlLines()->Clear();
    ds.SetTblWhere("");
    ds.GetUserParam(0)->SetValue(Variant(int32_t{5}));
  };
  for (const auto& [name, write] : dropping) {
    SCOPED_TRACE(name);
    prepare();
    write();
    EXPECT_TRUE(Access::Params(ds).empty());
    EXPECT_FALSE(Access::ParamsPrepared(ds));
  }
  for (const auto& [name, write] : keeping) {
    SCOPED_TRACE(name);
    prepare();
    write();
    ASSERT_EQ(Access::Params(ds).size(), 1u);
    EXPECT_EQ(Access::Params(ds)[0]->FValue.AsInteger(), 5);
  }
}

TEST_F(ExecSqlTest, OrderAndNullSubstitutionsAreParsedFromTheirTexts) {
  ds.SetTblKeys("ID");
  ds.SetTblOrder("  name desc, price  ");
  EXPECT_EQ(ds.TblOrder(), "name desc, price");
  const TQxOrder& order = Access::Order(ds);
  ASSERT_EQ(order.GetItemCount(), 3);
  EXPECT_EQ(order.GetItem(0)->FieldName, "NAME");
  EXPECT_EQ(order.GetFieldSort("NAME"), 2);
  EXPECT_EQ(order.GetItem(1)->FieldName, "PRICE");
  EXPECT_EQ(order.GetItem(2)->FieldName, "ID");
  EXPECT_EQ(order.GetItem(2)->Flags & ofKey, ofKey);
  // Writing the keys rebuilds the list from the order text and the new keys.
  ds.SetTblKeys("PRICE, MADE");
  ASSERT_EQ(order.GetItemCount(), 3);
  EXPECT_EQ(order.GetItem(1)->Flags & ofKey, ofKey);
  EXPECT_EQ(order.GetItem(2)->FieldName, "MADE");
  EXPECT_EQ(order.GetItem(0)->Flags & ofKey, 0);

  EXPECT_EQ(Access::NullSubs(ds), nullptr);
  ds.SetTblNullSubs(" price 0, name '' ");
  EXPECT_EQ(ds.TblNullSubs(), "price 0, name ''");
  ASSERT_NE(Access::NullSubs(ds), nullptr);
  EXPECT_EQ(Access::NullSubs(ds)->GetNullSubs("PRICE"), "0");
}

TEST_F(ExecSqlTest, NoUpdFieldsMarkTheNamedColumnsAndDecideTheCursorInsert) {
  EXPECT_TRUE(ds.Options().Contains(soInsertInToCursor));
  ds.SetTblNoUpdFields(" a, b ");
  EXPECT_EQ(ds.TblNoUpdFields(), "a, b");
  EXPECT_FALSE(ds.Options().Contains(soInsertInToCursor));
  ds.SetOptions({soInsertInToCursor});  // a later write of Options stands
  ds.SetTblNoUpdFields("a, b");
  EXPECT_TRUE(ds.Options().Contains(soInsertInToCursor));
  ds.SetOptions({});
  ds.SetTblNoUpdFields("");
  EXPECT_EQ(ds.Options(), TQxDsOpts{soInsertInToCursor});
}

}  // namespace
}  // namespace qx
