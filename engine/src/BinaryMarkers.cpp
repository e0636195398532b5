// Which host-variable markers of a statement stand where a value is compared with a column of a
// binary type (BINARY, VARBINARY, LONG BINARY): "v = ?", "? <> t.v", "v IN (?, ...)",
// "v BETWEEN ? AND ?". SQLite never finds text equal to bytes, so text given for such a marker
// is bound as its bytes (Bind), and finds the same bytes, as a typed engine compares a string
// with a binary value. The column each marker is compared with is read from the statement's text
// once; whether it is binary, from the declared types of the tables the statement names as the
// schema stands when the text is bound: a column name that is binary in one of them and of
// another type in none.
#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/src/Session.h"

namespace qx::engine {
namespace {

bool IsComparison(const Token& k) {
  if (k.kind != Token::Punct) return false;
  return k.text == "=" || k.text == "==" || k.text == "<>" || k.text == "!=" || k.text == "<" ||
         k.text == "<=" || k.text == ">" || k.text == ">=";
}

bool IsName(const Token& k) {
  return k.kind == Token::Word || k.kind == Token::QuotedId;
}

// Words after which a name is a table's: FROM a, b JOIN c, UPDATE d, INSERT INTO e.
bool NamesTable(const Token& k) {
  return k.Is("from") || k.Is("join") || k.Is("update") || k.Is("into");
}

// Words that end a FROM clause's list of tables.
bool EndsTables(const Token& k) {
  return k.Is("where") || k.Is("group") || k.Is("having") || k.Is("order") || k.Is("limit") ||
         k.Is("on") || k.Is("using") || k.Is("set") || k.Is("values") || k.Is("select") ||
         k.Is("window") || k.Is("union") || k.Is("except") || k.Is("intersect");
}

class MarkerReader {
 public:
  explicit MarkerReader(std::vector<Token> t) : t_(std::move(t)) {}

  std::vector<ComparedColumn> Read() {
    Tables();
    std::vector<ComparedColumn> out;
    std::map<std::string, int> named;  // named markers: the number of their first place
    int last = 0;
    for (size_t k = 0; k < t_.size(); ++k) {
      if (t_[k].kind != Token::Param) continue;
      const std::string_view text = t_[k].text;
      int number = 0;
      if (text == "?") {
        number = ++last;
      } else if (text[0] == '?') {
        number = std::atoi(std::string(text.substr(1)).c_str());
        last = std::max(last, number);
      } else {
        auto [it, added] = named.emplace(std::string(text), last + 1);
        if (added) ++last;
        number = it->second;
      }
      if (number <= 0 || number > 32766) continue;
      if (out.size() <= static_cast<size_t>(number)) out.resize(static_cast<size_t>(number) + 1);
      ComparedColumn& column = out[static_cast<size_t>(number)];
      if (!column.unclear) {
        ComparedColumn here = Compared(k);
        // A marker compared with two columns (or with one and used elsewhere) stays text.
        if (column.column.empty())
          column = std::move(here);
        else if (here.column != column.column || here.tables != column.tables)
          column = ComparedColumn{{}, {}, true};
      }
    }
    return out;
  }

 private:
  // The tables the statement names, as "schema.name" or "name".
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
    std::string name = t_[k].Name();
    if (k + 2 < t_.size() && t_[k + 1].IsPunct('.') && IsName(t_[k + 2]))
      tables_.push_back({name, t_[k + 2].Name()});
    else
      tables_.push_back({"", name});
  }

  // A column reference ending at token `last` (a, t.a, s.t.a) whose first token is `first`.
  bool RefBefore(size_t last, size_t& first) const {
    if (!IsName(t_[last])) return false;
    first = last;
    while (first >= 2 && t_[first - 1].IsPunct('.') && IsName(t_[first - 2])) first -= 2;
    // A name after a dot that was not taken, or a function's name, is no column.
    return !(first > 0 && t_[first - 1].IsPunct('.'));
  }
  bool RefAfter(size_t first, size_t& last) const {
    if (first >= t_.size() || !IsName(t_[first])) return false;
    last = first;
    while (last + 2 < t_.size() && t_[last + 1].IsPunct('.') && IsName(t_[last + 2])) last += 2;
    return !(last + 1 < t_.size() && (t_[last + 1].IsPunct('(') || t_[last + 1].IsPunct('.')));
  }

  // The column the marker at token k is compared with; none (and unclear) when it stands
  // anywhere else.
  ComparedColumn Compared(size_t k) const {
    size_t first = 0, last = 0;
    // ref op ?
    if (k >= 2 && IsComparison(t_[k - 1]) && RefBefore(k - 2, first)) return Column(first, k - 2);
    // ? op ref
    if (k + 2 < t_.size() && IsComparison(t_[k + 1]) && RefAfter(k + 2, last))
      return Column(k + 2, last);
    // ref BETWEEN ? AND ?
    if (k >= 2 && t_[k - 1].Is("between") && RefBefore(k - 2, first)) return Column(first, k - 2);
    if (k >= 4 && t_[k - 1].Is("and") && t_[k - 2].kind == Token::Param &&
        t_[k - 3].Is("between") && RefBefore(k - 4, first))
      return Column(first, k - 4);
    // ref [NOT] IN (..., ?, ...): the list's values are markers and literals.
    size_t j = k;
    while (j > 0 && !t_[j - 1].IsPunct('(')) {
      const Token& p = t_[j - 1];
      if (!(p.IsPunct(',') || p.kind == Token::Param || p.kind == Token::String ||
            p.kind == Token::Number))
        return ComparedColumn{{}, {}, true};
      --j;
    }
    if (j >= 3 && t_[j - 2].Is("in")) {
      size_t end = j - 3;
      if (t_[end].Is("not") && end > 0) --end;
      if (RefBefore(end, first)) return Column(first, end);
    }
    return ComparedColumn{{}, {}, true};
  }

  // The column that tokens [first, last] name, with the tables that may hold it: the one its
  // qualifier names, else (unqualified, or qualified by an alias) every table named.
  ComparedColumn Column(size_t first, size_t last) const {
    ComparedColumn out;
    out.column = t_[last].Name();
    const std::string qualifier = last >= first + 2 ? t_[last - 2].Name() : std::string();
    const std::string schema = last >= first + 4 ? t_[last - 4].Name() : std::string();
    for (const auto& [s, name] : tables_)
      if (!qualifier.empty() && name == qualifier && (schema.empty() || s.empty() || s == schema))
        out.tables.push_back({s, name});
    if (out.tables.empty()) out.tables = tables_;
    if (out.tables.empty()) out.unclear = true;
    return out;
  }

  std::vector<Token> t_;
  std::vector<std::pair<std::string, std::string>> tables_;  // schema (or empty), name
};

}  // namespace

std::vector<ComparedColumn> ComparedColumns(std::string_view sql) {
  std::vector<Token> t;
  try {
    for (const Token& k : Tokenize(sql))
      if (k.kind != Token::Space) t.push_back(k);
  } catch (const EngineError&) {
    return {};
  }
  return MarkerReader(std::move(t)).Read();
}

bool IsBinaryColumn(sqlite3* db, const ComparedColumn& compared) {
  if (compared.unclear || compared.column.empty()) return false;
  bool binary = false;
  for (const auto& [schema, table] : compared.tables) {
    const char* declared = nullptr;
    if (sqlite3_table_column_metadata(db, schema.empty() ? nullptr : schema.c_str(), table.c_str(),
                                      compared.column.c_str(), &declared, nullptr, nullptr, nullptr,
                                      nullptr) != SQLITE_OK)
      continue;  // not this table's column, or no table (a view, an alias of a subquery)
    const DeclaredType d = ParseDeclaredType(declared ? declared : "");
    if (d.known && d.sql.type != SQLT_BINARY && d.sql.type != SQLT_LONGBINARY) return false;
    binary = binary || d.known;
  }
  return binary;
}

}  // namespace qx::engine
