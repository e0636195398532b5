// A string compared with a column of a binary type (BINARY, VARBINARY, LONG BINARY) matches the
// same bytes, as a typed engine compares them. SQLite never finds text equal to bytes, and such a
// column holds bytes (what the components write), a number (text that looks like one takes the
// column's numeric affinity) or text (what SQL wrote), while a value compared with it may be text
// or bytes: so a query's or change's "col = ?", "? = t.col", "col <> 'x'" and "col IN (?, 'x')"
// are written "col [NOT] IN (CAST(v AS BLOB), v, CAST(v AS TEXT))", which finds each of them by
// index as "col = v" would. Told from the translated text and the declared types
// of the tables it names (a column name that is binary in one of them and of another type in
// none); ordering comparisons (<, BETWEEN ...) and assignments are left as they are.
#include <sqlite3.h>

#include <cctype>
#include <string>
#include <string_view>
#include <vector>

#include "engine/src/Session.h"

namespace qx::engine {
namespace {

bool IsName(const Token& k) {
  return k.kind == Token::Word || k.kind == Token::QuotedId;
}

bool IsEquality(const Token& k) {
  return k.kind == Token::Punct && (k.text == "=" || k.text == "==");
}
bool IsInequality(const Token& k) {
  return k.kind == Token::Punct && (k.text == "<>" || k.text == "!=");
}

// Where an operand begins: after these, a column and its comparison stand alone.
bool OpensOperand(const Token& k) {
  return k.IsPunct('(') || k.IsPunct(',') || k.Is("and") || k.Is("or") || k.Is("not") ||
         k.Is("where") || k.Is("on") || k.Is("when") || k.Is("having") || k.Is("then") ||
         k.Is("else");
}
// Where an operand ends.
bool ClosesOperand(const Token& k) {
  return k.IsPunct(')') || k.IsPunct(',') || k.IsPunct(';') || k.Is("and") || k.Is("or") ||
         k.Is("group") || k.Is("order") || k.Is("limit") || k.Is("having") || k.Is("window") ||
         k.Is("union") || k.Is("except") || k.Is("intersect") || k.Is("then") || k.Is("else") ||
         k.Is("end") || k.Is("when") || k.Is("returning");
}

// Words after which a name is a table's: FROM a, b JOIN c, UPDATE d, INSERT INTO e.
bool NamesTable(const Token& k) {
  return k.Is("from") || k.Is("join") || k.Is("update") || k.Is("into");
}
bool EndsTables(const Token& k) {
  return k.Is("where") || k.Is("group") || k.Is("having") || k.Is("order") || k.Is("limit") ||
         k.Is("on") || k.Is("using") || k.Is("set") || k.Is("values") || k.Is("select") ||
         k.Is("window") || k.Is("union") || k.Is("except") || k.Is("intersect");
}

class Rewriter {
 public:
  Rewriter(sqlite3* db, std::string_view sql, std::vector<Token> t, size_t from)
      : db_(db), sql_(sql), t_(std::move(t)), from_(from) {}

  std::string Rewrite() {
    Tables();
    if (tables_.empty()) return {};
    Number();
    std::string out;
    size_t done = 0;  // text of sql_ copied so far
    const auto put = [&](size_t first, size_t last, const std::string& text) {
      out.append(sql_.substr(done, Offset(first) - done));
      out += text;
      done = Offset(last) + t_[last].text.size();
    };
    // In an UPDATE's SET list, "col = v" assigns: from SET to the WHERE, FROM or RETURNING at
    // its depth (its values' subqueries compare as anywhere).
    int depth = 0, assigning = -1;
    for (size_t k = 0; k < t_.size(); ++k) {
      const Token& tok = t_[k];
      if (tok.IsPunct('(')) ++depth;
      if (tok.IsPunct(')')) --depth;
      if (tok.Is("set")) assigning = depth;
      if (depth == assigning && (tok.Is("where") || tok.Is("from") || tok.Is("returning")))
        assigning = -1;
      if (depth == assigning || Offset(k) < from_) continue;
      size_t first = 0, last = 0;
      // col op v
      if (RefAt(k, last) && (k == 0 || OpensOperand(t_[k - 1])) && last + 2 < t_.size() &&
          (IsEquality(t_[last + 1]) || IsInequality(t_[last + 1])) && Value(last + 2) &&
          (last + 3 == t_.size() || ClosesOperand(t_[last + 3])) && Binary(k, last)) {
        put(last + 1, last + 2, Either(IsInequality(t_[last + 1]), last + 2));
        k = last + 2;
        continue;
      }
      // v op col
      if (Value(k) && (k == 0 || OpensOperand(t_[k - 1])) && k + 2 < t_.size() &&
          (IsEquality(t_[k + 1]) || IsInequality(t_[k + 1])) && RefAt(k + 2, last) &&
          (last + 1 == t_.size() || ClosesOperand(t_[last + 1])) && Binary(k + 2, last)) {
        put(k, last, std::string(Text(k + 2, last)) + Either(IsInequality(t_[k + 1]), k));
        k = last;
        continue;
      }
      // col [NOT] IN (v, ...): each value of the list in both forms.
      first = k;
      if (RefAt(k, last) && (k == 0 || OpensOperand(t_[k - 1])) && last + 2 < t_.size()) {
        size_t open = last + 1;
        if (t_[open].Is("not")) ++open;
        if (open + 1 < t_.size() && t_[open].Is("in") && t_[open + 1].IsPunct('(') &&
            ListOfValues(open + 2) && Binary(first, last)) {
          for (size_t j = open + 2; !t_[j].IsPunct(')'); ++j)
            if (!t_[j].IsPunct(',')) put(j, j, BothForms(j));
          k = open;  // on to the list's "(", which the depth counts
        }
      }
    }
    if (done == 0) return {};
    out.append(sql_.substr(done));
    return out;
  }

 private:
  size_t Offset(size_t k) const { return static_cast<size_t>(t_[k].text.data() - sql_.data()); }
  std::string_view Text(size_t first, size_t last) const {
    return sql_.substr(Offset(first), Offset(last) + t_[last].text.size() - Offset(first));
  }

  // The tables the statement names ("schema" or "", name).
  void Tables() {
    bool listing = false;
    for (size_t k = 0; k < t_.size(); ++k) {
      const Token& tok = t_[k];
      if (NamesTable(tok)) {
        listing = tok.Is("from");
        Table(k + 1);
      } else if (EndsTables(tok) || tok.IsPunct('(') || tok.IsPunct(')')) {
        listing = false;
      } else if (listing && tok.IsPunct(',')) {
        Table(k + 1);
      }
    }
  }
  void Table(size_t k) {
    if (k >= t_.size() || !IsName(t_[k])) return;
    if (k + 2 < t_.size() && t_[k + 1].IsPunct('.') && IsName(t_[k + 2]))
      tables_.push_back({t_[k].Name(), t_[k + 2].Name()});
    else
      tables_.push_back({"", t_[k].Name()});
  }

  // The number of each plain marker "?"; none are rewritten when the text holds others.
  void Number() {
    numbers_.assign(t_.size(), 0);
    int n = 0;
    for (size_t k = 0; k < t_.size(); ++k) {
      if (t_[k].kind != Token::Param) continue;
      if (t_[k].text != "?") {
        plain_ = false;
        return;
      }
      numbers_[k] = ++n;
    }
  }

  // A value whose bytes are compared: a string, or a plain marker.
  bool Value(size_t k) const {
    return t_[k].kind == Token::String || (t_[k].kind == Token::Param && plain_);
  }
  // The list of an IN from token k: values and commas up to its ")", none other.
  bool ListOfValues(size_t k) const {
    bool value = false;
    for (; k < t_.size(); ++k) {
      if (t_[k].IsPunct(')')) return value;
      if (Value(k)) {
        value = true;
      } else if (!t_[k].IsPunct(',')) {
        return false;
      }
    }
    return false;
  }
  // A value as itself (a marker by its number, so that it may stand twice).
  std::string Itself(size_t k) const {
    if (t_[k].kind == Token::Param) return "?" + std::to_string(numbers_[k]);
    return std::string(t_[k].text);
  }
  std::string BothForms(size_t k) const {
    const std::string v = Itself(k);
    return "CAST(" + v + " AS BLOB), " + v + ", CAST(" + v + " AS TEXT)";
  }
  std::string Either(bool negated, size_t k) const {
    return std::string(negated ? " NOT IN (" : " IN (") + BothForms(k) + ")";
  }

  // A column reference (a, t.a, s.t.a) from token k to `last`; not a function's name.
  bool RefAt(size_t k, size_t& last) const {
    if (!IsName(t_[k]) || (k > 0 && t_[k - 1].IsPunct('.'))) return false;
    last = k;
    while (last + 2 < t_.size() && t_[last + 1].IsPunct('.') && IsName(t_[last + 2])) last += 2;
    return !(last + 1 < t_.size() && t_[last + 1].IsPunct('('));
  }

  // Whether the column that tokens [first, last] name is binary: the table its qualifier names,
  // else (unqualified, or qualified by an alias) every table named.
  bool Binary(size_t first, size_t last) const {
    const std::string column = t_[last].Name();
    const std::string qualifier = last >= first + 2 ? t_[last - 2].Name() : std::string();
    bool by_table = false;
    for (const auto& [schema, name] : tables_) by_table = by_table || name == qualifier;
    bool binary = false;
    for (const auto& [schema, name] : tables_) {
      if (by_table && name != qualifier) continue;
      const char* declared = nullptr;
      if (sqlite3_table_column_metadata(db_, schema.empty() ? nullptr : schema.c_str(),
                                        name.c_str(), column.c_str(), &declared, nullptr, nullptr,
                                        nullptr, nullptr) != SQLITE_OK)
        continue;  // not this table's column, or no table (a view, a subquery's alias)
      const DeclaredType d = ParseDeclaredType(declared ? declared : "");
      if (d.known && d.sql.type != SQLT_BINARY && d.sql.type != SQLT_LONGBINARY) return false;
      binary = binary || d.known;
    }
    return binary;
  }

  sqlite3* db_;
  std::string_view sql_;
  std::vector<Token> t_;
  size_t from_;  // where rewriting may begin
  std::vector<std::pair<std::string, std::string>> tables_;
  std::vector<int> numbers_;
  bool plain_ = true;
};

// Whether a text holds "=", "<>" or the word IN before a "(".
bool MayCompare(std::string_view sql) {
  if (sql.find('=') != std::string_view::npos || sql.find("<>") != std::string_view::npos)
    return true;
  const auto word = [](char ch) {
    return std::isalnum(static_cast<unsigned char>(ch)) || ch == '_';
  };
  for (size_t i = sql.find_first_of("iI"); i != std::string_view::npos;
       i = sql.find_first_of("iI", i + 1)) {
    if (i + 1 >= sql.size() || (sql[i + 1] != 'n' && sql[i + 1] != 'N')) continue;
    if (i > 0 && word(sql[i - 1])) continue;
    size_t j = i + 2;
    while (j < sql.size() && std::isspace(static_cast<unsigned char>(sql[j]))) ++j;
    if (j < sql.size() && sql[j] == '(') return true;
  }
  return false;
}

}  // namespace

void CompareBinaryAsBytes(Connection& c, Translation& tr) {
  if (tr.kind != Translation::Kind::Sql || !(tr.is_select || tr.is_dml)) return;
  // Nothing to do without a comparison or an IN list: an INSERT's values are told by a glance.
  if (!MayCompare(tr.sql)) return;
  std::vector<Token> t;
  try {
    for (const Token& k : Tokenize(tr.sql))
      if (k.kind != Token::Space) t.push_back(k);
  } catch (const EngineError&) {
    return;
  }
  // A query over one table keeps its select list where it stands (the cursor adds the row id
  // after it): only what follows is written anew.
  const size_t from = tr.one_table ? tr.one_table->items_end : 0;
  std::string sql = Rewriter(c.db, tr.sql, std::move(t), from).Rewrite();
  if (!sql.empty()) tr.sql = std::move(sql);
}

}  // namespace qx::engine
