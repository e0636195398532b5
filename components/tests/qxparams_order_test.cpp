// Statement parameters, order lists, null substitutions and their tokenizer.
#include <gtest/gtest.h>

#include <string>

#include "components/QxDsBase.h"
#include "components/QxUtilsParams.h"

namespace qx {
namespace {

// Tests how order and key texts merge into one item list, how null substitutions are found, how
// the tokenizer splits text, and how a parameter switches between a value and a buffer. Parse
// feeds the order text first and the keys second, and ExpectItems compares the resulting list item
// by item. The substitution test reuses one object, so it also relies on AssignText replacing the
// earlier pairs. The tokenizer calls hand a one-based position on from call to call.
struct ExpectedItem {
  const char* name;
  uint8_t flags;
  const char* nullSubs;
};

// A fatal assertion leaves only this helper, not the test that called it. The count is compared
// first so that the loop never asks for an item the list lacks.
void ExpectItems(const TQxOrder& order, std::initializer_list<ExpectedItem> expected) {
  ASSERT_EQ(order.GetItemCount(), static_cast<int32_t>(expected.size()));
  int32_t i = 0;
  for (const ExpectedItem& e : expected) {
    const TQxOrderItem* item = order.GetItem(i++);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->FieldName, e.name);
    EXPECT_EQ(item->Flags, e.flags) << e.name;
    EXPECT_EQ(item->NullSubs, e.nullSubs) << e.name;
  }
}

TQxOrder Parse(const std::string& order, const std::string& keys) {
  TQxOrder o;
  o.StringToQxOrder(order, false);
  o.StringToQxOrder(keys, true);
  return o;
}

TEST(QxOrder, OrderThenKeys) {
  TQxOrder o = Parse("name desc, id", "id");
  ExpectItems(o, {{"NAME", ofDesc, ""}, {"ID", ofKey, ""}});
  // The result is 2 for a descending field, 1 for an ascending one and 0 for a field that is not
  // in the list.
  EXPECT_EQ(o.GetFieldSort("NAME"), 2);
  EXPECT_EQ(o.GetFieldSort("id"), 1);
  EXPECT_EQ(o.GetFieldSort("other"), 0);
  EXPECT_EQ(o.GetItem(2), nullptr);
  EXPECT_EQ(o.GetItem(-1), nullptr);
}

TEST(QxOrder, EntryForms) {
  struct Case {
    const char* text;
    std::vector<ExpectedItem> items;
  };
  // An empty entry ends the list, so "A, , B" yields A alone. Names and expressions come out in
  // upper case, quoted text included.
  const Case cases[] = {
      {"", {}},
      {"  ", {}},
      {"A, , B", {{"A", 0, ""}}},
      {"A,,B", {{"A", 0, ""}}},
      // A comma inside parentheses belongs to the expression.
      {"price isnull(cost, 0), id", {{"PRICE", 0, "ISNULL(COST, 0)"}, {"ID", 0, ""}}},
      // After DESC the whole rest is the expression; without it only the next token.
      {"a desc coalesce(b, 0) + 1", {{"A", ofDesc, "COALESCE(B, 0) + 1"}}},
      {"a coalesce(b, 0) + 1", {{"A", 0, "COALESCE(B, 0)"}}},
      {"a 'x y' z", {{"A", 0, "'X Y'"}}},
      // A field named twice keeps its first direction and expression.
      {"a desc 1, a 2, b", {{"A", ofDesc, "1"}, {"B", 0, ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TQxOrder o;
    o.StringToQxOrder(c.text, false);
    // A wrong count has to stop the test here, because the loop below dereferences GetItem without
    // a null check.
    ASSERT_EQ(o.GetItemCount(), static_cast<int32_t>(c.items.size()));
    for (size_t i = 0; i < c.items.size(); ++i) {
      EXPECT_EQ(o.GetItem(i)->FieldName, c.items[i].name);
      EXPECT_EQ(o.GetItem(i)->Flags, c.items[i].flags);
      EXPECT_EQ(o.GetItem(i)->NullSubs, c.items[i].nullSubs);
    }
  }
}

TEST(QxOrder, EmptyOrderWithKeys) {
  ExpectItems(Parse("", "id"), {{"ID", ofKey, ""}});
}

TEST(QxOrder, KeysMarkExistingItemsAndClearEmpties) {
  TQxOrder o = Parse("b, a desc", "a, c");
  // The key a is already in the list, so it keeps its place and direction and only gains ofKey; c
  // is missing and is appended as a key.
  ExpectItems(o, {{"B", 0, ""}, {"A", ofDesc | ofKey, ""}, {"C", ofKey, ""}});
  EXPECT_TRUE(o.SetFldNum("c", 7));
  EXPECT_FALSE(o.SetFldNum("zz", 1));
  EXPECT_EQ(o.GetItem(2)->FldNum, 7);
  EXPECT_EQ(o.GetIndexByName("a"), 1);
  o.Clear();
  EXPECT_EQ(o.GetItemCount(), 0);
}

TEST(QxOrder, OwnExpressionWinsOverNullSubs) {
  TQxNullSubs subs;
  subs.AssignText("A 1, B 2");
  TQxOrder o = Parse("a 0, b", "");
  // The item's own expression 0 hides the 1 that subs holds for A; B has none of its own and falls
  // back to subs.
  EXPECT_EQ(o.GetNullSubsByName("A", &subs), "0");
  EXPECT_EQ(o.GetNullSubsByName("B", &subs), "2");
  EXPECT_EQ(o.GetNullSubsByName("Z", &subs), "");
  EXPECT_EQ(o.GetNullSubsByName("B", nullptr), "");
  EXPECT_EQ(o.GetNullSubsByIndex(0, &subs), "0");
  EXPECT_EQ(o.GetNullSubsByIndex(1, &subs), "2");
  EXPECT_EQ(o.GetNullSubsByIndex(5, &subs), "");
}

TEST(QxNullSubs, Pairs) {
  TQxNullSubs s;
  s.AssignText("COST PRICE, PRICE 0");
  EXPECT_EQ(s.GetNullSubs("PRICE"), "0");
  // The lookup takes one step only: COST gives PRICE, although PRICE has a substitute of its own.
  EXPECT_EQ(s.GetNullSubs("cost"), "PRICE");
  EXPECT_EQ(s.GetNullSubs("other"), "");

  s.AssignText("BARE, COST 0");
  EXPECT_EQ(s.GetNullSubs("COST"), "0");
  // A name without an expression reads like an unknown name, but it does not end the list as an
  // empty entry does.
  EXPECT_EQ(s.GetNullSubs("BARE"), "");

  s.AssignText("A coalesce(x, y, 0), B 1");
  // Unlike the order list, the expression keeps its letter case here.
  EXPECT_EQ(s.GetNullSubs("A"), "coalesce(x, y, 0)");
  EXPECT_EQ(s.GetNullSubs("B"), "1");

  // An unclosed parenthesis drops that entry and every later one.
  s.AssignText("A 1, B f(x, C 2");
  EXPECT_EQ(s.GetNullSubs("A"), "1");
  EXPECT_EQ(s.GetNullSubs("B"), "");
  EXPECT_EQ(s.GetNullSubs("C"), "");

  // An empty entry ends the list.
  s.AssignText("A 1,, B 2");
  EXPECT_EQ(s.GetNullSubs("B"), "");

  // Names compare without case for Cyrillic letters too.
  s.AssignText("\xD6\xC5\xCD\xC0 0");  // ЦЕНА
  EXPECT_EQ(s.GetNullSubs("\xF6\xE5\xED\xE0"), "0");
  s.Clear();
  EXPECT_EQ(s.GetNullSubs("A"), "");
}

TEST(QxTokenizer, GetTokenRespectsQuotesAndParentheses) {
  const std::string text = " a , 'b,c' , (d, (e, f)) , \"g,h\" ";
  int32_t pos = 1;
  EXPECT_EQ(GetToken(text, ',', pos), "a");
  EXPECT_EQ(GetToken(text, ',', pos), "'b,c'");
  EXPECT_EQ(GetToken(text, ',', pos), "(d, (e, f))");
  EXPECT_EQ(GetToken(text, ',', pos), "\"g,h\"");
  // Once the text is used up, the position rests one past the last character, and a further call
  // returns an empty token.
  EXPECT_EQ(pos, static_cast<int32_t>(text.size()) + 1);
  EXPECT_EQ(GetToken(text, ',', pos), "");
}

TEST(QxTokenizer, BracketStack) {
  std::string stack;
  EXPECT_TRUE(InBrackets('(', stack));
  // The result tells whether anything is still open. The stack now holds the parenthesis with the
  // quote on top, so the next ")" counts as quoted text.
  EXPECT_TRUE(InBrackets('\'', stack));
  EXPECT_TRUE(InBrackets(')', stack));   // does not match the quote on top
  EXPECT_TRUE(InBrackets('\'', stack));  // closes the quote
  EXPECT_FALSE(InBrackets(')', stack));  // closes the parenthesis
  EXPECT_FALSE(InBrackets('x', stack));
  EXPECT_EQ(CharIndex('(', "\"'("), 2);
  EXPECT_EQ(CharIndex('x', "\"'("), -1);
}

TEST(QxTokenizer, NullSubsItemLeavesPosOnUnclosedParenthesis) {
  std::string item;
  int32_t pos = 1;
  // On failure the position stays at 1, so the next call can start from it without a reset.
  EXPECT_FALSE(GetNullSubsItem("f(a, b", item, pos));
  EXPECT_EQ(pos, 1);
  EXPECT_TRUE(GetNullSubsItem("x 1,y 2", item, pos));
  EXPECT_EQ(item, "x 1");
  // "x 1" fills positions 1 to 3 and the comma is 4, so the next item starts at 5.
  EXPECT_EQ(pos, 5);
}

TEST(QxParam, ValueAndBinding) {
  TQxParam p("_F1", 1);
  EXPECT_EQ(p.FName, "_F1");
  EXPECT_EQ(p.FInternal, 1);
  EXPECT_TRUE(p.FValue.IsEmpty());
  EXPECT_EQ(p.FParamType, ptInput);

  uint8_t column[5] = {};
  TQxFldDesc fieldDesc;
  TQxFldDesc* desc = &fieldDesc;
  p.SetValue(Variant(int32_t{5}));
  p.SetAsBuffer(desc, column);
  // Binding a buffer drops the value, and SetValue below drops the binding, so a parameter has one
  // source at a time.
  EXPECT_TRUE(p.FValue.IsNull());
  EXPECT_EQ(p.FBufDesc, desc);
  EXPECT_EQ(p.FBuffer, column);

  p.SetValue(Variant("x"));
  EXPECT_EQ(p.FBufDesc, nullptr);
  EXPECT_EQ(p.FBuffer, nullptr);
  EXPECT_EQ(p.FValue.AsString(), "x");
}

}  // namespace
}  // namespace qx
