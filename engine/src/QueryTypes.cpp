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
  bool star = false;
};

bool EndsClause(const Token& k) {
  return k.Is("from") || k.Is("where") || k.Is("group") || k.Is("having") || k.Is("window") ||
         k.Is("order") || k.Is("limit") || k.Is("union") || k.Is("except") || k.Is("intersect");
}

bool Compound(const Token& k) {
  return k.Is("union") || k.Is("except") || k.Is("intersect");
}

class QueryDeriver {
 public:
  QueryDeriver(Connection& c, int depth) : c_(c), depth_(depth) {}

  // The types of the query's result columns, by position; empty when its shape is not one the
  // deriver reads (a star in the select list, a form it does not know).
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
      std::vector<Ty> types = DeriveCore(sql, prefix, cores[k]);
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
    for (auto [b, e] : core.items)
      if (t_[e - 1].IsPunct('*')) core.star = true;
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

  std::vector<Ty> DeriveCore(std::string_view sql, std::string_view prefix, const Core& core) {
    if (core.star || core.items.empty()) return {};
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
    std::vector<Ty> declared = DeclaredTypes(sql, prefix, core, refs);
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
    for (auto [b, e] : core.items) out.push_back(ItemType(t_, b, e, resolve));
    return out;
  }

  std::vector<Ty> DeclaredTypes(std::string_view sql, std::string_view prefix, const Core& core,
                                const std::vector<std::string>& refs) {
    std::vector<Ty> out(refs.size());
    if (refs.empty() || core.from_end <= core.from_begin) return out;
    const Token& a = t_[core.from_begin];
    const Token& z = t_[core.from_end - 1];
    std::string probe(prefix);
    probe += "SELECT ";
    for (size_t i = 0; i < refs.size(); ++i) probe += (i ? ", " : "") + refs[i];
    probe += " ";
    probe.append(a.text.data(), static_cast<size_t>(z.text.data() + z.text.size() - a.text.data()));
    (void)sql;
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
