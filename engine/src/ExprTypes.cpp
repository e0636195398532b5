// The type of an expression, as a typed SQL engine describes it: a string function keeps the type
// of the text it works on (upper, lower, trim, substr, replace ...), a concatenation is as long as
// its parts together, a literal as long as itself, a CASE (coalesce, ifnull ...) takes the type
// all its results fit in, arithmetic gives numbers, a comparison an integer, a column its
// declared type (which the caller finds). Only text that cannot be bounded is a long value; what
// cannot be told (a host variable, a function not known here) is left unknown. A small
// precedence parser over the tokens of the expression.
#include "engine/src/ExprTypes.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

namespace qx::engine {
namespace {

// ItemType runs a fresh Parser over a range of tokens, and the parser computes types while it
// reads, without building a tree. Expr handles binary operators by precedence, Unary the prefixes
// and Primary the operands, asking the ExprContext for the types of columns, scalar subqueries and
// variables. Operand types are merged by Common, Arithmetic and Concat, which measure text in
// bytes through TextWidth and turn the sum or maximum back into a type with TextOfWidth. The
// methods share the position pos_ and the flag failed_; once that flag is set, the whole
// expression is unknown.
Ty Known(int16_t type, int len) {
  Ty x;
  x.kind = Ty::Known;
  x.t = {type, static_cast<int16_t>(std::clamp(len, 0, static_cast<int>(kLongLength)))};
  return x;
}
Ty NullTy() {
  Ty x;
  x.kind = Ty::Null;
  return x;
}
const Ty kInt = Known(SQLT_INT, 4);
const Ty kBigint = Known(SQLT_BIGINT, 8);
const Ty kDouble = Known(SQLT_DOUBLE, 8);
const Ty kLongText = Known(SQLT_LONGVARCHAR, kLongLength);
const Ty kLongBinary = Known(SQLT_LONGBINARY, kLongLength);

// Text of `width` bytes: VARCHAR(width), a long value beyond the longest VARCHAR.
Ty TextOfWidth(long width) {
  // A negative width means no bound and also gives a long value. A VARCHAR's length counts 3 bytes
  // more than its text: width 5 is stored as 8, and width 0 is raised to 1 and stored as 4.
  if (width < 0 || width > kLongLength - 3) return kLongText;
  return Known(SQLT_VARCHAR, static_cast<int>(std::max(width, 1L)) + 3);
}

bool IsTextType(int16_t t) {
  return t == SQLT_VARCHAR || t == SQLT_FIXCHAR || t == SQLT_LONGVARCHAR || t == SQLT_STRING;
}
bool IsBinaryType(int16_t t) {
  return t == SQLT_BINARY || t == SQLT_LONGBINARY;
}
bool IsDateType(int16_t t) {
  return t == SQLT_DATE || t == SQLT_TIME || t == SQLT_TIMESTAMP || t == SQLT_DATETIME;
}
bool IsNumberType(int16_t t) {
  return IsIntegerType(t) || t == SQLT_DOUBLE || t == SQLT_FLOAT || t == SQLT_DECIMAL;
}

// The most bytes a value of the type takes as text (SQLite's text of a number included); -1
// when that has no bound.
long TextWidth(const SqlType& t) {
  // Only the variable-length types carry the 3 extra bytes; FIXCHAR and STRING lengths are the
  // text itself. Integer widths include the sign, as in the 11 characters of -2147483648.
  switch (t.type) {
    case SQLT_VARCHAR:
    case SQLT_BINARY:
      return t.len - 3;
    case SQLT_FIXCHAR:
    case SQLT_STRING:
      return t.len;
    case SQLT_INT:
      return 11;
    case SQLT_SMALLINT:
      return 6;
    case SQLT_TINYINT:
      return 4;
    case SQLT_BIT:
      return 1;
    case SQLT_UNSINT:
      return 10;
    case SQLT_UNSSMALLINT:
      return 5;
    case SQLT_BIGINT:
    case SQLT_UNSBIGINT:
      return 20;
    case SQLT_DOUBLE:
    case SQLT_FLOAT:
      return 24;
    case SQLT_DECIMAL:
      // A DECIMAL's length packs precision in the low byte and scale in the high byte. The 2 extra
      // bytes leave room for a sign and a point: precision 30 gives 32, while precision 10 gives
      // the 24 of a real number.
      return std::max(24, (t.len & 0xFF) + 2);  // kept as a real number, or as its digits
    case SQLT_DATE:
    case SQLT_TIME:
    case SQLT_TIMESTAMP:
    case SQLT_DATETIME:
      return 26;
    default:
      return -1;
  }
}

// A value of the type as text (what a string function makes of it).
Ty AsText(const Ty& x) {
  // NULL and unknown pass through unchanged, so callers must still test the kind before using the
  // width. Text types keep their exact type, FIXCHAR included.
  if (x.kind != Ty::Known) return x;
  if (IsTextType(x.t.type)) return x;
  if (x.t.type == SQLT_LONGBINARY) return kLongText;
  return TextOfWidth(TextWidth(x.t));
}

// The integer type that holds the values of both.
int IntegerRank(int16_t t) {
  // Ranks order the integer types by the range they need. Unsigned SMALLINT ranks with INT because
  // 65535 does not fit a SMALLINT, and unsigned INT falls to the default rank of BIGINT for the
  // same reason.
  switch (t) {
    case SQLT_BIT:
      return 0;
    case SQLT_TINYINT:
      return 1;
    case SQLT_SMALLINT:
      return 2;
    case SQLT_UNSSMALLINT:
    case SQLT_INT:
      return 3;
    default:
      return 4;
  }
}

}  // namespace

// NULL is the neutral element: it yields to the other type, even to an unknown one, which lets
// callers start a fold from NullTy(). Unknown wins over every known type. The tests below run from
// narrow families to wide ones, and the text case at the end relies on binaries having been dealt
// with before it.
Ty Common(const Ty& a, const Ty& b) {
  if (a.kind == Ty::Null) return b;
  if (b.kind == Ty::Null) return a;
  if (a.kind == Ty::Unknown || b.kind == Ty::Unknown) return Ty{};
  int16_t x = a.t.type, y = b.t.type;
  if (x == y && a.t.len == b.t.len) return a;
  if (IsIntegerType(x) && IsIntegerType(y)) {
    int r = std::max(IntegerRank(x), IntegerRank(y));
    // Different types of rank 2 or less meet in SMALLINT, so BIT with TINYINT gives SMALLINT.
    return r <= 2 ? Known(SQLT_SMALLINT, 2) : r == 3 ? kInt : kBigint;
  }
  if (x == SQLT_DECIMAL && y == SQLT_DECIMAL) {
    // Whole digits and scale are maximised apart so that neither side loses digits. DECIMAL(10,2)
    // with DECIMAL(8,4) needs 8 whole digits and 4 decimals, giving DECIMAL(12,4), packed as 12 +
    // 256 * 4 = 1036. With at most 127 digits the packed value stays within 16 signed bits.
    int scale = std::max(a.t.len >> 8, b.t.len >> 8);
    int whole = std::max((a.t.len & 0xFF) - (a.t.len >> 8), (b.t.len & 0xFF) - (b.t.len >> 8));
    if (whole + scale <= 127) return Known(SQLT_DECIMAL, whole + scale + 256 * scale);
    return kDouble;
  }
  // Integer pairs and DECIMAL pairs have returned by now, except a DECIMAL pair handled above as
  // DOUBLE, so what is left is a mix such as INT with DECIMAL.
  if (IsNumberType(x) && IsNumberType(y)) return kDouble;
  if (IsDateType(x) && IsDateType(y)) return Known(SQLT_TIMESTAMP, 26);
  if (IsBinaryType(x) || IsBinaryType(y)) {
    if (x == SQLT_BINARY && y == SQLT_BINARY) return Known(SQLT_BINARY, std::max(a.t.len, b.t.len));
    return kLongBinary;
  }
  // Text with text, numbers or date-times: text as long as the longest.
  long wa = TextWidth(a.t), wb = TextWidth(b.t);
  // VARCHAR(5) with INT gives VARCHAR(11), since the number may need 11 bytes as text.
  if (wa < 0 || wb < 0) return kLongText;
  return TextOfWidth(std::max(wa, wb));
}

namespace {

// + - * / % of two operands: integers stay integers, anything else may be a real number.
Ty Arithmetic(const Ty& a, const Ty& b) {
  if (a.kind == Ty::Null || b.kind == Ty::Null) return NullTy();
  // The result is BIGINT even for two INTs, because their sum or product can exceed the INT range.
  if (a.kind == Ty::Known && b.kind == Ty::Known && IsIntegerType(a.t.type) &&
      IsIntegerType(b.t.type))
    return kBigint;
  return kDouble;
}

// a || b: as long as both together.
Ty Concat(const Ty& a, const Ty& b) {
  if (a.kind == Ty::Null || b.kind == Ty::Null) return NullTy();
  if (a.kind == Ty::Unknown || b.kind == Ty::Unknown) return kLongText;
  // 'ab' joined to an INT column gives 2 + 11 = 13 bytes, a VARCHAR stored with length 16.
  long wa = TextWidth(a.t), wb = TextWidth(b.t);
  if (wa < 0 || wb < 0) return kLongText;
  return TextOfWidth(wa + wb);
}

// The type of a number literal.
Ty NumberLiteral(std::string_view text, bool negative) {
  // The hexadecimal test is needed here because the digit E in 0xE5 would otherwise pass for an
  // exponent.
  bool integer = text.find_first_of(".eE") == std::string_view::npos ||
                 (text.size() > 2 && (text[1] == 'x' || text[1] == 'X'));
  if (!integer) return kDouble;
  if (text.size() > 2 && (text[1] == 'x' || text[1] == 'X')) return kBigint;
  std::string digits(text);
  digits.erase(std::remove(digits.begin(), digits.end(), '_'), digits.end());
  // Nineteen digits at most stay below 2^64, so strtoull cannot overflow. Longer literals become
  // DOUBLE, leading zeros counted.
  if (digits.size() > 19) return kDouble;
  unsigned long long v = std::strtoull(digits.c_str(), nullptr, 10);
  // The negative range reaches one further: 2147483648 is an INT after a minus sign and a BIGINT
  // without one.
  if (v <= (negative ? 2147483648ULL : 2147483647ULL)) return kInt;
  if (v <= (negative ? 9223372036854775808ULL : 9223372036854775807ULL)) return kBigint;
  return kDouble;
}

// Bytes of a string literal's value.
long StringLength(std::string_view quoted) {
  long n = static_cast<long>(quoted.size()) - 2;
  // A doubled quote stands for one character, and the extra step keeps its second half from
  // starting another pair. 'it''s' has 7 characters in the source, less 2 quotes and 1 doubling,
  // so 4.
  for (size_t i = 1; i + 1 < quoted.size(); ++i)
    if (quoted[i] == '\'' && quoted[i + 1] == '\'') {
      --n;
      ++i;
    }
  return n;
}

// A precedence parser of one expression over tokens without blanks.
class Parser {
 public:
  Parser(const std::vector<Token>& t, size_t begin, size_t end, const ExprContext& cx)
      : t_(t), pos_(begin), end_(end), cx_(cx) {}

  // The expression's type, and whether the tokens after it are only an alias.
  Ty Item() {
    Ty x = Expr(0);
    if (pos_ < end_ && At("as")) ++pos_;
    if (pos_ < end_ && (t_[pos_].kind == Token::Word || t_[pos_].kind == Token::QuotedId ||
                        t_[pos_].kind == Token::String))
      ++pos_;
    // Tokens left over mean that the expression was not understood to its end, so a type found for
    // its first part is discarded.
    return pos_ == end_ ? x : Ty{};
  }

 private:
  bool At(std::string_view word, size_t k = 0) const {
    return pos_ + k < end_ && t_[pos_ + k].Is(word);
  }
  bool AtPunct(char c, size_t k = 0) const { return pos_ + k < end_ && t_[pos_ + k].IsPunct(c); }
  bool AtOp(std::string_view op) const {
    return pos_ < end_ && t_[pos_].kind == Token::Punct && t_[pos_].text == op;
  }
  // Moves past the parenthesis at pos_ and everything up to its closing one.
  size_t SkipParens() {
    // Must start on an opening parenthesis. Nested pairs are counted, and a missing closing one
    // fails the whole parse.
    int depth = 0;
    size_t from = pos_;
    for (; pos_ < end_; ++pos_) {
      if (t_[pos_].IsPunct('(')) ++depth;
      if (t_[pos_].IsPunct(')') && --depth == 0) return ++pos_, from;
    }
    failed_ = true;
    return from;
  }

  // Precedence of the binary operator at pos_, -1 for none.
  int Precedence() const {
    // Higher numbers bind tighter. NOT counts as an operator here only after an operand, as in NOT
    // IN or NOT NULL; the prefix NOT is read in Unary.
    if (pos_ >= end_) return -1;
    const Token& k = t_[pos_];
    if (k.Is("or")) return 1;
    if (k.Is("and")) return 2;
    if (k.Is("is") || k.Is("in") || k.Is("like") || k.Is("glob") || k.Is("match") ||
        k.Is("regexp") || k.Is("between") || k.Is("isnull") || k.Is("notnull") || k.Is("not") ||
        AtOp("=") || AtOp("==") || AtOp("!=") || AtOp("<>"))
      return 4;
    if (AtOp("<") || AtOp("<=") || AtOp(">") || AtOp(">=")) return 5;
    if (AtOp("&") || AtOp("|") || AtOp("<<") || AtOp(">>")) return 7;
    if (AtOp("+") || AtOp("-")) return 8;
    if (AtOp("*") || AtOp("/") || AtOp("%")) return 9;
    if (AtOp("||")) return 10;
    if (k.Is("collate")) return 11;
    return -1;
  }

  // Reads an operand and then each operator of precedence min or higher. Right operands are read
  // with p + 1, which makes operators group to the left: in a - b - c the operand of the first
  // minus stops before the second. In a + b * c it takes in the product, since 9 is not below 9.
  Ty Expr(int min) {
    Ty x = Unary();
    while (!failed_) {
      int p = Precedence();
      if (p < 0 || p < min) break;
      if (At("collate")) {
        // This can step beyond end_ on a truncated expression. The other position tests use < or
        // >= and so see the end, and the equality test in Item then gives unknown.
        pos_ += 2;
        continue;
      }
      // These have no right operand, and NOT NULL must be recognised before the NOT below is
      // consumed on behalf of IN, BETWEEN or LIKE.
      if (At("isnull") || At("notnull") || (At("not") && At("null", 1))) {
        pos_ += At("not") ? 2 : 1;
        x = kInt;
        continue;
      }
      if (At("is")) {
        ++pos_;
        if (At("not")) ++pos_;
        if (At("distinct")) pos_ += 2;  // DISTINCT FROM
        Expr(p + 1);
        x = kInt;
        continue;
      }
      if (At("not") && ++pos_ >= end_) return Fail();
      if (At("in")) {
        // The list or subquery is skipped unread, since the answer is an integer whatever it
        // holds. A table name takes one token, or three with its schema.
        ++pos_;
        if (AtPunct('(')) {
          SkipParens();
        } else {  // a table, or a table-valued function
          pos_ += AtPunct('.', 1) ? 3 : 1;
          if (AtPunct('(')) SkipParens();
        }
        x = kInt;
        continue;
      }
      if (At("between")) {
        ++pos_;
        // The lower bound is read at precedence 5, so it stops before the AND that separates the
        // bounds instead of taking it as a logical operator.
        Expr(p + 1);
        if (!At("and")) return Fail();
        ++pos_;
        Expr(p + 1);
        x = kInt;
        continue;
      }
      const Token& op = t_[pos_++];
      Ty y = Expr(p + 1);
      if (op.Is("like") || op.Is("glob") || op.Is("match") || op.Is("regexp")) {
        // ESCAPE has no precedence of its own, so the pattern ends in front of it.
        if (At("escape")) {
          ++pos_;
          Expr(p + 1);
        }
        x = kInt;
      } else if (p == 1 || p == 2 || p == 4 || p == 5) {
        x = kInt;
      } else if (p == 7) {
        x = kBigint;
      } else if (p == 10) {
        x = Concat(x, y);
      } else {
        x = Arithmetic(x, y);
      }
    }
    return failed_ ? Ty{} : x;
  }

  Ty Fail() {
    failed_ = true;
    return Ty{};
  }

  Ty Unary() {
    if (pos_ >= end_) return Fail();
    if (AtOp("-") || AtOp("+")) {
      bool minus = AtOp("-");
      ++pos_;
      // The literal is read together with its sign, so that the smallest INT and BIGINT values get
      // their own type.
      if (pos_ < end_ && t_[pos_].kind == Token::Number)
        return NumberLiteral(t_[pos_++].text, minus);
      Ty x = Unary();
      if (!minus || x.kind != Ty::Known) return x;
      // Negating the smallest value of an integer type gives one that no longer fits it, hence
      // BIGINT. Text and other types that are not numbers become DOUBLE.
      if (IsIntegerType(x.t.type)) return kBigint;
      return x.t.type == SQLT_DECIMAL || x.t.type == SQLT_DOUBLE ? x : kDouble;
    }
    if (AtOp("~")) {
      ++pos_;
      Unary();
      return kBigint;
    }
    if (At("not")) {
      ++pos_;
      // Precedence 4 takes in comparisons but not AND: NOT a = b AND c negates a = b only.
      Expr(4);
      return kInt;
    }
    if (At("exists")) {
      ++pos_;
      SkipParens();
      return kInt;
    }
    return Primary();
  }

  Ty Primary() {
    // The caller must have checked that a token is left. Keywords are tested before the function
    // and column cases, which would otherwise accept them as names.
    const Token& k = t_[pos_];
    switch (k.kind) {
      case Token::Number:
        ++pos_;
        return NumberLiteral(k.text, false);
      case Token::String:
        ++pos_;
        return TextOfWidth(StringLength(k.text));
      case Token::Param:
        ++pos_;
        return Ty{};
      case Token::Punct:
        if (k.IsPunct('(')) return Parenthesised();
        return Fail();
      default:
        break;
    }
    // x'...': a binary literal.
    if ((k.Is("x")) && pos_ + 1 < end_ && t_[pos_ + 1].kind == Token::String &&
        k.text.data() + 1 == t_[pos_ + 1].text.data()) {
      // The x must touch the quote in the source; with a blank between them it is a name followed
      // by a string. Two hexadecimal digits make one byte, so x'0aff' is 2 bytes and has length 5.
      pos_ += 2;
      return Known(SQLT_BINARY, static_cast<int>(StringLength(t_[pos_ - 1].text) / 2) + 3);
    }
    if (k.Is("null")) return ++pos_, NullTy();
    if (k.Is("true") || k.Is("false")) return ++pos_, kInt;
    if (k.Is("current_date")) return ++pos_, Known(SQLT_DATE, 10);
    if (k.Is("current_time")) return ++pos_, Known(SQLT_TIME, 8);
    if (k.Is("current_timestamp")) return ++pos_, Known(SQLT_TIMESTAMP, 26);
    if (k.Is("case")) return Case();
    if (k.Is("cast") && AtPunct('(', 1)) return Cast();
    if (k.Is("raise") && AtPunct('(', 1)) {
      ++pos_;
      SkipParens();
      // RAISE gives no value, and the NULL type keeps it from affecting the other results of a
      // CASE.
      return NullTy();
    }
    if (k.kind != Token::Word && k.kind != Token::QuotedId) return Fail();
    if (AtPunct('(', 1)) return Function();
    // A column: [[schema.]table.]column
    size_t first = pos_;
    ++pos_;
    while (AtPunct('.') && pos_ + 1 < end_ &&
           (t_[pos_ + 1].kind == Token::Word || t_[pos_ + 1].kind == Token::QuotedId))
      pos_ += 2;
    const Token& last = t_[pos_ - 1];
    // The name is cut from the source as one piece, from the start of its first token to the end
    // of its last. This needs the tokens to be views into one buffer.
    std::string_view ref(k.text.data(),
                         static_cast<size_t>(last.text.data() + last.text.size() - k.text.data()));
    (void)first;
    return cx_.column(ref);
  }

  Ty Parenthesised() {
    size_t open = pos_;
    if (At("select", 1) || At("with", 1) || At("values", 1)) {
      SkipParens();
      if (failed_) return Ty{};
      // pos_ now stands behind the closing parenthesis, so pos_ - 2 is the last token inside, and
      // the context receives the query text without its parentheses.
      const Token& a = t_[open + 1];
      const Token& b = t_[pos_ - 2];
      return cx_.scalar(std::string_view(
          a.text.data(), static_cast<size_t>(b.text.data() + b.text.size() - a.text.data())));
    }
    ++pos_;
    Ty x = Expr(0);
    if (!AtPunct(')')) {  // a row value
      // Goes back to the opening parenthesis and skips the whole list, so that parsing can
      // continue after it.
      pos_ = open;
      SkipParens();
      return Ty{};
    }
    ++pos_;
    return x;
  }

  Ty Case() {
    ++pos_;
    if (!At("when")) Expr(0);  // CASE base WHEN ...
    // Starting from NULL lets the first result set the type. Conditions are parsed only to get
    // past them. Results 'ab' and 'abcd' together give VARCHAR(4).
    Ty out = NullTy();
    while (At("when")) {
      ++pos_;
      Expr(0);
      if (!At("then")) return Fail();
      ++pos_;
      out = Common(out, Expr(0));
    }
    if (At("else")) {
      ++pos_;
      out = Common(out, Expr(0));
    }
    if (!At("end")) return Fail();
    ++pos_;
    return out;
  }

  Ty Cast() {
    pos_ += 2;
    Expr(0);
    if (!At("as")) return Fail();
    ++pos_;
    std::string declared;
    int depth = 0;
    // The depth count keeps the closing parenthesis of a type such as DECIMAL(10,2) from ending
    // the CAST.
    while (pos_ < end_ && !(depth == 0 && AtPunct(')'))) {
      if (AtPunct('(')) ++depth;
      if (AtPunct(')')) --depth;
      declared += std::string(t_[pos_++].text) + " ";
    }
    if (!AtPunct(')')) return Fail();
    ++pos_;
    DeclaredType d = ParseDeclaredType(declared);
    return d.known ? Known(d.sql.type, d.sql.len) : Ty{};
  }

  Ty Function() {
    std::string name = t_[pos_].Name();
    pos_ += 2;
    std::vector<Ty> args;
    std::string first_text;  // the first argument when it is a string literal
    std::vector<long> literal_lengths;
    if (At("distinct") || At("all")) ++pos_;  // an aggregate's DISTINCT or ALL
    if (AtOp("*")) ++pos_;
    while (!failed_ && !AtPunct(')')) {
      size_t at = pos_;
      args.push_back(Expr(0));
      // Runs parallel to args: the byte length where the argument is a single string literal,
      // otherwise -1. An argument such as 'a' || 'b' spans several tokens and counts as no
      // literal.
      literal_lengths.push_back(
          pos_ == at + 1 && t_[at].kind == Token::String ? StringLength(t_[at].text) : -1);
      if (pos_ == at + 1 && t_[at].kind == Token::String && args.size() == 1)
        first_text = std::string(t_[at].text.substr(1, t_[at].text.size() - 2));
      if (AtPunct(','))
        ++pos_;
      else if (!AtPunct(')'))
        return Fail();
    }
    if (failed_ || !AtPunct(')')) return Fail();
    ++pos_;
    // FILTER and OVER choose the rows a function works on but not its type, so both are skipped.
    if (At("filter") && AtPunct('(', 1)) {
      ++pos_;
      SkipParens();
    }
    if (At("over")) {
      ++pos_;
      if (AtPunct('('))
        SkipParens();
      else
        ++pos_;
    }
    return FunctionType(name, args, literal_lengths, first_text);
  }

  Ty FunctionType(const std::string& f, const std::vector<Ty>& a, const std::vector<long>& lit,
                  const std::string& first_text) {
    // A missing argument counts as NULL, which Common ignores, so short calls need no checks of
    // their own.
    auto arg = [&](size_t i) { return i < a.size() ? a[i] : NullTy(); };
    auto common = [&](size_t from) {
      Ty out = NullTy();
      for (size_t i = from; i < a.size(); ++i) out = Common(out, a[i]);
      return out;
    };
    if (f == "upper" || f == "lower") return AsText(arg(0));
    if (f == "trim" || f == "ltrim" || f == "rtrim" || f == "substr" || f == "substring") {
      Ty x = AsText(arg(0));
      // Trimming or cutting can shorten a fixed-length text, so the result becomes a VARCHAR of at
      // most the same width.
      if (x.kind == Ty::Known && x.t.type == SQLT_FIXCHAR) return TextOfWidth(x.t.len);
      return x;
    }
    if (f == "replace") {
      Ty x = AsText(arg(0));
      if (x.kind != Ty::Known || arg(2).kind == Ty::Null) return x;
      long w = TextWidth(x.t);
      long from = lit.size() > 1 ? lit[1] : -1;
      long to = arg(2).kind == Ty::Known ? TextWidth(AsText(arg(2)).t) : -1;
      if (w < 0 || to < 0) return kLongText;
      // Each replaced pattern (at least one byte) becomes the replacement.
      long grown = from > 0 ? (w / from) * std::max(to, from) + w % from : w * std::max(to, 1L);
      return TextOfWidth(std::max(w, grown));
    }
    if (f == "coalesce" || f == "ifnull" || f == "max" || f == "min") {
      if ((f == "max" || f == "min") && a.size() == 1) return arg(0);
      return common(0);
    }
    // The condition in the first argument has no part in the result type.
    if (f == "iif") return common(1);
    if (f == "nullif" || f == "first_value" || f == "last_value" || f == "nth_value") return arg(0);
    // The third argument is the value returned where no such row exists, so the type must fit it
    // too.
    if (f == "lag" || f == "lead") return a.size() > 2 ? Common(arg(0), arg(2)) : arg(0);
    if (f == "length" || f == "octet_length" || f == "instr" || f == "unicode" || f == "count" ||
        f == "like" || f == "glob" || f == "sign" || f == "row_number" || f == "rank" ||
        f == "dense_rank" || f == "ntile")
      return kInt;
    if (f == "random" || f == "changes" || f == "total_changes" || f == "last_insert_rowid" ||
        f == "qx_identity" || f == "unixepoch")
      return kBigint;
    if (f == "sum") {
      Ty x = arg(0);
      return x.kind == Ty::Known && IsIntegerType(x.t.type) ? kBigint : kDouble;
    }
    if (f == "abs") {
      Ty x = arg(0);
      if (x.kind == Ty::Known && IsIntegerType(x.t.type)) return kBigint;
      return x.kind == Ty::Known && x.t.type == SQLT_DECIMAL ? x : kDouble;
    }
    if (f == "avg" || f == "total" || f == "round" || f == "julianday" || f == "percent_rank" ||
        f == "cume_dist")
      return kDouble;
    if (f == "typeof") return TextOfWidth(7);
    if (f == "hex") {
      Ty x = arg(0);
      // Each byte becomes two digits. SQLite's hex of NULL is an empty string and not NULL, hence
      // text of the least width.
      if (x.kind != Ty::Known) return x.kind == Ty::Null ? TextOfWidth(0) : kLongText;
      long w = TextWidth(x.t);
      return w < 0 ? kLongText : TextOfWidth(2 * w);
    }
    if (f == "char") return TextOfWidth(static_cast<long>(a.size()));  // a byte per argument
    // SQLite's date and time functions give text; the year may carry a sign.
    if (f == "date") return TextOfWidth(11);
    if (f == "time") return TextOfWidth(12);
    if (f == "datetime") return TextOfWidth(24);
    if (f == "strftime") {
      if (!lit.empty() && lit[0] >= 0) {
        // Each percent sign is allowed 20 bytes on top of the format's own length: '%Y-%m' gives 5
        // + 40 = 45.
        long fields = std::count(first_text.begin(), first_text.end(), '%');
        return TextOfWidth(static_cast<long>(first_text.size()) + 20 * fields);
      }
      return kLongText;
    }
    if (f == "randomblob" || f == "zeroblob") return kLongBinary;
    // Only a name given as a literal can be looked up here; a computed one falls through to
    // unknown.
    if (f == "qx_variable" && !first_text.empty()) return cx_.variable(first_text);
    return Ty{};
  }

  // The tokens and the context are held by reference and must outlive the parser, which ItemType
  // ensures by using it within a single call.
  const std::vector<Token>& t_;
  size_t pos_, end_;
  const ExprContext& cx_;
  bool failed_ = false;
};

}  // namespace

Ty KnownType(const SqlType& t) {
  return Known(t.type, t.len);
}

// The range excludes end, and the tokens must hold no blanks, because the parser looks at
// neighbours by index. An expression that cannot be parsed gives an unknown type and raises no
// error.
Ty ItemType(const std::vector<Token>& t, size_t begin, size_t end, const ExprContext& cx) {
  return Parser(t, begin, end, cx).Item();
}

}  // namespace qx::engine
