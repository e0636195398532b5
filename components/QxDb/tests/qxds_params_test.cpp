// The dataset's named parameters: the rewriting of statement texts into positional markers, the
// parameter list that survives re-parses, the user parameters and the statement text the
// dataset takes from its properties.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "components/QxConsts.h"
#include "components/QxDb.h"
#include "components/QxDb/QxDbInternal.h"
#include "components/QxDb/tests/DsTestSupport.h"

namespace qx {
namespace {

using Access = TQxDsTestAccess;

// Returns the names in list order, so comparing the result checks the order of the parameters as
// well as which ones exist.
std::vector<std::string> Names(TQxDs& ds) {
  std::vector<std::string> names;
  for (const auto& p : Access::Params(ds)) names.push_back(p->FName);
  return names;
}

// One text with what parsing it must give: the rewritten statement and the parameter names, in
// upper case and in the order they appear.
struct RewriteCase {
  const char* sql;
  const char* prepared;
  std::vector<std::string> names;
};

// A marker is a question mark plus a blank, and the characters after the name stay as they were.
// That is why ":a and" turns into "?  and" with two blanks. White space around the source text is
// cut, while the blank of a closing marker stays: "  \t:Mixed_Case1\r\n" gives "? ".
TEST(DsParams, TextsAreRewrittenIntoMarkersWithOneParameterEach) {
  const RewriteCase cases[] = {
      {"select * from t where id = :id", "select * from t where id = ? ", {"ID"}},
      {"a = :a and b = :b", "a = ?  and b = ? ", {"A", "B"}},
      {"f(:x)", "f(? )", {"X"}},
      {"  \t:Mixed_Case1\r\n", "? ", {"MIXED_CASE1"}},
      {":a:b", "? ? ", {"A", "B"}},
      // Single quotes protect a colon; nothing else does.
      {"where s = 'a:b'", "where s = 'a:b'", {}},
      {"where s = ':x' or t = :y", "where s = ':x' or t = ? ", {"Y"}},
      {":a'x'", "? 'x'", {"A"}},
      {"x = \":a\"", "x = \"? \"", {"A"}},
      {"-- note :c", "-- note ? ", {"C"}},
      // A colon that no name character follows is text.
      {"a:", "a:", {}},
      {"a: b", "a: b", {}},
      {"a::b", "a:? ", {"B"}},
      {"a :\xC6", "a :\xC6", {}},
      // A name ends at the first character that is no ASCII name character.
      {":abc\xC6", "? \xC6", {"ABC"}},
      {":1", "? ", {"1"}},
      {":_x and :y", "?  and ? ", {"_X", "Y"}},
      {"a = ?", "a = ?", {}},
      {"", "", {}},
  };
  for (const RewriteCase& c : cases) {
    SCOPED_TRACE(c.sql);
    // The parameter list outlives a parse, so every case gets a dataset of its own; otherwise
    // names from the text before could take part in this one.
    TQxDs ds(nullptr);
    EXPECT_EQ(Access::AllocateParams(ds, c.sql), c.prepared);
    EXPECT_EQ(Names(ds), c.names);
    EXPECT_TRUE(Access::ParamsPrepared(ds));
  }
}

// A parse builds the new list at the front of the old one, and a failure halfway leaves both parts
// in place. This test pins that mixed state and shows that the next good parse needs no clean-up
// before it.
TEST(DsParams, NameRepeatedInOneTextFailsAndTheNextParseMendsTheList) {
  TQxDs ds(nullptr);
  Access::AllocateParams(ds, ":x, :y");
  TQxParam* x = ds.GetUserParam(0);
  x->SetValue(Variant(int32_t{7}));

  // Both texts run on the same dataset, the second on what the first left. From X, Y the first
  // takes Y, adds B and stops at the second Y, leaving Y, B, X. The second adds ID in front and
  // stops at its repeat, leaving ID, Y, B, X.
  for (const char* sql : {":y, :b, :Y", ":id = :ID"}) {
    SCOPED_TRACE(sql);
    QxException e = CatchQx([&] { Access::AllocateParams(ds, sql); });
    EXPECT_EQ(e.ErrType, 1);
    EXPECT_EQ(e.ErrCode, 0);
    EXPECT_EQ(e.Message(), QxLoadStr(SQxParamNameReused));
    EXPECT_EQ(e.CallStack, "TQxDs.AllocateParams\r\n");
  }
  // The parameters found before the repeat, then the older ones.
  EXPECT_EQ(Names(ds), (std::vector<std::string>{"ID", "Y", "B", "X"}));
  // X was last in the list after two failed parses. It is still found by name, moves to the front
  // with its object and its value 7, and the names this text lacks are dropped.
  EXPECT_EQ(Access::AllocateParams(ds, "where x = :X"), "where x = ? ");
  EXPECT_EQ(Names(ds), (std::vector<std::string>{"X"}));
  EXPECT_EQ(Access::Params(ds)[0].get(), x);
  EXPECT_EQ(Access::Params(ds)[0]->FValue.AsInteger(), 7);
}

TEST(DsParams, ParametersNamedAgainKeepTheirObjectsAndValues) {
  TQxDs ds(nullptr);
  Access::AllocateParams(ds, "x :a :b");
  TQxParam* a = ds.GetUserParam(0);
  TQxParam* b = ds.GetUserParam(1);
  a->SetValue(Variant("first"));
  b->SetValue(Variant(int32_t{2}));

  // The list A, B becomes B, C, A: two objects change places around a new one. Names are matched
  // after upper-casing, so ":B" finds the parameter that ":b" made.
  EXPECT_EQ(Access::AllocateParams(ds, "y :B :c :a"), "y ?  ?  ? ");
  EXPECT_EQ(Names(ds), (std::vector<std::string>{"B", "C", "A"}));
  EXPECT_EQ(Access::Params(ds)[0].get(), b);
  EXPECT_EQ(Access::Params(ds)[2].get(), a);
  EXPECT_EQ(Access::Params(ds)[0]->FValue.AsInteger(), 2);
  EXPECT_EQ(Access::Params(ds)[2]->FValue.AsString(), "first");
  EXPECT_TRUE(Access::Params(ds)[1]->FValue.IsEmpty());

  // A text that no longer names A frees it.
  Access::AllocateParams(ds, ":c");
  EXPECT_EQ(Names(ds), (std::vector<std::string>{"C"}));
  // A comes back as a new parameter. Had the old object been kept somewhere, its value "first"
  // would show up here.
  Access::AllocateParams(ds, ":a");
  EXPECT_TRUE(Access::Params(ds)[0]->FValue.IsEmpty());
}

// A name that starts with an underscore belongs to the component and is marked in FInternal.
// GetUserParam counts past such names, so its index is not a position in the full list.
TEST(DsParams, UserParametersSkipTheComponentsOwnNames) {
  TQxDs ds(nullptr);
  ds.SetQuerySQL("select * from t where a = :_f and b = :b and c = :_g and d = :d");
  ASSERT_NE(ds.GetUserParam(0), nullptr);
  EXPECT_EQ(ds.GetUserParam(0)->FName, "B");
  EXPECT_EQ(ds.GetUserParam(1)->FName, "D");
  EXPECT_EQ(ds.GetUserParam(2), nullptr);
  EXPECT_EQ(ds.GetUserParam(-1), nullptr);
  // The user list holds positions in the full list _F, B, _G, D, so B and D stand there as 1 and
  // 3. Index 2 is past its end and gives null, as does -1.
  EXPECT_EQ(Access::UserParams(ds), (std::vector<int32_t>{1, 3}));
  EXPECT_EQ(Access::Params(ds)[0]->FInternal, 1);
  EXPECT_EQ(Access::Params(ds)[1]->FInternal, 0);

  ds.SetQuerySQL("select * from t where a = :_only");
  EXPECT_EQ(ds.GetUserParam(0), nullptr);
  EXPECT_EQ(Names(ds), (std::vector<std::string>{"_ONLY"}));
}

TEST(DsParams, TheStatementTextComesFromQuerySqlOrItsLinesAndTblWhereInTableMode) {
  TQxDs ds(nullptr);
  ds.QuerySqlLines()->Add("select :n");
  ds.QuerySqlLines()->Add("  from t  ");
  // Every line gets a line break, the last one included, and the blanks inside the lines are kept.
  EXPECT_EQ(Access::GetQuerySql(ds), "select :n\r\n  from t  \r\n");
  // A QuerySQL of nothing but white space counts as not set, so the text still comes from the
  // lines, and so does the parameter N.
  ds.SetQuerySQL(" \t ");
  EXPECT_EQ(Access::GetQuerySql(ds), "select :n\r\n  from t  \r\n");
  EXPECT_EQ(ds.GetUserParam(0)->FName, "N");
  ds.SetQuerySQL("  select :q  ");
  // The property gives back exactly what was set; the blanks are cut from the statement text
  // alone.
  EXPECT_EQ(ds.QuerySql(), "  select :q  ");
  EXPECT_EQ(Access::GetQuerySql(ds), "select :q");
  EXPECT_EQ(ds.GetUserParam(0)->FName, "Q");

  // In table mode the application's parameters live in TblWhere; the query text stays the text
  // of free SQL.
  ds.SetDsType(dsTable);
  ds.SetTblWhere("a = :w");
  EXPECT_EQ(ds.GetUserParam(0)->FName, "W");
  EXPECT_EQ(Access::GetQuerySql(ds), "select :q");
}

// The lookup compares case as it stands, so a caller has to pass the upper-case form that parsing
// stores. With A at 0 and 2 the first one wins, and a null list gives -1 like a name that is not
// there.
TEST(DsParams, IndexOfParamMatchesNamesExactly) {
  TQxParamList list;
  list.push_back(std::make_unique<TQxParam>("A", 0));
  list.push_back(std::make_unique<TQxParam>("B", 0));
  list.push_back(std::make_unique<TQxParam>("A", 0));
  EXPECT_EQ(IndexOfParam(&list, "A"), 0);
  EXPECT_EQ(IndexOfParam(&list, "B"), 1);
  EXPECT_EQ(IndexOfParam(&list, "b"), -1);
  EXPECT_EQ(IndexOfParam(nullptr, "A"), -1);
}

}  // namespace
}  // namespace qx
