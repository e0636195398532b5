// The type of an expression of a query's select list, derived from the expression (ExprTypes.cpp)
// for the description of the query's result columns (QueryTypes.cpp).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/src/Dialect.h"
#include "engine/src/Values.h"

namespace qx::engine {

// A derived type: unknown, the NULL literal (which fits any type), or an engine type.
struct Ty {
  enum Kind : uint8_t { Unknown, Null, Known } kind = Unknown;
  SqlType t;
};

Ty KnownType(const SqlType& t);

// The type the values of both fit in: the common type of a CASE's results, of the arms of a
// compound query, of the arguments of coalesce.
Ty Common(const Ty& a, const Ty& b);

// What the parser asks of its surroundings.
struct ExprContext {
  std::function<Ty(std::string_view ref)> column;    // a column reference, as written
  std::function<Ty(std::string_view query)> scalar;  // a scalar subquery's first column
  std::function<Ty(const std::string& name)> variable;
};

// The type of a select-list item in tokens [begin, end) without blanks: its expression, with an
// alias or not; unknown when the tokens are more than that.
Ty ItemType(const std::vector<Token>& t, size_t begin, size_t end, const ExprContext& cx);

}  // namespace qx::engine
