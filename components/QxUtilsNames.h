// Column and table names in the statements the components generate, and the one rule that matches
// a name to a result column.
//
// Names reach generated SQL from the database (the names the engine describes) and from the
// application (field names of a locate). Such a name goes into a statement as an identifier:
// as it stands when it is plain, in double quotes otherwise, so that no name can change what the
// statement does. Its parameter marker is made from the name only when the name is plain.
//
// A result column's descriptor holds 30 characters of its name; names of up to 128 characters are
// matched to it by those 30 characters when that is unambiguous.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qx {

struct TQxFldDesc;

// The characters of a column name that a result column's descriptor holds.
inline constexpr size_t kQxDescNameLen = 30;

// Whether Name can stand in a statement as it is: an ASCII letter or underscore, then ASCII
// letters, digits and underscores, and no reserved word (letters compared without case).
bool QxIsPlainName(const std::string& name);

// Name as an identifier of a generated statement: a plain name as it stands, any other in double
// quotes with every double quote inside doubled.
std::string QxQuoteName(const std::string& name);

// Whether a statement that holds Name quoted is read by the dataset's parameter parser as it was
// written: the parser takes a single quote anywhere as the start or end of a literal, and a colon
// followed by a name character as a parameter, also inside double quotes.
bool QxNameFitsParams(const std::string& name);

// The name of the parameter marker of the column Name in a generated statement: Prefix followed by
// Name for a plain name, else Prefix, a zero and the hexadecimal codes of Name's characters (ASCII
// letters upper-cased). No plain name begins with a digit, so the two kinds never meet; two
// columns whose names the engine takes for the same get the same marker either way, which the
// parameter parser refuses.
std::string QxMarkerName(const std::string& prefix, const std::string& name);

// A name as the user wrote it in SQL text (an order or key field): a double-quoted identifier
// without its quotes, two double quotes inside standing for one; any other text as it stands.
std::string QxUnquoteName(const std::string& text);

// Whether result column name ColName (as its descriptor holds it) stands for Name: the two are
// equal, letters (Windows-1251) compared without case; or ColName fills the descriptor and Name,
// longer, begins with it.
bool QxNameMatches(const std::string& colName, const std::string& name);

// The column of Descs that Name names: the first column whose name equals Name (letters without
// case); else the one column whose descriptor name, cut at the descriptor's length,
// begins the longer Name. -1 when there is none, or when several columns are cut to the same
// beginning. FullName, when given, gets the column's whole name: the descriptor's name, completed
// from Name when the descriptor holds only its beginning.
int32_t QxFindColumn(const std::vector<TQxFldDesc>& descs, const std::string& name,
                     std::string* fullName = nullptr);

// Whether column Index of Descs is named Name by QxFindColumn's rule; every one of several columns
// with the same name is.
bool QxColumnIsNamed(const std::vector<TQxFldDesc>& descs, int32_t index, const std::string& name);

}  // namespace qx
