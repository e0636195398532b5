// The dialect the system sends, translated at the token level to SQLite's SQL: the SYS
// qualifier, ISNULL( a, b ), CURRENT DATE/TIME/TIMESTAMP, @@identity, and the statements the
// engine runs itself (transactions, SET OPTION). Anything it does not take gets one clear error.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Values.h"

namespace qx::engine {

// The system objects every database shows (served per connection), by lower-case name.
bool IsSystemObject(std::string_view name);

struct Translation {
  enum class Kind { Sql, Begin, Commit, Rollback, SetOption };
  Kind kind = Kind::Sql;
  std::string sql;                        // SQLite text (Kind::Sql)
  std::string option_name, option_value;  // Kind::SetOption, name upper-case, value unquoted
  bool is_select = false;                 // a query (SELECT, WITH, VALUES)
  bool is_dml = false;                    // INSERT, UPDATE, DELETE or REPLACE
  bool names_catalog = false;             // names SYSTABLE or SYSCOLUMN
  // Per top-level select-list item, the type of a CAST that makes up the whole item; empty when
  // the list holds a star or the statement is no SELECT.
  std::vector<std::optional<SqlType>> item_types;
};

// Raises EngineError (syntax error, unsupported form, more than one statement).
Translation Translate(std::string_view text);

}  // namespace qx::engine
