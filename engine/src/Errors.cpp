// The engine's error table (SQLCODE and text of each condition) and the exception that carries
// one of its conditions to the entry point's error handling.
#include "engine/src/Errors.h"

#include <array>
#include <utility>

namespace qx::engine {
namespace {

// Raise builds an EngineError from a condition and a detail, and the exception formats its message
// at once, so whoever catches it needs only Code, SqlCode and what. Both the SQLCODE and the text
// come from Info, which reads an array indexed by the condition's enum value. That array is
// computed at compile time from a table written in free order, and a static assertion stops the
// build when a condition has no row. Nothing here changes at run time, so lookups need no lock and
// no set-up call.
struct Entry {
  Err err;
  ErrorInfo info;
};

// Several conditions share one SQLCODE: -95, -121, -131, -134 and -633 each stand in two rows.
// Code that must tell such conditions apart has to compare Code(), since the SQLCODE alone cannot.
// Positive codes are warnings or end of data, negative ones errors. Rows may stand in any order,
// because BuildIndex places them by their enum value.
constexpr Entry kTable[] = {
    {Err::NoRow, {100, "Row not found"}},
    {Err::RowUpdated, {104, "Row has been updated since last time read"}},
    {Err::NoMoreResults, {105, "Procedure has completed"}},
    {Err::ValueTruncated, {101, "Value truncated"}},
    {Err::InvalidLogin, {-103, "Invalid user ID or password"}},
    {Err::DatabaseNotFound, {-83, "Specified database not found: %s"}},
    {Err::NotEngineDatabase, {-84, "Specified database is invalid: %s"}},
    {Err::ConnectionStringMalformed, {-95, "Parse error: malformed connection string: %s"}},
    {Err::ConnectionStringKeyword, {-95, "Parse error: unknown connection parameter in %s"}},
    {Err::ConnectionNameInUse, {-99, "Connection name '%s' is already in use"}},
    {Err::ConnectionNotFound, {-108, "Connection not found: %s"}},
    {Err::NotConnected, {-101, "Not connected to a database"}},
    {Err::NotInitialised, {-102, "Communication area not initialised"}},
    {Err::SyntaxError, {-131, "Syntax error near '%s'"}},
    {Err::EmptyStatement, {-131, "The statement is empty: there is nothing to run"}},
    {Err::UnsupportedForm, {-134, "Feature not supported by this engine: %s"}},
    {Err::TableNotFound, {-141, "Table '%s' not found"}},
    {Err::ColumnNotFound, {-143, "Column '%s' not found"}},
    {Err::InvalidStatement, {-130, "Invalid statement: %s"}},
    {Err::MultipleStatements, {-135, "Only one statement may be given: %s"}},
    {Err::NameTooLong, {-250, "Identifier '%s' too long"}},
    {Err::StatementTooLong, {-890, "Statement is too long: %s"}},
    {Err::UniqueViolation, {-193, "Primary key or unique index value is not unique: %s"}},
    {Err::ForeignKeyViolation, {-194, "No primary key value for foreign key: %s"}},
    {Err::RowReferenced, {-198, "The row is referred to by rows of another table: %s"}},
    {Err::NotNullViolation, {-195, "Column cannot be NULL: %s"}},
    {Err::CheckViolation, {-209, "Invalid value for column: %s"}},
    {Err::LockTimeout, {-210, "The database is locked by another connection: %s"}},
    {Err::TransactionStale,
     {-214,
      "The transaction must be rolled back: another connection has committed changes since it "
      "began reading, and it holds savepoints or changes of its own: %s"}},
    {Err::SystemObjectChange, {-121, "Permission denied: system table '%s' cannot be changed"}},
    {Err::PermissionDenied, {-121, "Permission denied: %s"}},
    {Err::ReservedName, {-110, "Name '%s' is reserved for a system table"}},
    {Err::ConversionError, {-157, "Cannot convert %s"}},
    {Err::ValueOutOfRange, {-158, "Value %s out of range for destination"}},
    {Err::RightTruncation, {-638, "Right truncation of string data: %s"}},
    {Err::NullWithoutIndicator, {-181, "No indicator variable provided for NULL result"}},
    {Err::NotEnoughHostValues, {-188, "Not enough values for host variables: %s"}},
    {Err::InvalidDescriptor, {-642, "Invalid SQL descriptor area: %s"}},
    {Err::InvalidDescribeKind, {-643, "Invalid describe kind %s"}},
    {Err::CursorNotDeclared,
     {-170, "Cursor has not been declared: %s",
      "Cursor has not been declared: the request names no cursor (an empty statement is not "
      "prepared, and no cursor is declared for it)"}},
    {Err::CursorNotOpen, {-180, "Cursor not open: %s"}},
    {Err::CursorAlreadyOpen, {-172, "Cursor already open: %s"}},
    {Err::ForwardOnly, {-668, "Cursor is restricted to fetching forward: %s"}},
    {Err::NoCurrentRow, {-197, "No current row of cursor: %s"}},
    {Err::CursorReadOnly, {-633, "Update operation attempted on a read-only cursor: %s"}},
    {Err::CursorNotUpdatable,
     {-633, "Cursor does not stand on the columns of one table and cannot change rows: %s"}},
    {Err::VariableNotFound, {-260, "Variable '%s' not found"}},
    {Err::VariableExists, {-261, "There is already a variable named '%s'"}},
    {Err::SelectMoreThanOneRow, {-185, "SELECT returns more than one row"}},
    {Err::UnknownOption, {-200, "Invalid option '%s'"}},
    {Err::InvalidOptionValue, {-201, "Invalid setting for option %s"}},
    {Err::Interrupted, {-299, "statement interrupted"}},
    {Err::ConnectionDropped, {-308, "Connection was dropped: %s"}},
    {Err::NotSupported, {-134, "Feature not supported by this engine: %s"}},
    {Err::OutOfMemory, {-78, "Out of memory"}},
    {Err::DatabaseDamaged, {-301, "Database file is damaged: %s"}},
    {Err::DatabaseFileGone,
     {-305, "Database file %s was deleted or replaced while open -- transaction rolled back"}},
    {Err::DatabaseError, {-300, "Database error: %s"}},
};

// DatabaseError must stay the last enumerator of Err, with the values running from 0 without gaps.
// A condition added after it would fall outside the array that this count sizes.
constexpr size_t kCount = static_cast<size_t>(Err::DatabaseError) + 1;

// Turns the table into direct lookup by enum value. The array starts zeroed, so a condition
// without a row keeps a null text, and of two rows for one condition the later wins silently.
constexpr std::array<ErrorInfo, kCount> BuildIndex() {
  std::array<ErrorInfo, kCount> index{};
  for (const Entry& e : kTable) index[static_cast<size_t>(e.err)] = e.info;
  return index;
}

constexpr std::array<ErrorInfo, kCount> kIndex = BuildIndex();

// A null text is the mark BuildIndex leaves for a missing row, so a new enumerator placed before
// DatabaseError fails the build until it gets its row in kTable.
constexpr bool EveryConditionHasAnEntry() {
  for (const ErrorInfo& info : kIndex)
    if (info.text == nullptr) return false;
  return true;
}
static_assert(EveryConditionHasAnEntry(), "each error condition needs its SQLCODE and text");

}  // namespace

// The reference points into constant static storage and stays valid for the whole run. The index
// is not checked, so err must be a real enumerator.
const ErrorInfo& Info(Err err) {
  return kIndex[static_cast<size_t>(err)];
}

// Only the first %s is replaced, and a %s inside the detail itself stays as it is. TableNotFound
// with "orders" gives "Table 'orders' not found". A text without %s drops the detail, and an empty
// detail leaves a gap unless the row has its own wording for that case.
std::string FormatMessage(Err err, const std::string& detail) {
  if (detail.empty() && Info(err).without_detail) return Info(err).without_detail;
  std::string text = Info(err).text;
  auto at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, detail);
  return text;
}

// The message is built here, where allocation may still throw, so that the noexcept what() has
// only to return a pointer into it.
EngineError::EngineError(Err err, std::string detail)
    : err_(err), message_(FormatMessage(err, detail)) {}

// Does not return, so callers need no value or cleanup path after it.
void Raise(Err err, const std::string& detail) {
  throw EngineError(err, detail);
}

}  // namespace qx::engine
