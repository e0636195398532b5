// The types of a query's result columns that are expressions, derived from the query's text
// (ExprTypes.h), never from its rows: each SELECT of the query (the arms of a compound query
// combined), each item of its select list. The declared types of the columns the expressions
// name come from a trial compilation of those columns over the same FROM clause; what cannot be
// told stays unknown, which the description makes a long value, so that no value is ever cut or
// fails to convert.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "engine/src/ExprTypes.h"
#include "engine/src/Session.h"

namespace qx::engine {
namespace {

// A SELECT of a query: where its select list's items and its FROM clause stand.
struct Core {
  std::vector<std::pair<size_t, size_t>> items;  // token ranges
  size_t from_begin = 0, from_end = 0;           // FROM ... as tokens; empty without one
};

bool EndsClause(const Token& k) {
  return k.Is("from") || k.Is("where") || k.Is("group") || k.Is("having") || k.Is("window") ||
         k.Is("order") || k.Is("limit") || k.Is("union") || k.Is("except") || k.Is("intersect");
}

bool Compound(const Token& k) {
  return k.Is("union") || k.Is("except") || k.Is("intersect");
}

// A view or subquery of a FROM clause (or a common table expression it names): the name that
// qualifies its columns, the query that makes its rows, and once read, its columns' names and
// derived types.
struct Source {
  std::string qualifier;  // lower case, unquoted
  std::string query;      // runs alone (a view), or after the WITH clause of the outer query
  std::string names_sql;  // the query that gives its column names
  bool read = false;
  std::vector<std::string> names;
  std::vector<Ty> types;
};

bool JoinWord(const Token& k) {
  return k.Is("join") || k.Is("left") || k.Is("right") || k.Is("full") || k.Is("inner") ||
         k.Is("cross") || k.Is("natural") || k.Is("outer");
}

// The text from token a to token z, both included.
std::string_view Span(const Token& a, const Token& z) {
  return std::string_view(a.text.data(),
                          static_cast<size_t>(z.text.data() + z.text.size() - a.text.data()));
}

class QueryDeriver {
 public:
  QueryDeriver(Connection& c, int depth) : c_(c), depth_(depth) {}

  // The types of the query's result columns, by position; empty when its shape is not one the
  // deriver reads.
  std::vector<Ty> Derive(std::string_view sql, bool& compound) {
    compound = false;
    std::vector<Token> all;
    try {
      all = Tokenize(sql);
    } catch (const EngineError&) {
      return {};
    }
    for (const Token& k : all)
      if (k.kind != Token::Space && !k.IsPunct(';')) t_.push_back(k);
    size_t i = 0;
    std::string_view prefix;  // WITH ...
    if (i < t_.size() && t_[i].Is("with")) {
      int depth = 0;
      for (; i < t_.size(); ++i) {
        if (t_[i].IsPunct('(')) ++depth;
        if (t_[i].IsPunct(')')) --depth;
        if (depth == 0 && (t_[i].Is("select") || t_[i].Is("values")) && i > 0 &&
            !t_[i - 1].Is("as"))
          break;
      }
      if (i == t_.size()) return {};
      prefix = std::string_view(sql.data(), static_cast<size_t>(t_[i].text.data() - sql.data()));
    }
    std::vector<Core> cores;
    while (i < t_.size()) {
      if (t_[i].Is("select")) {
        cores.push_back(SelectCore(i));
      } else if (t_[i].Is("values")) {
        ValuesCores(i, cores);
      } else {
        return {};
      }
      if (i < t_.size() && Compound(t_[i])) {
        compound = true;
        ++i;
        if (i < t_.size() && t_[i].Is("all")) ++i;
        continue;
      }
      break;  // ORDER BY, LIMIT or the end
    }
    if (cores.empty()) return {};
    std::vector<Ty> out;
    for (size_t k = 0; k < cores.size(); ++k) {
      std::vector<Ty> types = DeriveCore(prefix, cores[k]);
      if (types.empty() || (k > 0 && types.size() != out.size())) return {};
      if (k == 0)
        out = std::move(types);
      else
        for (size_t j = 0; j < out.size(); ++j) out[j] = Common(out[j], types[j]);
    }
    return out;
  }

 private:
  // SELECT [DISTINCT|ALL] items [FROM ...] ...: `i` at the SELECT, left after the core.
  Core SelectCore(size_t& i) {
    Core core;
    ++i;
    if (i < t_.size() && (t_[i].Is("distinct") || t_[i].Is("all"))) ++i;
    int depth = 0;
    size_t start = i;
    for (; i < t_.size(); ++i) {
      const Token& k = t_[i];
      if (k.IsPunct('(')) ++depth;
      if (k.IsPunct(')')) --depth;
      if (depth == 0 && (EndsClause(k) || k.IsPunct(','))) {
        if (start < i) core.items.emplace_back(start, i);
        start = i + 1;
        if (EndsClause(k)) break;
      }
    }
    if (i == t_.size() && start < i) core.items.emplace_back(start, i);
    if (i < t_.size() && t_[i].Is("from")) {
      core.from_begin = i;
      for (depth = 0; i < t_.size(); ++i) {
        if (t_[i].IsPunct('(')) ++depth;
        if (t_[i].IsPunct(')')) --depth;
        if (depth == 0 && i > core.from_begin && EndsClause(t_[i])) break;
      }
      core.from_end = i;
    }
    for (depth = 0; i < t_.size(); ++i) {  // WHERE, GROUP BY ... up to a compound operator
      if (t_[i].IsPunct('(')) ++depth;
      if (t_[i].IsPunct(')')) --depth;
      if (depth == 0 && (Compound(t_[i]) || t_[i].Is("order") || t_[i].Is("limit"))) break;
    }
    return core;
  }

  // VALUES (row), (row) ...: each row a core without FROM.
  void ValuesCores(size_t& i, std::vector<Core>& cores) {
    ++i;
    while (i < t_.size() && t_[i].IsPunct('(')) {
      Core core;
      int depth = 0;
      size_t start = i + 1;
      for (; i < t_.size(); ++i) {
        if (t_[i].IsPunct('(')) ++depth;
        if (t_[i].IsPunct(')') && --depth == 0) break;
        if (depth == 1 && t_[i].IsPunct(',')) {
          core.items.emplace_back(start, i);
          start = i + 1;
        }
      }
      if (i == t_.size()) return;
      core.items.emplace_back(start, i);
      cores.push_back(std::move(core));
      ++i;
      if (i < t_.size() && t_[i].IsPunct(',')) ++i;
    }
  }

  std::vector<Ty> DeriveCore(std::string_view prefix, const Core& core) {
    if (core.items.empty()) return {};
    size_t entries = 0;
    std::vector<Source> sources = Sources(prefix, core, entries);
    // First the column references the items make, then their declared types by a trial
    // compilation of them over the FROM clause.
    std::vector<std::string> refs;
    ExprContext collect;
    collect.column = [&](std::string_view ref) {
      if (std::find(refs.begin(), refs.end(), ref) == refs.end()) refs.emplace_back(ref);
      return Ty{};
    };
    collect.scalar = [](std::string_view) { return Ty{}; };
    collect.variable = [](const std::string&) { return Ty{}; };
    for (auto [b, e] : core.items) ItemType(t_, b, e, collect);
    std::vector<Ty> declared = DeclaredTypes(prefix, core, refs);
    for (size_t i = 0; i < refs.size(); ++i)
      if (declared[i].kind == Ty::Unknown) declared[i] = FromSources(refs[i], sources);
    ExprContext resolve;
    resolve.column = [&](std::string_view ref) {
      auto it = std::find(refs.begin(), refs.end(), ref);
      return it == refs.end() ? Ty{} : declared[static_cast<size_t>(it - refs.begin())];
    };
    resolve.scalar = [&](std::string_view query) {
      if (depth_ >= 8) return Ty{};
      bool compound = false;
      std::vector<Ty> inner = QueryDeriver(c_, depth_ + 1).Derive(query, compound);
      return inner.size() == 1 ? inner[0] : Ty{};
    };
    resolve.variable = [&](const std::string& name) {
      auto it = c_.variables.find(AsciiLower(name));
      if (it == c_.variables.end()) return Ty{};
      return KnownType(it->second.type);
    };
    std::vector<Ty> out;
    for (auto [b, e] : core.items) {
      if (!t_[e - 1].IsPunct('*')) {
        out.push_back(ItemType(t_, b, e, resolve));
        continue;
      }
      std::vector<Ty> columns = StarColumns(prefix, core, b, e, sources, entries);
      if (columns.empty()) return {};
      out.insert(out.end(), columns.begin(), columns.end());
    }
    return out;
  }

  // The columns a star of the select list stands for (* or table.*): declared types where they
  // have them, else those of the one view or subquery it reads; none when that cannot be told.
  std::vector<Ty> StarColumns(std::string_view prefix, const Core& core, size_t b, size_t e,
                              std::vector<Source>& sources, size_t entries) {
    if (core.from_end <= core.from_begin) return {};
    std::string probe(prefix);
    probe += "SELECT ";
    probe += Span(t_[b], t_[e - 1]);
    probe += " ";
    probe += Span(t_[core.from_begin], t_[core.from_end - 1]);
    std::string qualifier = e - b == 3 ? t_[b].Name() : std::string();
    Source* source = nullptr;
    for (Source& src : sources)
      if (qualifier.empty() ? entries == 1 : src.qualifier == qualifier) source = &src;
    std::vector<Ty> out;
    try {
      StmtPtr st = Compile(c_, probe, nullptr);
      int n = sqlite3_column_count(st.get());
      for (int k = 0; k < n; ++k) {
        const char* decl = sqlite3_column_decltype(st.get(), k);
        DeclaredType d = ParseDeclaredType(decl ? decl : "");
        out.push_back(d.known ? KnownType(d.sql) : Ty{});
      }
    } catch (const EngineError&) {
      return {};
    }
    if (source) {
      Read(*source);
      if (source->types.size() == out.size())
        for (size_t k = 0; k < out.size(); ++k)
          if (out[k].kind == Ty::Unknown) out[k] = source->types[k];
    }
    return out;
  }

  // The views and subqueries of the core's FROM clause (and the common table expressions it
  // names); none when the clause has a shape not read here. Tables need none: their columns have
  // declared types.
  // `entries`: the tables, views and subqueries the clause names.
  std::vector<Source> Sources(std::string_view prefix, const Core& core, size_t& entries) {
    std::vector<Source> out;
    entries = 0;
    if (core.from_end <= core.from_begin) return out;
    std::vector<std::pair<std::string, std::string>> ctes = CommonTables(prefix);
    size_t i = core.from_begin + 1, end = core.from_end;
    auto alias = [&](Source& src) {
      if (i < end && t_[i].Is("as")) ++i;
      if (i < end && (t_[i].kind == Token::Word || t_[i].kind == Token::QuotedId) &&
          !JoinWord(t_[i]) && !t_[i].Is("on") && !t_[i].Is("using") && !t_[i].Is("indexed") &&
          !t_[i].Is("not"))
        src.qualifier = t_[i++].Name();
    };
    while (i < end) {
      Source src;
      if (t_[i].IsPunct('(')) {
        size_t close = Matching(i);
        if (close >= end ||
            !(t_[i + 1].Is("select") || t_[i + 1].Is("with") || t_[i + 1].Is("values")))
          return {};
        src.query = std::string(prefix) + std::string(Span(t_[i + 1], t_[close - 1]));
        src.names_sql = std::string(prefix) + "SELECT * FROM (" +
                        std::string(Span(t_[i + 1], t_[close - 1])) + ")";
        i = close + 1;
        alias(src);
      } else if (t_[i].kind == Token::Word || t_[i].kind == Token::QuotedId) {
        size_t first = i;
        while (i + 2 < end && t_[i + 1].IsPunct('.')) i += 2;
        std::string name = t_[i].Name();
        src.qualifier = name;
        ++i;
        if (i < end && t_[i].IsPunct('(')) i = Matching(i) + 1;  // a table-valued function
        for (const auto& [cte, query] : ctes)
          if (cte == name && first == i - 1) {
            src.query = std::string(prefix) + query;
            src.names_sql = std::string(prefix) + "SELECT * FROM " + std::string(t_[first].text);
          }
        if (src.query.empty()) {
          src.query = ViewQuery(name);
          src.names_sql = "SELECT * FROM " + std::string(Span(t_[first], t_[i - 1]));
        }
        alias(src);
      } else {
        return {};
      }
      ++entries;
      if (!src.query.empty()) out.push_back(std::move(src));
      // ON ..., USING (...) up to the next table.
      int depth = 0;
      for (; i < end; ++i) {
        if (t_[i].IsPunct('(')) ++depth;
        if (t_[i].IsPunct(')')) --depth;
        if (depth == 0 && (t_[i].IsPunct(',') || JoinWord(t_[i]))) break;
      }
      while (i < end && (t_[i].IsPunct(',') || JoinWord(t_[i]))) ++i;
    }
    return out;
  }

  // The token that closes the parenthesis at `open`; t_.size() when none does.
  size_t Matching(size_t open) const {
    int depth = 0;
    for (size_t i = open; i < t_.size(); ++i) {
      if (t_[i].IsPunct('(')) ++depth;
      if (t_[i].IsPunct(')') && --depth == 0) return i;
    }
    return t_.size();
  }

  // WITH [RECURSIVE] name [(columns)] AS (query), ...: the names and queries.
  static std::vector<std::pair<std::string, std::string>> CommonTables(std::string_view prefix) {
    std::vector<std::pair<std::string, std::string>> out;
    if (prefix.empty()) return out;
    std::vector<Token> t;
    for (const Token& k : Tokenize(prefix))
      if (k.kind != Token::Space) t.push_back(k);
    for (size_t i = 1; i + 1 < t.size(); ++i) {
      if (!t[i].Is("as")) continue;
      size_t open = i + 1;
      if (open < t.size() && (t[open].Is("materialized") || t[open].Is("not"))) return {};
      if (open >= t.size() || !t[open].IsPunct('(')) continue;
      size_t name = i - 1;
      if (t[name].IsPunct(')')) return {};  // a column list: the names differ
      int depth = 0;
      size_t close = open;
      for (; close < t.size(); ++close) {
        if (t[close].IsPunct('(')) ++depth;
        if (t[close].IsPunct(')') && --depth == 0) break;
      }
      if (close >= t.size() || close == open + 1) return {};
      out.emplace_back(t[name].Name(), std::string(Span(t[open + 1], t[close - 1])));
      i = close;
    }
    return out;
  }

  // The query of a view of that name (lower case); empty for anything else. Names match as
  // SQLite matches them, without regard to the case of ASCII letters only.
  std::string ViewQuery(const std::string& name) {
    Internal in(c_);
    StmtPtr st = Compile(c_,
                         "SELECT sql FROM main.sqlite_schema WHERE type = 'view' AND name = ?1 "
                         "COLLATE NOCASE UNION ALL SELECT sql FROM temp.sqlite_schema WHERE type "
                         "= 'view' AND name = ?1 COLLATE NOCASE",
                         nullptr);
    sqlite3_bind_text(st.get(), 1, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
    if (Step(c_, st.get()) != SQLITE_ROW) return {};
    const unsigned char* p = sqlite3_column_text(st.get(), 0);
    std::string sql(p ? reinterpret_cast<const char*>(p) : "");
    // CREATE [TEMP] VIEW [IF NOT EXISTS] name [(columns)] AS query
    std::vector<Token> t;
    try {
      for (const Token& k : Tokenize(sql))
        if (k.kind != Token::Space) t.push_back(k);
    } catch (const EngineError&) {
      return {};  // a view made by another program, with a name longer than the engine's
    }
    int depth = 0;
    for (size_t i = 0; i + 1 < t.size(); ++i) {
      if (t[i].IsPunct('(')) ++depth;
      if (t[i].IsPunct(')')) --depth;
      if (depth == 0 && t[i].Is("as"))
        return std::string(sql.substr(static_cast<size_t>(t[i + 1].text.data() - sql.data())));
    }
    return {};
  }

  // A source's columns: their names and derived types.
  void Read(Source& src) {
    if (src.read) return;
    src.read = true;
    if (depth_ >= 8) return;
    try {
      StmtPtr st = Compile(c_, src.names_sql, nullptr);
      int n = sqlite3_column_count(st.get());
      for (int k = 0; k < n; ++k) {
        const char* name = sqlite3_column_name(st.get(), k);
        src.names.push_back(AsciiLower(name ? name : ""));
        // A column of a table keeps its declared type; the deriver tells the others.
        const char* decl = sqlite3_column_decltype(st.get(), k);
        DeclaredType d = ParseDeclaredType(decl ? decl : "");
        src.types.push_back(d.known ? KnownType(d.sql) : Ty{});
      }
    } catch (const EngineError&) {
      src.names.clear();
      src.types.clear();
      return;
    }
    bool compound = false;
    std::vector<Ty> derived = QueryDeriver(c_, depth_ + 1).Derive(src.query, compound);
    if (derived.size() != src.types.size()) return;
    for (size_t k = 0; k < derived.size(); ++k)
      if (src.types[k].kind == Ty::Unknown || compound) src.types[k] = derived[k];
  }

  // The type of a column of a view or subquery that has no declared type.
  Ty FromSources(std::string_view ref, std::vector<Source>& sources) {
    std::vector<std::string> parts;
    try {
      for (const Token& k : Tokenize(ref))
        if (k.kind == Token::Word || k.kind == Token::QuotedId) parts.push_back(k.Name());
    } catch (const EngineError&) {
      return Ty{};
    }
    if (parts.empty()) return Ty{};
    const std::string& column = parts.back();
    const std::string* qualifier = parts.size() > 1 ? &parts[parts.size() - 2] : nullptr;
    for (Source& src : sources) {
      if (qualifier && src.qualifier != *qualifier) continue;
      Read(src);
      for (size_t k = 0; k < src.names.size(); ++k)
        if (src.names[k] == column) return src.types[k];
    }
    return Ty{};
  }

  // The declared types of the columns the items name: a trial compilation of them over the
  // core's FROM clause, run never.
  std::vector<Ty> DeclaredTypes(std::string_view prefix, const Core& core,
                                const std::vector<std::string>& refs) {
    std::vector<Ty> out(refs.size());
    if (refs.empty() || core.from_end <= core.from_begin) return out;
    std::string probe(prefix);
    probe += "SELECT ";
    for (size_t i = 0; i < refs.size(); ++i) probe += (i ? ", " : "") + refs[i];
    probe += " ";
    probe += Span(t_[core.from_begin], t_[core.from_end - 1]);
    try {
      StmtPtr st = Compile(c_, probe, nullptr);
      for (size_t i = 0; i < refs.size(); ++i) {
        const char* decl = sqlite3_column_decltype(st.get(), static_cast<int>(i));
        DeclaredType d = ParseDeclaredType(decl ? decl : "");
        if (d.known) out[i] = KnownType(d.sql);
      }
    } catch (const EngineError&) {
      // A reference the trial cannot compile (one to an outer query): its type stays unknown.
    }
    return out;
  }

  Connection& c_;
  int depth_;
  std::vector<Token> t_;
};

}  // namespace

DerivedTypes DeriveResultTypes(Connection& c, std::string_view sql) {
  DerivedTypes out;
  std::vector<Ty> types = QueryDeriver(c, 0).Derive(sql, out.compound);
  for (const Ty& x : types) {
    if (x.kind == Ty::Known)
      out.types.emplace_back(x.t);
    else if (x.kind == Ty::Null)
      out.types.emplace_back(SqlType{SQLT_VARCHAR, 4});  // always NULL: any type does
    else
      out.types.emplace_back(std::nullopt);
  }
  return out;
}

}  // namespace qx::engine
