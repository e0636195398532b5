// The dialect the system sends, translated at the token level to SQLite's SQL: the SYS
// qualifier, ISNULL( a, b ), CURRENT DATE/TIME/TIMESTAMP, @@identity, connection variables,
// ":name" host variables, SELECT ... INTO output variables, several result sets, and the
// statements the engine runs itself (transactions, SET OPTION, variables, MESSAGE, DROP
// CONNECTION). Anything it does not take gets one clear error.
#pragma once

#include <cctype>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/src/Text.h"
#include "engine/src/Values.h"

namespace qx::engine {

// A token of a statement's text, a view of the text.
struct Token {
  enum Kind { Word, QuotedId, String, Number, Param, Punct, Space } kind;
  std::string_view text;
  bool Is(std::string_view word) const {
    if (kind != Word || text.size() != word.size()) return false;
    for (size_t i = 0; i < word.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(text[i])) != word[i]) return false;
    return true;
  }
  bool IsPunct(char c) const { return kind == Punct && text.size() == 1 && text[0] == c; }
  // The identifier a word or quoted identifier names, without quotes, lower case.
  std::string Name() const {
    if (kind == QuotedId && text.size() >= 2) return AsciiLower(text.substr(1, text.size() - 2));
    return AsciiLower(text);
  }
};

// The tokens of a text, blanks and comments as Space tokens; raises EngineError for an
// unterminated string, quoted name or comment, or a name that is too long.
std::vector<Token> Tokenize(std::string_view text);

// The system objects every database shows (served per connection), by lower-case name.
bool IsSystemObject(std::string_view name);

struct Translation {
  enum class Kind {
    Sql,
    Begin,
    Commit,
    Rollback,
    SetOption,
    CreateVariable,  // name, declared
    DropVariable,    // name
    SetVariable,     // name, sql: "SELECT <expression>"
    Message,         // sql: "SELECT <expression>", message_type
    DropConnection,  // name
  };
  Kind kind = Kind::Sql;
  std::string sql;                        // SQLite text (Kind::Sql)
  std::string option_name, option_value;  // Kind::SetOption, name upper-case, value unquoted
  std::string name;                       // variable or connection named by the statement
  std::string declared;                   // CREATE VARIABLE: the declared type
  int message_type = 0;                   // MESSAGE: info 0, warning 1, action 2, status 3
  bool is_select = false;                 // a query (SELECT, WITH, VALUES)
  bool is_dml = false;                    // INSERT, UPDATE, DELETE or REPLACE
  bool names_catalog = false;             // names SYSTABLE, SYSCOLUMN, SYSINDEX or SYSIXCOL
  bool opens_savepoint = false;           // SAVEPOINT
  bool names_fail = false;                // holds the word FAIL (INSERT OR FAIL ...)
  // Host variables in the order they stand: true for the output variables of SELECT ... INTO
  // (taken out of the SQLite text). Empty when the text has no INTO list.
  std::vector<bool> output_markers;
  // The text after the first of several SELECTs separated by ";" (the further result sets).
  std::string further_results;
  // A SELECT over one table that a row id can be added to: the SQLite text of the select list,
  // of the table reference and the name that qualifies the table's columns.
  struct OneTable {
    std::string items, table, qualifier;
    size_t items_end = 0;  // where the select list ends in `sql`
  };
  std::optional<OneTable> one_table;
};

// The collation a column of a CREATE TABLE's list or of an ALTER TABLE ... ADD takes where it
// names none: the token of its type it goes after and its name. Date-time columns compare by the
// day, time or instant their texts name (QXDATE, QXTIME, QXTIMESTAMP), text columns of a
// case-insensitive database (`nocase_text`) by its rules (QXNOCASE).
struct ColumnRule {
  size_t after;
  const char* collation;
};
std::vector<ColumnRule> ColumnRules(const std::vector<Token>& tokens, bool nocase_text);
// A CREATE TABLE's text with those collations added.
std::string WithColumnRules(std::string_view text, bool nocase_text);

// Tells whether a name is one of the connection's variables (lower-case name).
using VariableLookup = std::function<bool(const std::string&)>;

// Raises EngineError (syntax error, unsupported form, more than one statement). The columns of a
// CREATE TABLE or ALTER TABLE ... ADD take their collations (ColumnRules).
Translation Translate(std::string_view text, const VariableLookup& is_variable = {},
                      bool nocase_text = false);

}  // namespace qx::engine
