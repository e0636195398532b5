// The filter tree: the condition text it renders (operators, null tests, null substitutions, the
// direction of key-order conditions), its parameter numbers, deleting items, handing values to
// parameters, and the key-boundary filter over the columns of a record.
#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <thread>

#include "components/QxDb/QxDbInternal.h"

namespace qx {
namespace {

// Exercises the filter tree by adding items to a TQxFlt and comparing the SQL condition text
// rendered from it. Items are linked when added and draw a parameter number from a process-wide
// counter; the text is made later by GetFltString from the tree, the sort order and the null
// substitutions. FltToDSParams then hands the items' values to the parameters of the same name.
// KeyBoundary reuses this fixture and adds a record buffer with column descriptions, from which
// KeyBoundaryToFlt builds the condition for the rows after a record. Expected texts depend on the
// counter, so it has to be set back before numbers are drawn.
class Filter : public ::testing::Test {
 protected:
  // Parameter names of each test start at "_1".
  void SetUp() override { GQxFltParamNo = 0; }

  // Renders afresh on each call from the present state of the tree, order and nullSubs, so a test
  // may change any of them between two calls and compare both texts.
  std::string Text(bool reversed = false) const {
    return flt.GetFltString(order, &nullSubs, reversed);
  }

  TQxFlt flt;
  TQxOrder order;
  TQxNullSubs nullSubs;
};

TEST_F(Filter, ConditionsRenderTheirOperatorsAndNullTests) {
  struct Case {
    TQxFltKind kind;
    Variant value;
    const char* text;
  };
  // A null value never becomes a parameter: it turns into a null test, or into the always-true
  // 11=11 for the two operators that include equality, since with NULL lowest no row is excluded
  // by >=. fkLike with null falls back to the same test as fkEqual.
  const Case cases[] = {
      {fkEqual, Variant(1), "F=:_1"},
      {fkEqual, Null(), "F  is null"},
      {fkLess, Variant(1), "F<:_1"},
      {fkLess, Null(), "F  is not null"},
      {fkLessEq, Variant(1), "F<=:_1"},
      {fkLessEq, Null(), "11=11"},
      {fkGreater, Variant(1), "F>:_1"},
      {fkGreater, Unassigned(), "F  is not null"},
      {fkGreaterEq, Variant(1), "F>=:_1"},
      {fkGreaterEq, Null(), "11=11"},
      {fkNotEqual, Variant(1), "F<>:_1"},
      {fkNotEqual, Null(), "F  is not null"},
      {fkLike, Variant("a%"), "F LIKE :_1"},
      {fkLike, Null(), "F  is null"},
      {fkSql, Variant("x in (1, 2)"), "x in (1, 2)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Every case expects its parameter to be _1, and the counter is shared by all filters, so it
    // is set back along with emptying the tree.
    GQxFltParamNo = 0;
    flt.Clear();
    // fkSql carries its whole condition in the value, which is why it is the one kind here added
    // without a field name.
    ASSERT_NE(flt.AddItem(nullptr, c.kind, c.kind == fkSql ? "" : "F", c.value), nullptr);
    EXPECT_EQ(Text(), c.text);
  }
}

// Each new item goes in front of its siblings, so the text runs from newest to oldest while the
// numbers follow the order of adding: B, added second, is :_2 and stands first.
TEST_F(Filter, NodesJoinTheirChildrenNewestFirstAndSkipEmptyOnes) {
  TQxFltItem* node = flt.AddItem(nullptr, fkOr, "", Null());
  flt.AddItem(node, fkEqual, "A", Variant(1));
  EXPECT_EQ(Text(), "A=:_1");  // one child: bare
  flt.AddItem(node, fkEqual, "B", Variant(2));
  TQxFltItem* empty = flt.AddItem(node, fkAnd, "", Null());
  // A node whose only child is itself an empty node must vanish too, or the text would gain an
  // empty pair of parentheses or a dangling "or".
  flt.AddItem(empty, fkAnd, "", Null());
  EXPECT_EQ(Text(), "(B=:_2) or (A=:_1)");
  flt.AddItem(nullptr, fkSql, "", Variant("x=1"));
  // Items at the root are joined with "and", and once there are two of them each gets its own
  // parentheses, so the "or" inside the older one keeps its meaning.
  EXPECT_EQ(Text(), "(x=1) and ((B=:_2) or (A=:_1))");
}

TEST_F(Filter, ConditionsCompareThroughTheirNullSubstitution) {
  // F and K get their substitutions from this list, J only from its order item below. K is in both
  // places but has no substitution of its own in the order, so its key conditions use -1 from
  // here.
  nullSubs.AssignText("F 0, K -1");
  order.StringToQxOrder("K, J 'zz'", false);
  struct Case {
    TQxFltKind kind;
    const char* field;
    Variant value;
    const char* text;
  };
  // A substitution wraps the column in isnull. For key conditions a null boundary is then compared
  // as the substitution itself, written into the text without a parameter; a plain fkEqual with
  // null still ends in a null test. The order's 'zz' is rendered as 'ZZ'.
  const Case cases[] = {
      {fkEqual, "F", Variant(1), "isnull( F, 0 ) =:_1"},
      {fkEqual, "F", Null(), "isnull( F, 0 )   is null"},
      // The order items' own substitutions count only for key-order conditions.
      {fkEqual, "J", Variant(1), "J=:_1"},
      {fkKeyGT, "J", Variant(1), "isnull( J, 'ZZ' ) >:_1"},
      {fkKeyGT, "J", Null(), "isnull( J, 'ZZ' ) >'ZZ'"},
      {fkKeyGE, "K", Variant(1), "isnull( K, -1 ) >=:_1"},
      {fkKeyEQ, "K", Null(), "isnull( K, -1 ) =-1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    GQxFltParamNo = 0;
    flt.Clear();
    flt.AddItem(nullptr, c.kind, c.field, c.value);
    EXPECT_EQ(Text(), c.text);
  }
  // Without a substitution list only the order's own ones apply.
  flt.Clear();
  // The last case of the loop had a null value and drew no number, so this condition is _1 without
  // another reset.
  flt.AddItem(nullptr, fkEqual, "F", Variant(1));
  EXPECT_EQ(flt.GetFltString(order, nullptr, false), "F=:_1");
}

// Key-order conditions point the way the ORDER BY runs for their column; NULL sorts lowest, so
// walking down the NULL rows come after every value and nothing comes after NULL.
TEST_F(Filter, KeyOrderConditionsFollowTheDirectionWithNullLowest) {
  // The effective direction is the item's own, flipped when reversed is set. For D with reversed
  // true the two cancel out, so fkKeyGT gives D>:_1, just as A does walking forward.
  order.StringToQxOrder("A, D DESC", false);
  struct Case {
    TQxFltKind kind;
    const char* field;
    bool reversed;
    bool null;
    const char* text;
  };
  // Walking down, a comparison with a value needs the extra "is null", because SQL's < is never
  // true for NULL and those rows would be lost. From a NULL boundary, "after" is every non-null
  // row going up and nothing (1=0) going down; including the boundary gives all rows going up and
  // only the NULL rows going down. fkKeyEQ ignores the direction.
  const Case cases[] = {
      {fkKeyGT, "A", false, false, "A>:_1"},
      {fkKeyGT, "A", true, false, "(A<:_1 or A  is null)"},
      {fkKeyGT, "D", false, false, "(D<:_1 or D  is null)"},
      {fkKeyGT, "D", true, false, "D>:_1"},
      {fkKeyGE, "A", false, false, "A>=:_1"},
      {fkKeyGE, "A", true, false, "(A<=:_1 or A  is null)"},
      {fkKeyGE, "D", false, false, "(D<=:_1 or D  is null)"},
      {fkKeyGE, "D", true, false, "D>=:_1"},
      {fkKeyEQ, "A", true, false, "A=:_1"},
      {fkKeyEQ, "D", false, false, "D=:_1"},
      // A column outside the order counts as ascending.
      {fkKeyGT, "X", false, false, "X>:_1"},
      {fkKeyGT, "X", true, false, "(X<:_1 or X  is null)"},
      // Boundary NULL.
      {fkKeyGT, "A", false, true, "A  is not null"},
      {fkKeyGT, "A", true, true, "1=0"},
      {fkKeyGT, "D", false, true, "1=0"},
      {fkKeyGT, "D", true, true, "D  is not null"},
      {fkKeyGE, "A", false, true, "11=11"},
      {fkKeyGE, "A", true, true, "A  is null"},
      {fkKeyGE, "D", false, true, "D  is null"},
      {fkKeyGE, "D", true, true, "11=11"},
      {fkKeyEQ, "A", false, true, "A  is null"},
      {fkKeyEQ, "D", false, true, "D  is null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    GQxFltParamNo = 0;
    flt.Clear();
    // The 5 never shows in the text, which names only the parameter; what matters is whether the
    // boundary is null.
    flt.AddItem(nullptr, c.kind, c.field, c.null ? Null() : Variant(5));
    EXPECT_EQ(Text(c.reversed), c.text);
  }
}

// AddItem reports a refusal by returning nullptr, before linking anything or drawing a number.
// Refused here are a blank field name, an fkSql item with a null or unassigned value, and any
// child under a condition, since only nodes may have children.
TEST_F(Filter, RefusedItemsLeaveTheTreeAndTheCounterAlone) {
  TQxFltItem* cond = flt.AddItem(nullptr, fkEqual, "A", Variant(1));
  EXPECT_EQ(flt.AddItem(nullptr, fkEqual, " \t", Variant(1)), nullptr);
  EXPECT_EQ(flt.AddItem(nullptr, fkSql, "", Null()), nullptr);
  EXPECT_EQ(flt.AddItem(nullptr, fkSql, "", Unassigned()), nullptr);
  EXPECT_EQ(flt.AddItem(cond, fkAnd, "", Null()), nullptr);
  EXPECT_EQ(flt.AddItem(cond, fkEqual, "B", Variant(2)), nullptr);
  EXPECT_EQ(flt.FFirst, cond);
  EXPECT_EQ(cond->Next, nullptr);
  EXPECT_EQ(cond->FirstChild, nullptr);
  // Only cond has drawn a number so far; a refused item that drew one would leave a gap and shift
  // later names.
  EXPECT_EQ(GQxFltParamNo.load(), 1);
  // A field name is kept as given; nodes take none.
  TQxFltItem* spaced = flt.AddItem(nullptr, fkEqual, " B ", Variant(1));
  EXPECT_EQ(spaced->FieldName, " B ");
  EXPECT_EQ(flt.AddItem(nullptr, fkAnd, "ignored", Variant(1))->FieldName, "");
}

TEST_F(Filter, OnlyLongLikeTextsAreCut) {
  const std::string text(200, 'x');
  TQxFltItem* like = flt.AddItem(nullptr, fkLike, "A", Variant(text));
  TQxFltItem* equal = flt.AddItem(nullptr, fkEqual, "A", Variant(text));
  // A LIKE value is cut to its first 126 characters, while the same 200 characters under fkEqual
  // stay whole. A text of exactly 126 is left as it is.
  EXPECT_EQ(like->Value.AsString(), text.substr(0, 126));
  EXPECT_EQ(equal->Value.AsString(), text);
  EXPECT_EQ(flt.AddItem(nullptr, fkLike, "A", Variant(text.substr(0, 126)))->Value.AsString(),
            text.substr(0, 126));
}

// The counter belongs to no single filter, so conditions of two filters can meet in one statement
// without sharing a name. An fkSql item uses up a number although its text never mentions it; a
// condition with null gets an empty name and uses none.
TEST_F(Filter, ParameterNumbersAreSharedAndWrapToZero) {
  TQxFlt other;
  EXPECT_EQ(flt.AddItem(nullptr, fkEqual, "A", Variant(1))->ParamName, "_1");
  EXPECT_EQ(other.AddItem(nullptr, fkEqual, "A", Variant(1))->ParamName, "_2");
  EXPECT_EQ(flt.AddItem(nullptr, fkSql, "", Variant("1=1"))->ParamName, "_3");
  EXPECT_EQ(flt.AddItem(nullptr, fkEqual, "A", Null())->ParamName, "");
  // Two draws from here cross the upper limit: the first returns INT32_MAX, the next 0 instead of
  // overflowing into negative numbers.
  GQxFltParamNo = INT32_MAX - 1;
  EXPECT_EQ(QxNextFltParamNo(), INT32_MAX);
  EXPECT_EQ(QxNextFltParamNo(), 0);
  EXPECT_EQ(QxNextFltParamNo(), 1);
}

TEST_F(Filter, ParameterNumbersDrawnOnManyThreadsAreAllDifferent) {
  constexpr int kThreads = 8;
  constexpr int kDraws = 2000;
  // The 16000 draws start 8000 below INT32_MAX: the first 8000 end at INT32_MAX and the rest are 0
  // to 7999, so no number may come twice.
  GQxFltParamNo = INT32_MAX - kThreads * kDraws / 2;  // the wrap happens on the way
  std::vector<std::vector<int32_t>> drawn(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&drawn, t] {
      // Each thread appends to its own vector, and the outer one was sized before the threads
      // started, so the counter is the only thing they contend for.
      for (int i = 0; i < kDraws; ++i) drawn[t].push_back(QxNextFltParamNo());
    });
  for (std::thread& t : threads) t.join();
  std::set<int32_t> all;
  for (const auto& d : drawn) all.insert(d.begin(), d.end());
  EXPECT_EQ(all.size(), static_cast<size_t>(kThreads * kDraws));
  // The set is sorted, so a smallest element of 0 shows that the wrap produced no negative number.
  EXPECT_EQ(*all.begin(), 0);
}

TEST_F(Filter, DeletingANodeTakesItsSubtreeAndKeepsTheSiblingsLinked) {
  TQxFltItem* root = flt.AddItem(nullptr, fkAnd, "", Null());
  TQxFltItem* c = flt.AddItem(root, fkEqual, "C", Variant(1));
  TQxFltItem* node = flt.AddItem(root, fkOr, "", Null());
  flt.AddItem(flt.AddItem(node, fkAnd, "", Null()), fkEqual, "X", Variant(2));
  flt.AddItem(node, fkEqual, "Y", Variant(3));
  TQxFltItem* a = flt.AddItem(root, fkEqual, "A", Variant(4));
  TQxFltItem* other = flt.AddItem(nullptr, fkEqual, "R", Variant(5));
  // The children of root are linked as A, node, C, newest first. Removing the middle one has to
  // join A and C in both directions and take the nested X and Y along.
  flt.DelItem(node);
  EXPECT_EQ(a->Next, c);
  EXPECT_EQ(c->Prev, a);
  // Remaining items keep the names they were given: 2 and 3 went with X and Y and are not handed
  // out again.
  EXPECT_EQ(Text(), "(R=:_5) and ((A=:_4) and (C=:_1))");
  // Removing the head of a list must also move the pointer that starts it: FirstChild of the
  // parent here, FFirst of the filter for a root item below.
  flt.DelItem(a);  // the first child
  EXPECT_EQ(root->FirstChild, c);
  EXPECT_EQ(c->Prev, nullptr);
  flt.DelItem(other);  // the first root item
  EXPECT_EQ(flt.FFirst, root);
  EXPECT_EQ(root->Prev, nullptr);
  EXPECT_EQ(Text(), "C=:_1");
  flt.Clear();
  EXPECT_EQ(flt.FFirst, nullptr);
  EXPECT_EQ(Text(), "");
}

TEST_F(Filter, ValuesGoToTheParametersThatNameThem) {
  flt.AddItem(nullptr, fkEqual, "A", Variant(10));
  TQxFltItem* node = flt.AddItem(nullptr, fkOr, "", Null());
  flt.AddItem(node, fkEqual, "B", Variant("b"));
  flt.AddItem(node, fkEqual, "C", Null());        // no parameter
  flt.AddItem(node, fkLike, "D", Variant("d%"));  // _3: left out of the list
  TQxParamList params;
  // Listed in a different order from the conditions, so that only matching by name can give the
  // right values. X matches no condition and must keep its 99.
  for (const char* name : {"X", "_2", "_1"}) params.push_back(std::make_unique<TQxParam>(name, 1));
  params[0]->SetValue(Variant(99));
  flt.FltToDSParams(&params);
  // A null list is accepted and ignored.
  flt.FltToDSParams(nullptr);
  EXPECT_EQ(params[0]->FValue, Variant(99));
  EXPECT_EQ(params[1]->FValue, Variant("b"));
  EXPECT_EQ(params[2]->FValue, Variant(10));
}

// ---- Record-bound conditions and the key-boundary filter --------------------------------------

// A record with the columns NAME (short string), ID (integer) and CODE (integer), each a status
// byte and its value, each a column that may hold NULL.
class KeyBoundary : public Filter {
 protected:
  // Lays the columns end to end: sizes 22, 5 and 5 give offsets 0, 22 and 27 and a record of 32
  // bytes. The record starts zeroed, and a zero status byte counts as a column holding a value, so
  // a test marks a null by writing csNull.
  void SetUp() override {
    Filter::SetUp();
    int32_t offset = 0;
    for (const auto& [name, size] : {std::pair{"NAME", 1 + 1 + 20}, {"ID", 1 + 4}, {"CODE", 5}}) {
      TQxFldDesc d;
      d.Index = static_cast<int32_t>(descs.size());
      d.Name = name;
      d.Offset = offset;
      d.Size = size;
      d.Nullable = true;
      offset += size;
      descs.push_back(d);
    }
    rec.assign(static_cast<size_t>(offset), 0);
  }
  std::vector<TQxKeyColumn> Keys(size_t count) {
    std::vector<TQxKeyColumn> keys;
    // Keys point into descs, so descs must not grow once they are taken; SetUp has filled it
    // completely by then. count may be at most 3.
    for (size_t i = 0; i < count; ++i) keys.push_back({descs[i].Name, &descs[i]});
    return keys;
  }
  // Points at the column's status byte, not at its value, which follows it.
  uint8_t* Column(size_t i) { return rec.data() + descs[i].Offset; }

  std::vector<TQxFldDesc> descs;
  std::vector<uint8_t> rec;
};

TEST_F(KeyBoundary, RendersTheRowsAfterTheRecordForOneTwoAndThreeItems) {
  struct Case {
    size_t items;
    bool exclusive;
    bool reversed;
    const char* text;
  };
  // A row lies after the record if its first key is greater, or the first is equal and the second
  // greater, and so on. With n items that makes n branches and n(n+1)/2 conditions, so three items
  // use _1 to _6. Only the longest branch, where all earlier keys are equal, may include the
  // record itself; exclusive turns its >= into >, and the shorter branches are strict either way.
  const Case cases[] = {
      {1, false, false, "NAME>=:_1"},
      {1, true, false, "NAME>:_1"},
      {1, true, true, "(NAME<:_1 or NAME  is null)"},
      {2, false, false, "(NAME>:_3) or ((ID>=:_2) and (NAME=:_1))"},
      {2, true, false, "(NAME>:_3) or ((ID>:_2) and (NAME=:_1))"},
      {2, false, true,
       "((NAME<:_3 or NAME  is null)) or (((ID<=:_2 or ID  is null)) and (NAME=:_1))"},
      {3, false, false,
       "(NAME>:_6) or ((ID>:_5) and (NAME=:_4)) or ((CODE>=:_3) and (ID=:_2) and (NAME=:_1))"},
      {3, true, false,
       "(NAME>:_6) or ((ID>:_5) and (NAME=:_4)) or ((CODE>:_3) and (ID=:_2) and (NAME=:_1))"},
  };
  order.StringToQxOrder("NAME, ID, CODE", false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    GQxFltParamNo = 0;
    flt.Clear();
    TQxFltItem* root = KeyBoundaryToFlt(flt, Keys(c.items), rec.data(), c.exclusive);
    EXPECT_EQ(root, flt.FFirst);
    EXPECT_EQ(root->Kind, fkAnd);
    // With one item there is a single branch, so the condition hangs directly under the root and
    // no fkOr node is made.
    EXPECT_EQ(root->FirstChild->Kind, c.items == 1 ? (c.exclusive ? fkKeyGT : fkKeyGE) : fkOr);
    EXPECT_EQ(Text(c.reversed), c.text);
  }
}

// Walking down over a column that holds no NULL, the boundary is a plain range, which the engine
// reads from the boundary on through an index instead of passing every row after it.
TEST_F(KeyBoundary, AColumnWithoutNullsIsAPlainRangeWalkingDown) {
  order.StringToQxOrder("NAME, ID", false);
  // Only ID loses its "is null" part; NAME may still hold NULL and keeps it.
  descs[1].Nullable = false;
  KeyBoundaryToFlt(flt, Keys(2), rec.data(), false);
  EXPECT_EQ(Text(true), "((NAME<:_3 or NAME  is null)) or ((ID<=:_2) and (NAME=:_1))");
}

TEST_F(KeyBoundary, DescendingItemsAndNullColumnsOfTheRecord) {
  order.StringToQxOrder("NAME DESC, ID", false);
  Column(0)[0] = csNull;
  KeyBoundaryToFlt(flt, Keys(2), rec.data(), false);
  // NAME descends and NULL sorts lowest, so nothing follows it and the first branch is 1=0,
  // leaving only rows with NAME null to be told apart by ID. The NAME conditions draw no numbers,
  // so ID gets _1.
  EXPECT_EQ(Text(false), "(1=0) or ((ID>=:_1) and (NAME  is null))");
  EXPECT_EQ(Text(true), "(NAME  is not null) or (((ID<=:_1 or ID  is null)) and (NAME  is null))");
  // With a substitution the column sorts by it and is never NULL.
  nullSubs.AssignText("NAME ''");
  // The tree was built before the substitution was set, yet its text follows it: substitutions are
  // applied when rendering, not when adding items.
  EXPECT_EQ(Text(false), "(isnull( NAME, '' ) <'') or ((ID>=:_1) and (isnull( NAME, '' ) =''))");
}

TEST_F(KeyBoundary, ConditionsAreBoundToTheRecordsColumns) {
  Column(1)[0] = csNull;  // ID
  TQxFltItem* root = KeyBoundaryToFlt(flt, Keys(3), rec.data(), true);
  // NAME=_1 ID(null) CODE>_2 | NAME=_3 ID>(null) | NAME>_4
  TQxParamList params;
  for (int i = 1; i <= 4; ++i)
    params.push_back(std::make_unique<TQxParam>("_" + std::to_string(i), 1));
  flt.FltToDSParams(&params);
  // Index of the column expected behind each of _1 to _4. ID appears nowhere, since its null
  // conditions have no parameter.
  const size_t column[] = {0, 2, 0, 0};
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    // The parameter receives the address inside the record and the column's description, while
    // FValue stays null. Nothing is copied here, so the record must stay in place as long as the
    // parameters refer to it.
    EXPECT_EQ(params[i]->FBuffer, Column(column[i]));
    EXPECT_EQ(params[i]->FBufDesc, &descs[column[i]]);
    EXPECT_TRUE(VarIsNull(params[i]->FValue));
  }
  // The caller removes the boundary again.
  flt.DelItem(root);
  EXPECT_EQ(flt.FFirst, nullptr);
}

TEST_F(KeyBoundary, NoItemsGiveAnEmptyRoot) {
  TQxFltItem* root = KeyBoundaryToFlt(flt, {}, rec.data(), false);
  // The root is returned even without keys, so a caller can delete it in the same way; being
  // empty, it adds nothing to the text.
  EXPECT_EQ(root->FirstChild, nullptr);
  EXPECT_EQ(Text(), "");
}

// An application's value is never taken for an address, whatever it holds.
TEST_F(KeyBoundary, AnApplicationsArrayOfIntegersStaysAValue) {
  // Holds the very addresses a record-bound condition would carry, as plain integers. Only the
  // separate type TQxFltRecValue binds an item to a record, so this array must come through as an
  // ordinary value.
  const Variant array = VarArrayOf({Variant(reinterpret_cast<int64_t>(Column(0))),
                                    Variant(reinterpret_cast<int64_t>(&descs[0]))});
  TQxFltItem* item = flt.AddItem(nullptr, fkKeyEQ, "NAME", array);
  EXPECT_EQ(item->ColDesc, nullptr);
  EXPECT_EQ(item->Column, nullptr);
  EXPECT_EQ(item->Value, array);
  TQxParamList params;
  params.push_back(std::make_unique<TQxParam>("_1", 1));
  flt.FltToDSParams(&params);
  EXPECT_EQ(params[0]->FBuffer, nullptr);
  EXPECT_EQ(params[0]->FValue, array);
  // Record-bound conditions need both addresses and a field.
  EXPECT_EQ(flt.AddItem(nullptr, fkKeyEQ, "NAME", TQxFltRecValue{nullptr, &descs[0]}), nullptr);
  EXPECT_EQ(flt.AddItem(nullptr, fkKeyEQ, "NAME", TQxFltRecValue{Column(0), nullptr}), nullptr);
  EXPECT_EQ(flt.AddItem(nullptr, fkKeyEQ, "", TQxFltRecValue{Column(0), &descs[0]}), nullptr);
  EXPECT_EQ(flt.AddItem(nullptr, fkSql, "x", TQxFltRecValue{Column(0), &descs[0]}), nullptr);
}

}  // namespace
}  // namespace qx
