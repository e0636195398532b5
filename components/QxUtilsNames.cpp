// Names in generated statements and the matching of names to result columns, implemented.
#include "components/QxUtilsNames.h"

#include <string_view>
#include <unordered_set>

#include "components/QxDsBase.h"
#include "platform/SysUtils.h"

namespace qx {

namespace {

// Decides how names appear in generated SQL and which result column a name refers to. A name is
// first sorted by its characters and a reserved-word lookup: a plain one goes into a statement as
// it is, while another is wrapped in double quotes, or hex-coded when a parameter marker is built
// from it. Unquoting reverses the quoting, so a name survives the round trip unchanged. Column
// lookup compares names without regard to case and allows for a described name having been cut at
// kQxDescNameLen; an exact match takes precedence over a cut one. The functions keep no state
// between calls apart from the constant word set, and report failure through their return value:
// false, -1 or the text unchanged.
bool IsAsciiLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Compares against fixed ranges instead of calling isdigit, so the result does not depend on the
// locale, and a negative char (a byte above 127 where char is signed) is simply not a digit.
bool IsAsciiDigit(char c) {
  return c >= '0' && c <= '9';
}

// Words that SQL, the engine or its dialect reserve: as a column name they must be quoted. The
// list may hold more than one engine needs; quoting a name that needs none changes nothing.
bool IsReservedWord(const std::string& name) {
  // Built once, on the first call, and then shared; C++ makes the initialisation of a local static
  // thread-safe. The views point into string literals, which live as long as the program, so an
  // entry taken from a temporary string would dangle. Entries must be in upper case, because the
  // lookup upper-cases its argument and a lower-case entry would never be found.
  static const std::unordered_set<std::string_view> kWords = {"ABORT",
                                                              "ABSOLUTE",
                                                              "ACTION",
                                                              "ADD",
                                                              "AFTER",
                                                              "ALL",
                                                              "ALLOCATE",
                                                              "ALTER",
                                                              "ALWAYS",
                                                              "ANALYZE",
                                                              "AND",
                                                              "ANY",
                                                              "ARE",
                                                              "AS",
                                                              "ASC",
                                                              "ASSERTION",
                                                              "AT",
                                                              "ATTACH",
                                                              "AUTHORIZATION",
                                                              "AUTOINCREMENT",
                                                              "AVG",
                                                              "BEFORE",
                                                              "BEGIN",
                                                              "BETWEEN",
                                                              "BIGINT",
                                                              "BINARY",
                                                              "BIT",
                                                              "BIT_LENGTH",
                                                              "BOTH",
                                                              "BY",
                                                              "CALL",
                                                              "CASCADE",
                                                              "CASCADED",
                                                              "CASE",
                                                              "CAST",
                                                              "CATALOG",
                                                              "CHAR",
                                                              "CHARACTER",
                                                              "CHARACTER_LENGTH",
                                                              "CHAR_LENGTH",
                                                              "CHECK",
                                                              "CLOSE",
                                                              "COALESCE",
                                                              "COLLATE",
                                                              "COLLATION",
                                                              "COLUMN",
                                                              "COMMENT",
                                                              "COMMIT",
                                                              "CONFLICT",
                                                              "CONNECT",
                                                              "CONNECTION",
                                                              "CONSTRAINT",
                                                              "CONSTRAINTS",
                                                              "CONTINUE",
                                                              "CONVERT",
                                                              "CORRESPONDING",
                                                              "COUNT",
                                                              "CREATE",
                                                              "CROSS",
                                                              "CURRENT",
                                                              "CURRENT_DATE",
                                                              "CURRENT_TIME",
                                                              "CURRENT_TIMESTAMP",
                                                              "CURRENT_USER",
                                                              "CURSOR",
                                                              "DATABASE",
                                                              "DATE",
                                                              "DAY",
                                                              "DEALLOCATE",
                                                              "DEC",
                                                              "DECIMAL",
                                                              "DECLARE",
                                                              "DEFAULT",
                                                              "DEFERRABLE",
                                                              "DEFERRED",
                                                              "DELETE",
                                                              "DESC",
                                                              "DESCRIBE",
                                                              "DESCRIPTOR",
                                                              "DETACH",
                                                              "DIAGNOSTICS",
                                                              "DISCONNECT",
                                                              "DISTINCT",
                                                              "DO",
                                                              "DOMAIN",
                                                              "DOUBLE",
                                                              "DROP",
                                                              "EACH",
                                                              "ELSE",
                                                              "END",
                                                              "ESCAPE",
                                                              "EXCEPT",
                                                              "EXCEPTION",
                                                              "EXCLUDE",
                                                              "EXCLUSIVE",
                                                              "EXEC",
                                                              "EXECUTE",
                                                              "EXISTS",
                                                              "EXPLAIN",
                                                              "EXTERNAL",
                                                              "EXTRACT",
                                                              "FAIL",
                                                              "FALSE",
                                                              "FETCH",
                                                              "FILTER",
                                                              "FIRST",
                                                              "FLOAT",
                                                              "FOLLOWING",
                                                              "FOR",
                                                              "FOREIGN",
                                                              "FOUND",
                                                              "FROM",
                                                              "FULL",
                                                              "GENERATED",
                                                              "GET",
                                                              "GLOB",
                                                              "GLOBAL",
                                                              "GO",
                                                              "GOTO",
                                                              "GRANT",
                                                              "GROUP",
                                                              "GROUPS",
                                                              "HAVING",
                                                              "HOUR",
                                                              "IDENTIFIED",
                                                              "IDENTITY",
                                                              "IF",
                                                              "IGNORE",
                                                              "IMMEDIATE",
                                                              "IN",
                                                              "INDEX",
                                                              "INDEXED",
                                                              "INDICATOR",
                                                              "INITIALLY",
                                                              "INNER",
                                                              "INOUT",
                                                              "INPUT",
                                                              "INSENSITIVE",
                                                              "INSERT",
                                                              "INSTEAD",
                                                              "INT",
                                                              "INTEGER",
                                                              "INTERSECT",
                                                              "INTERVAL",
                                                              "INTO",
                                                              "IS",
                                                              "ISNULL",
                                                              "ISOLATION",
                                                              "JOIN",
                                                              "KEY",
                                                              "LANGUAGE",
                                                              "LAST",
                                                              "LEADING",
                                                              "LEFT",
                                                              "LEVEL",
                                                              "LIKE",
                                                              "LIMIT",
                                                              "LOCAL",
                                                              "LOCK",
                                                              "LONG",
                                                              "LOWER",
                                                              "MATCH",
                                                              "MATERIALIZED",
                                                              "MAX",
                                                              "MESSAGE",
                                                              "MIN",
                                                              "MINUTE",
                                                              "MODE",
                                                              "MODULE",
                                                              "MONTH",
                                                              "NAMES",
                                                              "NATIONAL",
                                                              "NATURAL",
                                                              "NCHAR",
                                                              "NEW",
                                                              "NEXT",
                                                              "NO",
                                                              "NOT",
                                                              "NOTHING",
                                                              "NOTNULL",
                                                              "NULL",
                                                              "NULLIF",
                                                              "NULLS",
                                                              "NUMERIC",
                                                              "OCTET_LENGTH",
                                                              "OF",
                                                              "OFF",
                                                              "OFFSET",
                                                              "ON",
                                                              "ONLY",
                                                              "OPEN",
                                                              "OPTION",
                                                              "OR",
                                                              "ORDER",
                                                              "OTHERS",
                                                              "OUT",
                                                              "OUTER",
                                                              "OUTPUT",
                                                              "OVER",
                                                              "OVERLAPS",
                                                              "PAD",
                                                              "PARTIAL",
                                                              "PARTITION",
                                                              "PLAN",
                                                              "POSITION",
                                                              "PRAGMA",
                                                              "PRECEDING",
                                                              "PRECISION",
                                                              "PREPARE",
                                                              "PRESERVE",
                                                              "PRIMARY",
                                                              "PRIOR",
                                                              "PRIVILEGES",
                                                              "PROC",
                                                              "PROCEDURE",
                                                              "PUBLIC",
                                                              "QUERY",
                                                              "RAISE",
                                                              "RANGE",
                                                              "READ",
                                                              "REAL",
                                                              "RECURSIVE",
                                                              "REFERENCES",
                                                              "REGEXP",
                                                              "REINDEX",
                                                              "RELATIVE",
                                                              "RELEASE",
                                                              "RENAME",
                                                              "REPLACE",
                                                              "RESTRICT",
                                                              "RETURN",
                                                              "RETURNING",
                                                              "REVOKE",
                                                              "RIGHT",
                                                              "ROLLBACK",
                                                              "ROW",
                                                              "ROWS",
                                                              "SAVEPOINT",
                                                              "SCHEMA",
                                                              "SCROLL",
                                                              "SECOND",
                                                              "SECTION",
                                                              "SELECT",
                                                              "SESSION",
                                                              "SESSION_USER",
                                                              "SET",
                                                              "SIZE",
                                                              "SMALLINT",
                                                              "SOME",
                                                              "SPACE",
                                                              "SQL",
                                                              "SQLCODE",
                                                              "SQLERROR",
                                                              "SQLSTATE",
                                                              "START",
                                                              "STOP",
                                                              "SUBSTRING",
                                                              "SUM",
                                                              "SYSTEM_USER",
                                                              "TABLE",
                                                              "TEMP",
                                                              "TEMPORARY",
                                                              "THEN",
                                                              "TIES",
                                                              "TIME",
                                                              "TIMESTAMP",
                                                              "TIMEZONE_HOUR",
                                                              "TIMEZONE_MINUTE",
                                                              "TINYINT",
                                                              "TO",
                                                              "TOP",
                                                              "TRAILING",
                                                              "TRANSACTION",
                                                              "TRANSLATE",
                                                              "TRANSLATION",
                                                              "TRIGGER",
                                                              "TRIM",
                                                              "TRUE",
                                                              "TRUNCATE",
                                                              "UNBOUNDED",
                                                              "UNION",
                                                              "UNIQUE",
                                                              "UNKNOWN",
                                                              "UNSIGNED",
                                                              "UPDATE",
                                                              "UPPER",
                                                              "USAGE",
                                                              "USER",
                                                              "USING",
                                                              "VACUUM",
                                                              "VALUE",
                                                              "VALUES",
                                                              "VARBINARY",
                                                              "VARCHAR",
                                                              "VARIABLE",
                                                              "VARYING",
                                                              "VIEW",
                                                              "VIRTUAL",
                                                              "WHEN",
                                                              "WHENEVER",
                                                              "WHERE",
                                                              "WHILE",
                                                              "WINDOW",
                                                              "WITH",
                                                              "WITHOUT",
                                                              "WORK",
                                                              "WRITE",
                                                              "YEAR",
                                                              "ZONE"};
  // Folding the name first makes the test independent of case: "order", "Order" and "ORDER" all
  // find ORDER. The whole name has to equal an entry, so "ORDER_ID" is not reserved.
  return kWords.count(UpperCase(name)) != 0;
}

}  // namespace

// True when a name can stand in a statement without quotes. Three conditions must hold: the first
// character is a letter or underscore, the rest are letters, digits or underscores, and the whole
// is not a reserved word. So "Order_Id" and "_x1" are plain, while "2nd", "my col" and "order" are
// not. QxQuoteName and QxMarkerName both branch on this answer, so a change here alters the
// statements and the markers together.
bool QxIsPlainName(const std::string& name) {
  // The empty test has to come before name[0] is looked at, and it also makes an empty name count
  // as not plain. Digits are refused in first place; QxMarkerName relies on that to keep its coded
  // markers apart from plain ones.
  if (name.empty() || !(IsAsciiLetter(name[0]) || name[0] == '_')) return false;
  // The bytes of a non-ASCII letter in UTF-8 lie outside all the accepted ranges, so a name with
  // an accent or umlaut ends up quoted.
  for (char c : name)
    if (!IsAsciiLetter(c) && !IsAsciiDigit(c) && c != '_') return false;
  // The set lookup, which needs an upper-cased copy of the name, runs last, after the cheaper
  // character tests have sorted out most unusual names.
  return !IsReservedWord(name);
}

// Returns the name in the form it takes in a statement: unchanged when plain, otherwise between
// double quotes with each inner double quote doubled. For example my col becomes "my col" and a"b
// becomes "a""b". An empty name is not plain and gives a pair of quotes with nothing between. The
// argument must be the bare name; one that is already quoted would be quoted a second time.
std::string QxQuoteName(const std::string& name) {
  if (QxIsPlainName(name)) return name;
  std::string quoted = "\"";
  for (char c : name) {
    // Adds the extra quote in front, and the next statement then appends the character itself, so
    // one quote in the name becomes two. Without the doubling, the first inner quote would end the
    // identifier early.
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

// Tells whether a name is free of characters that read as something else where a statement is
// searched for parameters: an apostrophe, which starts a string literal, or a colon directly
// followed by a letter, digit or underscore, which has the shape of a named parameter. "a:b" and
// "it's" are refused; "a: b", "a:" and an empty name pass. The rest of the name is not judged, so
// a name that passes may still need quoting.
bool QxNameFitsParams(const std::string& name) {
  for (size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '\'') return false;
    // The bound on i + 1 keeps the look-ahead inside the name, which is why a colon in last place
    // is accepted. In "a::b" the first colon is followed by another colon and passes, but the
    // second is followed by b and the name is refused.
    if (name[i] == ':' && i + 1 < name.size()) {
      const char next = name[i + 1];
      if (IsAsciiLetter(next) || IsAsciiDigit(next) || next == '_') return false;
    }
  }
  return true;
}

// Builds a parameter marker name from a prefix and a column name. A plain name is appended as it
// stands; any other, reserved words included, is replaced by a 0 and two hex digits for each byte
// of its upper-cased form. With the prefix P, Qty gives PQty, my col gives P04D5920434F4C and
// order gives P04F52444552. The added part thus consists of letters, digits and underscores
// whatever the column is called; the prefix is used unchecked.
std::string QxMarkerName(const std::string& prefix, const std::string& name) {
  if (QxIsPlainName(name)) return prefix + name;
  static constexpr char kHex[] = "0123456789ABCDEF";
  // The 0 separates the two forms. A plain name cannot begin with a digit, so for the same prefix
  // a coded marker cannot equal one made from a plain name, even a plain name that happens to look
  // like hex. An empty name yields just the prefix and this 0.
  std::string marker = prefix + "0";
  // Upper-casing before coding gives spellings that differ only in case the same marker: "my col"
  // and "MY COL" both code as 4D5920434F4C. The plain branch above keeps the caller's spelling
  // instead.
  for (char c : UpperCase(name)) {
    // Where char is signed, a byte such as 0xC3 is negative, and shifting it would give a negative
    // index into kHex. As an unsigned value it splits into 12 and 3 and is written as C3.
    const auto b = static_cast<unsigned char>(c);
    // High half first, then the low half, always two digits even for small values. The fixed width
    // is what keeps different upper-cased names from running together into the same marker.
    marker += kHex[b >> 4];
    marker += kHex[b & 0xF];
  }
  return marker;
}

// Undoes QxQuoteName: strips the outer double quotes and turns each doubled quote inside back into
// one. Text that is not exactly one quoted identifier comes back unchanged, so the function can be
// given names that may or may not be quoted. "my col" in quotes gives my col, "a""b" gives a"b,
// while "a"."b" stays whole because it is two identifiers. The result does not show which of the
// two cases occurred.
std::string QxUnquoteName(const std::string& text) {
  // The length test comes first because front() and back() need a non-empty string, and because a
  // single quote character would otherwise serve as both the opening and the closing quote. Two
  // quotes with nothing between them pass and give an empty name.
  if (text.size() < 2 || text.front() != '"' || text.back() != '"') return text;
  std::string name;
  // Runs from the second character to the last but one, leaving out the outer quotes. Writing the
  // bound as i + 1 < size avoids subtracting from an unsigned size.
  for (size_t i = 1; i + 1 < text.size(); ++i) {
    if (text[i] == '"') {
      // Inside the quotes a double quote stands only doubled; a lone one makes this no single
      // quoted identifier.
      if (i + 2 >= text.size() || text[i + 1] != '"') return text;
      // Steps onto the second quote of the pair, so the append below adds one quote and the loop
      // continues after both. In "a""b" the pair sits at positions 2 and 3: i moves from 2 to 3,
      // one quote is added, and b follows at 4.
      ++i;
    }
    name += text[i];
  }
  return name;
}

// Tells whether a described column name can stand for the given name, either in full or as its
// cut-off beginning. The arguments are not interchangeable: only colName may be the shortened one.
// A true result does not prove that the column is the one meant, since several long names can
// share a beginning; QxFindColumn settles that by looking at all the columns.
bool QxNameMatches(const std::string& colName, const std::string& name) {
  if (AnsiSameText(colName, name)) return true;
  // A described name counts as cut only when it fills the limit exactly; a shorter one is complete
  // and must match in full. If the limit were 4, CUST would match customer, but CUS would not, and
  // neither would CUST match CUSTOMER's other beginnings such as CUS. Lengths are counted in
  // bytes. The view takes the beginning of the name without copying it.
  return colName.size() == kQxDescNameLen && name.size() > kQxDescNameLen &&
         AnsiSameText(colName, std::string_view(name).substr(0, kQxDescNameLen));
}

// Returns the 0-based index of the column a name refers to, or -1 when there is none or the choice
// is unclear. It searches twice: first for a full match, then, if that fails, for a single column
// whose name was cut. fullName may be null; when it is given it receives the uncut name on success
// and is left as it was on -1, so callers should check the result before reading it.
int32_t QxFindColumn(const std::vector<TQxFldDesc>& descs, const std::string& name,
                     std::string* fullName) {
  int32_t found = -1;
  for (size_t i = 0; i < descs.size(); ++i)
    if (AnsiSameText(descs[i].Name, name)) {
      // The first full match wins, so when two columns carry the same name the earlier one is
      // returned. Duplicates are treated differently in the second search, where a second
      // candidate makes the result -1.
      found = static_cast<int32_t>(i);
      break;
    }
  // The cut names are tried only after all columns have failed to match in full. In a single pass,
  // a cut column standing early could hide a column further on that bears exactly the requested
  // name.
  if (found < 0) {
    for (size_t i = 0; i < descs.size(); ++i) {
      // No full match exists at this point, so what QxNameMatches accepts here is a name cut at
      // the limit.
      if (!QxNameMatches(descs[i].Name, name)) continue;
      if (found >= 0) return -1;  // two columns begin the same way: neither is named
      // Remembers the candidate but keeps looking, without a break as in the first search, because
      // a later column with the same beginning must still be able to make the result ambiguous.
      found = static_cast<int32_t>(i);
    }
  }
  // Joins the described name with whatever part of the requested name lies beyond its length. If
  // the limit were 4, the column CUST and the request customer would give CUSTomer: the beginning
  // keeps the spelling of the description, the end that of the caller. For a full match of equal
  // length nothing is added and the described name is returned. After a cut match the requested
  // name is longer than the described one, so the substr start lies within it.
  if (found >= 0 && fullName != nullptr) {
    const std::string& known = descs[static_cast<size_t>(found)].Name;
    *fullName = known + name.substr(known.size());
  }
  return found;
}

// Tells whether the column at a known index goes by the given name. This is not the same as asking
// QxFindColumn for the index, because that returns just the first of several columns with equal
// names. With the columns ID, NAME, ID and the name id, the lookup gives 0, yet index 2 is also
// accepted here through the direct comparison.
bool QxColumnIsNamed(const std::vector<TQxFldDesc>& descs, int32_t index, const std::string& name) {
  // An index outside the list, including the -1 that QxFindColumn returns for no match, gives
  // false instead of an access beyond the vector. The sign is tested before the cast to an
  // unsigned type.
  if (index < 0 || static_cast<size_t>(index) >= descs.size()) return false;
  // The direct comparison accepts a full match at this index, duplicates included. Failing that,
  // the lookup decides about a cut name, which then counts only if no column matches in full and
  // no other cut column begins the same way. Since index is not negative here, a lookup result of
  // -1 cannot equal it.
  return AnsiSameText(descs[static_cast<size_t>(index)].Name, name) ||
         QxFindColumn(descs, name) == index;
}

}  // namespace qx
