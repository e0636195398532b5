// The translation of the system's SQL dialect to SQLite's, token by token, and the recognition
// of the statements the engine runs itself.
#include "engine/src/Dialect.h"

#include <array>
#include <cctype>

#include "engine/src/Errors.h"
#include "engine/src/Text.h"

namespace qx::engine {
namespace {

constexpr std::array<std::string_view, 6> kSystemObjects = {"systable", "syscolumn", "sysindex",
                                                            "sysixcol", "sysinfo",   "dummy"};

// The system objects refilled from SQLite's schema when it changed.
bool IsCatalogTable(std::string_view name) {
  return name == "systable" || name == "syscolumn" || name == "sysindex" || name == "sysixcol";
}

bool IsWordChar(unsigned char c) {
  return std::isalnum(c) || c == '_' || c == '$' || c >= 0x80;
}

}  // namespace

std::vector<Token> Tokenize(std::string_view s) {
  std::vector<Token> out;
  size_t i = 0;
  auto push = [&](Token::Kind k, size_t end) {
    std::string_view text = s.substr(i, end - i);
    // Names: words, quoted identifiers and host variables, without their quotes or mark.
    if (k == Token::Word) CheckNameLength(text);
    if (k == Token::QuotedId || (k == Token::Param && text.size() > 1))
      CheckNameLength(text.substr(1, text.size() - (k == Token::QuotedId ? 2 : 1)));
    out.push_back({k, text});
    i = end;
  };
  auto closing = [&](char close, Token::Kind kind) {
    size_t j = i + 1;
    while (true) {
      if (j >= s.size()) Raise(Err::SyntaxError, std::string(s.substr(i, 20)));
      if (s[j] == close) {
        if (close != ']' && j + 1 < s.size() && s[j + 1] == close) {
          j += 2;
          continue;
        }
        break;
      }
      ++j;
    }
    push(kind, j + 1);
  };
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (std::isspace(c)) {
      size_t j = i;
      while (j < s.size() && std::isspace(static_cast<unsigned char>(s[j]))) ++j;
      push(Token::Space, j);
    } else if (c == '-' && i + 1 < s.size() && s[i + 1] == '-') {
      size_t j = s.find('\n', i);
      push(Token::Space, j == std::string_view::npos ? s.size() : j);
    } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
      size_t j = s.find("*/", i + 2);
      if (j == std::string_view::npos) Raise(Err::SyntaxError, "unterminated comment");
      push(Token::Space, j + 2);
    } else if (c == '\'') {
      closing('\'', Token::String);
    } else if (c == '"') {
      closing('"', Token::QuotedId);
    } else if (c == '`') {
      closing('`', Token::QuotedId);
    } else if (c == '[') {
      closing(']', Token::QuotedId);
    } else if (std::isdigit(c) || (c == '.' && i + 1 < s.size() &&
                                   std::isdigit(static_cast<unsigned char>(s[i + 1])))) {
      size_t j = i;
      while (j < s.size() &&
             (IsWordChar(static_cast<unsigned char>(s[j])) || s[j] == '.' ||
              ((s[j] == '+' || s[j] == '-') && (s[j - 1] == 'e' || s[j - 1] == 'E'))))
        ++j;
      push(Token::Number, j);
    } else if (c == '?' || ((c == ':' || c == '@' || c == '$') && i + 1 < s.size() &&
                            IsWordChar(static_cast<unsigned char>(s[i + 1])))) {
      size_t j = i + 1;
      while (j < s.size() && IsWordChar(static_cast<unsigned char>(s[j]))) ++j;
      push(Token::Param, j);
    } else if (IsWordChar(c)) {
      size_t j = i;
      while (j < s.size() && IsWordChar(static_cast<unsigned char>(s[j]))) ++j;
      push(Token::Word, j);
    } else if (c == '@' && i + 1 < s.size() && s[i + 1] == '@') {
      size_t j = i + 2;
      while (j < s.size() && IsWordChar(static_cast<unsigned char>(s[j]))) ++j;
      push(Token::Word, j);
    } else {
      static constexpr std::string_view kTwo[] = {"||", "<=", ">=", "<>", "!=", "==", "<<", ">>"};
      size_t len = 1;
      for (auto two : kTwo)
        if (s.substr(i, 2) == two) len = 2;
      push(Token::Punct, i + len);
    }
  }
  return out;
}

namespace {

// Index of the next token that is not blank or a comment, from `i` on.
size_t Next(const std::vector<Token>& t, size_t i) {
  while (i < t.size() && t[i].kind == Token::Space) ++i;
  return i;
}

std::string Unquote(const Token& t) {
  if (t.kind == Token::String || t.kind == Token::QuotedId) {
    std::string v(t.text.substr(1, t.text.size() - 2));
    char q = t.text[0];
    if (q != '[') {
      std::string out;
      for (size_t i = 0; i < v.size(); ++i) {
        out += v[i];
        if (v[i] == q && i + 1 < v.size() && v[i + 1] == q) ++i;
      }
      return out;
    }
    return v;
  }
  return std::string(t.text);
}

Translation ParseSetOption(const std::vector<Token>& t, size_t i) {
  // SET [TEMPORARY] OPTION [owner.]name = value
  Translation tr;
  tr.kind = Translation::Kind::SetOption;
  i = Next(t, i + 1);
  if (i < t.size() && t[i].Is("temporary")) i = Next(t, i + 1);
  i = Next(t, i + 1);  // OPTION
  if (i >= t.size() || (t[i].kind != Token::Word && t[i].kind != Token::QuotedId))
    Raise(Err::SyntaxError, "SET OPTION");
  std::string name = t[i].Name();
  i = Next(t, i + 1);
  if (i < t.size() && t[i].IsPunct('.')) {
    i = Next(t, i + 1);
    if (i >= t.size()) Raise(Err::SyntaxError, "SET OPTION");
    name = t[i].Name();
    i = Next(t, i + 1);
  }
  if (i >= t.size() || !t[i].IsPunct('=')) Raise(Err::SyntaxError, "SET OPTION " + name);
  i = Next(t, i + 1);
  std::string value;
  while (i < t.size() && !t[i].IsPunct(';')) {
    if (t[i].kind != Token::Space) value += Unquote(t[i]);
    ++i;
  }
  i = Next(t, i + (i < t.size() ? 1 : 0));
  if (i < t.size()) Raise(Err::MultipleStatements, "SET OPTION " + name);
  tr.option_name = AsciiUpper(name);
  tr.option_value = value;
  return tr;
}

}  // namespace

bool IsSystemObject(std::string_view name) {
  std::string l = AsciiLower(name);
  for (auto n : kSystemObjects)
    if (l == n) return true;
  return false;
}

namespace {

// "MESSAGE expression [TYPE INFO|WARNING|ACTION|STATUS] [TO CLIENT]": the expression becomes a
// one-column SELECT; a message not sent to the client has type -1.
Translation ParseMessage(std::string_view text, const std::vector<Token>& t, size_t first,
                         const VariableLookup& is_variable) {
  size_t i = Next(t, first + 1);
  size_t expr_begin = i < t.size() ? static_cast<size_t>(t[i].text.data() - text.data()) : 0;
  size_t expr_end = text.size();
  int depth = 0;
  size_t tail = t.size();
  for (size_t k = i; k < t.size(); ++k) {
    if (t[k].IsPunct('(')) ++depth;
    if (t[k].IsPunct(')')) --depth;
    if (depth == 0 && (t[k].Is("type") || t[k].Is("to") || t[k].IsPunct(';'))) {
      expr_end = static_cast<size_t>(t[k].text.data() - text.data());
      tail = k;
      break;
    }
  }
  if (i >= t.size() || expr_end <= expr_begin) Raise(Err::SyntaxError, "MESSAGE");
  Translation tr;
  tr.kind = Translation::Kind::Message;
  tr.sql = Translate("SELECT " + std::string(text.substr(expr_begin, expr_end - expr_begin)),
                     is_variable, false)
               .sql;
  tr.message_type = -1;
  int type = 0;
  size_t k = tail;
  if (k < t.size() && t[k].Is("type")) {
    k = Next(t, k + 1);
    static constexpr std::string_view kTypes[] = {"info", "warning", "action", "status"};
    type = -1;
    for (int n = 0; n < 4; ++n)
      if (k < t.size() && t[k].Is(kTypes[n])) type = n;
    if (type < 0) Raise(Err::SyntaxError, "MESSAGE ... TYPE");
    k = Next(t, k + 1);
  }
  if (k < t.size() && t[k].Is("to")) {
    k = Next(t, k + 1);
    if (k >= t.size() || !t[k].Is("client")) Raise(Err::UnsupportedForm, "MESSAGE ... TO");
    tr.message_type = type;
    k = Next(t, k + 1);
  }
  if (k < t.size() && t[k].IsPunct(';')) k = Next(t, k + 1);
  if (k < t.size()) Raise(Err::SyntaxError, std::string(t[k].text));
  return tr;
}

// The name after a keyword (CREATE VARIABLE name, DROP CONNECTION name); `i` is the keyword.
std::string NameAfter(const std::vector<Token>& t, size_t& i, const char* what) {
  i = Next(t, i + 1);
  if (i >= t.size() || (t[i].kind != Token::Word && t[i].kind != Token::QuotedId))
    Raise(Err::SyntaxError, what);
  std::string name = t[i].Name();
  i = Next(t, i + 1);
  return name;
}

// Nothing but an optional ";" from `i` on.
void EndOfStatement(const std::vector<Token>& t, size_t i, const char* what) {
  if (i < t.size() && t[i].IsPunct(';')) i = Next(t, i + 1);
  if (i < t.size()) Raise(Err::SyntaxError, std::string(what) + " " + std::string(t[i].text));
}

}  // namespace

namespace {

// The index of the last token of the type that starts at `i` in a column's definition and the
// collation its values compare by where the column names none: QXDATE, QXTIME or QXTIMESTAMP for
// the date-time types (by the day, time of day or instant a text names, whatever its form), and
// for the text types (CHAR, VARCHAR, LONG VARCHAR, TEXT ... with a length) QXNOCASE in a
// case-insensitive database; none (npos) for other types.
std::pair<size_t, const char*> RuledType(const std::vector<Token>& t, size_t i, bool nocase_text) {
  constexpr auto kNone = std::pair<size_t, const char*>{std::string::npos, nullptr};
  size_t k = i;
  const char* collation = nullptr;
  if (t[k].Is("date")) {
    collation = "QXDATE";
  } else if (t[k].Is("time")) {
    collation = "QXTIME";
  } else if (t[k].Is("timestamp") || t[k].Is("datetime")) {
    collation = "QXTIMESTAMP";
  } else if (!nocase_text) {
    return kNone;
  } else if (t[k].Is("long")) {
    k = Next(t, k + 1);
    if (k >= t.size() || !t[k].Is("varchar")) return kNone;
    collation = "QXNOCASE";
  } else if (t[k].Is("char") || t[k].Is("varchar") || t[k].Is("character") || t[k].Is("text") ||
             t[k].Is("nchar") || t[k].Is("nvarchar") || t[k].Is("clob")) {
    collation = "QXNOCASE";
  } else {
    return kNone;
  }
  size_t n = Next(t, k + 1);
  if (n < t.size() && t[n].Is("varying")) {
    k = n;
    n = Next(t, k + 1);
  }
  if (n < t.size() && t[n].IsPunct('(')) {
    for (size_t m = n; m < t.size(); ++m)
      if (t[m].IsPunct(')')) return {m, collation};
    return kNone;
  }
  return {k, collation};
}

// A column's definition from `name` on (its name, type and constraints, up to the "," or ")" that
// ends it at the depth it starts, or the text's end): where its collation goes (after the type),
// when its type takes one and it names none. `end` is set to the token that ends it.
std::optional<ColumnRule> RuleOfColumn(const std::vector<Token>& t, size_t name, bool nocase_text,
                                       size_t& end) {
  std::optional<ColumnRule> rule;
  end = t.size();
  const Token& tok = t[name];
  if (tok.kind != Token::Word && tok.kind != Token::QuotedId) return rule;
  const bool constraint = tok.Is("primary") || tok.Is("unique") || tok.Is("check") ||
                          tok.Is("foreign") || tok.Is("constraint");
  size_t type = Next(t, name + 1);
  if (!constraint && type < t.size()) {
    auto [type_end, collation] = RuledType(t, type, nocase_text);
    if (collation) rule = ColumnRule{type_end, collation};
  }
  int depth = 0;
  for (size_t k = name; k < t.size(); ++k) {
    if (t[k].IsPunct('(')) ++depth;
    if (t[k].IsPunct(')') && --depth < 0) {
      end = k;
      break;
    }
    if (depth == 0 && (t[k].IsPunct(',') || t[k].IsPunct(';'))) {
      end = k;
      break;
    }
    if (t[k].Is("collate")) rule.reset();
  }
  return rule;
}

// The name a CREATE TABLE or ALTER TABLE names from `k` on (a schema and "." first, maybe): the
// token after it.
size_t AfterTableName(const std::vector<Token>& t, size_t k) {
  if (k < t.size() && t[k].Is("if")) k = Next(t, Next(t, Next(t, k + 1) + 1));  // IF NOT EXISTS
  k = Next(t, k + 1);
  if (k < t.size() && t[k].IsPunct('.')) k = Next(t, Next(t, k + 1) + 1);
  return k;
}

}  // namespace

std::vector<ColumnRule> ColumnRules(const std::vector<Token>& t, bool nocase_text) {
  std::vector<ColumnRule> rules;
  size_t k = Next(t, 0);
  if (k >= t.size()) return rules;
  size_t end = 0;
  if (t[k].Is("create")) {
    k = Next(t, k + 1);
    if (k < t.size() && (t[k].Is("temporary") || t[k].Is("temp"))) k = Next(t, k + 1);
    if (k >= t.size() || !t[k].Is("table")) return rules;
    k = AfterTableName(t, Next(t, k + 1));
    if (k >= t.size() || !t[k].IsPunct('(')) return rules;  // CREATE TABLE ... AS
    // Each column's definition, or a table constraint, after the "(" and each "," of the list.
    for (; k < t.size() && !t[k].IsPunct(')'); k = end) {
      size_t name = Next(t, k + 1);
      if (name >= t.size()) break;
      if (auto rule = RuleOfColumn(t, name, nocase_text, end)) rules.push_back(*rule);
    }
  } else if (t[k].Is("alter")) {
    k = Next(t, k + 1);
    if (k >= t.size() || !t[k].Is("table")) return rules;
    k = AfterTableName(t, Next(t, k + 1));
    if (k >= t.size() || !t[k].Is("add")) return rules;
    k = Next(t, k + 1);
    if (k < t.size() && t[k].Is("column")) k = Next(t, k + 1);
    if (k >= t.size()) return rules;
    if (auto rule = RuleOfColumn(t, k, nocase_text, end)) rules.push_back(*rule);
  }
  return rules;
}

std::string WithColumnRules(std::string_view text, bool nocase_text) {
  std::vector<Token> t = Tokenize(text);
  std::vector<ColumnRule> rules = ColumnRules(t, nocase_text);
  if (rules.empty()) return std::string(text);
  std::string out;
  size_t next = 0;
  for (size_t i = 0; i < t.size(); ++i) {
    out += t[i].text;
    if (next < rules.size() && rules[next].after == i)
      out += std::string(" COLLATE ") + rules[next++].collation;
  }
  return out;
}

namespace {}  // namespace

Translation Translate(std::string_view text, const VariableLookup& is_variable, bool nocase_text) {
  std::vector<Token> t = Tokenize(text);
  size_t first = Next(t, 0);
  if (first >= t.size()) Raise(Err::EmptyStatement);
  const Token& head = t[first];
  Translation tr;

  // Where the text stops being one of the allowed words and an optional ";" (t.size(): nowhere).
  auto stop_after_words = [&](size_t from, std::initializer_list<std::string_view> allowed) {
    size_t i = Next(t, from);
    if (i < t.size()) {
      bool ok = false;
      for (auto w : allowed) ok = ok || t[i].Is(w);
      if (ok) i = Next(t, i + 1);
    }
    if (i < t.size() && t[i].IsPunct(';')) i = Next(t, i + 1);
    return i;
  };
  auto only_words = [&](size_t from, std::initializer_list<std::string_view> allowed) {
    return stop_after_words(from, allowed) >= t.size();
  };
  if (head.Is("begin")) {
    if (!only_words(first + 1, {"transaction", "tran", "work"}))
      Raise(Err::UnsupportedForm, "BEGIN block");
    tr.kind = Translation::Kind::Begin;
    return tr;
  }
  if (head.Is("commit")) {
    size_t stop = stop_after_words(first + 1, {"transaction", "tran", "work"});
    if (stop < t.size()) Raise(Err::SyntaxError, std::string(t[stop].text));
    tr.kind = Translation::Kind::Commit;
    return tr;
  }
  if (head.Is("rollback") && only_words(first + 1, {"transaction", "tran", "work"})) {
    tr.kind = Translation::Kind::Rollback;
    return tr;
  }
  if (head.Is("set")) {
    size_t k = Next(t, first + 1);
    if (k < t.size() && t[k].Is("temporary")) k = Next(t, k + 1);
    if (k < t.size() && t[k].Is("option")) return ParseSetOption(t, first);
    // SET variable = expression
    size_t i = first;
    tr.name = NameAfter(t, i, "SET");
    if (i >= t.size() || !t[i].IsPunct('=')) Raise(Err::SyntaxError, "SET " + tr.name);
    i = Next(t, i + 1);
    if (i >= t.size()) Raise(Err::SyntaxError, "SET " + tr.name);
    tr.kind = Translation::Kind::SetVariable;
    Translation expr = Translate(
        "SELECT " + std::string(text.substr(static_cast<size_t>(t[i].text.data() - text.data()))),
        is_variable);
    if (!expr.further_results.empty())
      Raise(Err::MultipleStatements, std::string(text.substr(0, 60)));
    tr.sql = std::move(expr.sql);
    return tr;
  }
  if (head.Is("message")) return ParseMessage(text, t, first, is_variable);
  {
    size_t k = Next(t, first + 1);
    if (head.Is("create") && k < t.size() && t[k].Is("variable")) {
      tr.kind = Translation::Kind::CreateVariable;
      tr.name = NameAfter(t, k, "CREATE VARIABLE");
      for (size_t m = k; m < t.size() && !t[m].IsPunct(';'); ++m) tr.declared += t[m].text;
      tr.declared = TrimBlanks(tr.declared);
      if (tr.declared.empty() || !ParseDeclaredType(tr.declared).known)
        Raise(Err::SyntaxError, "CREATE VARIABLE " + tr.name);
      return tr;
    }
    if (head.Is("drop") && k < t.size() && (t[k].Is("variable") || t[k].Is("connection"))) {
      bool variable = t[k].Is("variable");
      tr.kind = variable ? Translation::Kind::DropVariable : Translation::Kind::DropConnection;
      tr.name = NameAfter(t, k, variable ? "DROP VARIABLE" : "DROP CONNECTION");
      EndOfStatement(t, k, "DROP");
      return tr;
    }
  }
  static constexpr std::string_view kSqlHeads[] = {
      "select", "with", "values", "insert",    "update",  "delete",  "replace",
      "create", "drop", "alter",  "savepoint", "release", "rollback"};
  // SQLite's statements that the engine does not take; any other start is no statement at all.
  static constexpr std::string_view kRefusedHeads[] = {"pragma",  "attach",  "detach",  "vacuum",
                                                       "analyze", "reindex", "explain", "end"};
  bool known = false;
  for (auto h : kSqlHeads) known = known || head.Is(h);
  if (!known) {
    for (auto h : kRefusedHeads)
      if (head.Is(h)) Raise(Err::UnsupportedForm, std::string(head.text));
    Raise(Err::SyntaxError, std::string(head.text));
  }
  tr.is_select = head.Is("select") || head.Is("with") || head.Is("values");
  tr.is_dml = head.Is("insert") || head.Is("update") || head.Is("delete") || head.Is("replace");
  tr.opens_savepoint = head.Is("savepoint");
  bool select = head.Is("select");

  // The shape of a SELECT at depth 0, for cursors that change rows and re-read them.
  enum class Part { Items, From, Rest } part = Part::Items;
  bool one_table = select;
  size_t items_begin = std::string::npos, from_begin = 0, from_end = std::string::npos;
  std::vector<std::string> table_words;  // significant words of the table reference

  // CREATE TABLE and ALTER TABLE ... ADD: the collations of columns that name none.
  const std::vector<ColumnRule> rules = ColumnRules(t, nocase_text);
  size_t next_rule = 0;

  // CREATE TRIGGER: its body, from BEGIN to its END, holds statements of its own, each ended by
  // a ";" that belongs to the trigger. `body` is 1 inside it, plus the CASE ... END open there.
  bool trigger = false;
  if (head.Is("create")) {
    size_t k = Next(t, first + 1);
    if (k < t.size() && (t[k].Is("temporary") || t[k].Is("temp"))) k = Next(t, k + 1);
    trigger = k < t.size() && t[k].Is("trigger");
  }
  int body = 0;

  std::string out;
  out.reserve(text.size() + 16);
  // Appends a piece of the SQLite text; where the engine's own text would run into a word (a
  // word right before "@@identity", one right after an added COLLATE), a blank keeps them apart.
  auto append = [&](std::string_view piece) {
    if (!out.empty() && !piece.empty() && IsWordChar(static_cast<unsigned char>(out.back())) &&
        IsWordChar(static_cast<unsigned char>(piece.front())))
      out += ' ';
    out += piece;
  };
  int depth = 0;
  int markers = 0;
  std::vector<bool> outputs;
  auto significant_before = [&](size_t i) -> const Token* {
    while (i > 0) {
      --i;
      if (t[i].kind != Token::Space) return &t[i];
    }
    return nullptr;
  };
  for (size_t i = 0; i < t.size(); ++i) {
    const Token& tok = t[i];
    if (tok.Is("fail")) tr.names_fail = true;
    if (trigger && tok.kind == Token::Word) {
      if (body == 0 && tok.Is("begin"))
        body = 1;
      else if (body > 0 && tok.Is("case"))
        ++body;
      else if (body > 0 && tok.Is("end"))
        --body;
    }
    if (tok.IsPunct(';') && body == 0) {
      size_t rest = Next(t, i + 1);
      if (rest < t.size()) {
        if (!(tr.is_select && (t[rest].Is("select") || t[rest].Is("with"))))
          Raise(Err::MultipleStatements, std::string(text.substr(0, 60)));
        tr.further_results =
            std::string(text.substr(static_cast<size_t>(t[rest].text.data() - text.data())));
      }
      break;
    }
    if (tok.IsPunct(')')) --depth;
    if (select && depth == 0 && tok.kind != Token::Space && i > first) {
      if (items_begin == std::string::npos) {
        if (tok.Is("distinct")) one_table = false;
        if (!tok.Is("all")) items_begin = out.size();
      }
      if (tok.Is("group") || tok.Is("having") || tok.Is("union") || tok.Is("except") ||
          tok.Is("intersect") || tok.Is("window") || tok.Is("join"))
        one_table = false;
      if (part == Part::Items && tok.Is("from")) {
        part = Part::From;
        from_begin = out.size();
      } else if (part == Part::From && (tok.Is("where") || tok.Is("order") || tok.Is("limit"))) {
        part = Part::Rest;
        from_end = out.size();
      } else if (part == Part::From) {
        if (tok.IsPunct(',') || tok.IsPunct('(')) one_table = false;
        if (!tok.IsPunct('.')) table_words.push_back(tok.Name());
      }
      // SELECT ... INTO ?, ? FROM: the variables after INTO give the row out.
      if (part == Part::Items && tok.Is("into")) {
        size_t k = Next(t, i + 1);
        bool any = false;
        while (k < t.size() && t[k].kind == Token::Param) {
          if (outputs.size() < static_cast<size_t>(markers)) outputs.resize(markers, false);
          outputs.push_back(true);
          ++markers;
          any = true;
          k = Next(t, k + 1);
          if (k < t.size() && t[k].IsPunct(',')) k = Next(t, k + 1);
        }
        if (!any) Raise(Err::UnsupportedForm, "SELECT ... INTO without host variables");
        one_table = false;
        i = k - 1;
        continue;
      }
    }
    if (tok.IsPunct('(')) ++depth;
    if (tok.kind == Token::Param) {
      ++markers;
      if (!outputs.empty()) outputs.push_back(false);
      // ":name" host variables bind by position, like "?".
      if (tok.text[0] == ':') {
        out += '?';
        continue;
      }
    }
    if (tok.kind == Token::Word) {
      size_t n = Next(t, i + 1);
      // SYS.<system object>: the objects live in every connection under their plain names.
      if (tok.Is("sys") && n < t.size() && t[n].IsPunct('.')) {
        size_t m = Next(t, n + 1);
        if (m < t.size() && IsSystemObject(t[m].Name())) {
          i = m - 1;
          continue;
        }
      }
      if (tok.Is("isnull") && n < t.size() && t[n].IsPunct('(')) {
        append("coalesce");
        continue;
      }
      if (tok.Is("current") && n < t.size() &&
          (t[n].Is("date") || t[n].Is("time") || t[n].Is("timestamp"))) {
        append("CURRENT_" + std::string(t[n].text));
        i = n;
        continue;
      }
      // An identity column: SQLite's INTEGER PRIMARY KEY generates the values itself.
      if (tok.Is("default") && n < t.size() && t[n].Is("autoincrement")) {
        i = n;
        continue;
      }
      if (tok.text[0] == '@') {  // @@identity, or a form the engine does not take
        if (AsciiLower(tok.text) == "@@identity") {
          append("qx_identity()");
          continue;
        }
        Raise(Err::UnsupportedForm, std::string(tok.text));
      }
      if (is_variable && !(n < t.size() && (t[n].IsPunct('(') || t[n].IsPunct('.')))) {
        const Token* before = significant_before(i);
        std::string name = tok.Name();
        if (!(before && before->IsPunct('.')) && is_variable(name)) {
          append("qx_variable('" + name + "')");
          continue;
        }
      }
      if (IsCatalogTable(AsciiLower(tok.Name()))) tr.names_catalog = true;
    }
    if (tok.kind == Token::QuotedId && IsCatalogTable(tok.Name())) tr.names_catalog = true;
    append(tok.text);
    if (next_rule < rules.size() && rules[next_rule].after == i)
      append(std::string(" COLLATE ") + rules[next_rule++].collation);
  }
  if (!outputs.empty()) {
    outputs.resize(static_cast<size_t>(markers), false);
    tr.output_markers = std::move(outputs);
  }
  if (select && one_table && part != Part::Items && items_begin != std::string::npos) {
    if (from_end == std::string::npos) from_end = out.size();
    // name | name alias | name AS alias, the name possibly qualified by its database.
    std::vector<std::string>& w = table_words;
    size_t n = w.size();
    std::string qualifier;
    if (n >= 2 && w[n - 2] == "as") qualifier = w[n - 1];
    if (qualifier.empty() && n >= 1) qualifier = w[n - 1];
    if (n >= 1 && n <= 4 && w[0] != "select") {
      Translation::OneTable ot;
      ot.items = out.substr(items_begin, from_begin - items_begin);
      ot.items_end = from_begin;
      ot.table =
          TrimBlanks(std::string_view(out).substr(from_begin + 4, from_end - from_begin - 4));
      ot.qualifier = "\"" + qualifier + "\"";
      tr.one_table = std::move(ot);
    }
  }
  tr.sql = std::move(out);
  return tr;
}

}  // namespace qx::engine
