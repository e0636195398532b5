// The exported entry points of one generation's client library. Compiled once per generation
// with QX_GENERATION set to 5, 6, 7, 9 or 10; generations 5 and 6 take the module record as the
// second argument of every dbpp_ call.
#include <sqlite3.h>

#include <cctype>
#include <cstdlib>
#include <type_traits>

#include "engine/include/sqlca.h"
#include "engine/src/Engine.h"

#ifndef QX_GENERATION
#error "QX_GENERATION must be set"
#endif

#if QX_GENERATION == 5 || QX_GENERATION == 6
// Starts with its own comma, so a parameter list reads "SQLCA* ca QX_MR, ..." and stays valid when
// QX_MR is empty in the other generations. The parameter has no name because no body reads the
// record.
#define QX_MR , const void* /* module record */
// Pastes the suffix onto the entry point's name to pick its typedef in sqlca.h: dbpp_open becomes
// dbpp_open_mr_fn here and dbpp_open_fn in the other branch.
#define QX_DBPP_FN(name) name##_mr_fn
#else
#define QX_MR
#define QX_DBPP_FN(name) name##_fn
#endif

namespace e = qx::engine;

namespace {
// Generation 5 answers to the number 4; 6, 7, 9 and 10 answer to their own.
constexpr uint32_t kVersionCheck = QX_GENERATION == 5 ? 4 : QX_GENERATION;
// The comma expression exists for its side effect: the initializer runs while the library loads,
// so the engine knows its generation before a client can call an entry point. The order against
// initializers in other source files is not fixed, so none of them may count on the generation
// being set.
const bool kGenerationSet = (e::SetGeneration(QX_GENERATION), true);
}  // namespace

// Compares the exact pointer type at compile time, so a changed integer width, a missing parameter
// or a lost const stops the build instead of upsetting callers at run time. Parameter names play
// no part.
#define QX_CHECK_SIGNATURE(name, type) \
  static_assert(std::is_same_v<decltype(&name), type>, #name " has the published signature")

extern "C" {

// ---- Library and communication area.
QX_EXPORT uint16_t db_init(SQLCA* ca) {
  return e::DbInit(ca);
}
QX_EXPORT uint16_t db_fini(SQLCA* ca) {
  return e::DbFini(ca);
}
// In generation 5, db_version_check(4) gives 1 and db_version_check(5) gives 0, because the
// comparison is with kVersionCheck and not with QX_GENERATION.
QX_EXPORT uint16_t db_version_check(uint32_t generation) {
  return generation == kVersionCheck ? 1 : 0;
}
// The empty body gives no answer; what a client gets is the symbol to link against, and with no
// condition around it each generation exports it.
QX_EXPORT void db_verify_version_10(void) {}
QX_EXPORT uint32_t db_string_connect(SQLCA* ca, const char* text) {
  return e::StringConnect(ca, text);
}
QX_EXPORT uint32_t db_string_disconnect(SQLCA* ca, const char* text) {
  return e::StringDisconnect(ca, text);
}
// fn arrives as the plain void(void) type whatever its real signature; kind alone tells which of
// the callback types in sqlca.h it has, so the two must match.
QX_EXPORT void db_register_a_callback(SQLCA* ca, int32_t kind, db_callback_fn fn) {
  e::RegisterCallback(ca, kind, fn);
}
QX_EXPORT uint16_t db_cancel_request(SQLCA* ca) {
  return e::CancelRequest(ca);
}
QX_EXPORT uint16_t db_is_working(SQLCA* ca) {
  return e::IsWorking(ca);
}
QX_EXPORT uint16_t db_find_engine(SQLCA* ca, const char* name) {
  return e::FindEngine(ca, name);
}
// The engine runs in the client's process: there is no server to start.
QX_EXPORT uint16_t db_start_engine(SQLCA* ca, const char*) {
  // The name is ignored and SQLCODE is left alone; only a null SQLCA gives 0.
  return ca ? 1 : 0;
}
QX_EXPORT uint16_t db_time_change(SQLCA* ca) {
  return ca ? 1 : 0;
}
QX_EXPORT char* sqlerror_message(const SQLCA* ca, char* buffer, int32_t size) {
  return e::ErrorMessage(ca, buffer, size);
}
// Gives 1 when text cannot stand as a bare identifier. The tests run from shape to keyword, so the
// keyword lookup sees only well-formed words.
QX_EXPORT uint16_t sql_needs_quotes(SQLCA*, const char* text) {
  if (text == nullptr || *text == '\0') return 1;
  // The cast matters: isalpha is undefined for negative values, which a plain char above 127 can
  // have. A leading digit or $ needs quotes, so "1a" ends here.
  if (!std::isalpha(static_cast<unsigned char>(*text)) && *text != '_') return 1;
  // Digits and $ are accepted after the first character, so "a$1" passes while "a b" gives 1.
  for (const char* p = text; *p; ++p)
    if (!std::isalnum(static_cast<unsigned char>(*p)) && *p != '_' && *p != '$') return 1;
  // sqlite3_keyword_check takes an explicit int length, counted here.
  int len = 0;
  for (const char* p = text; *p; ++p) ++len;
  // SQLite's own keyword list decides, without regard to case: "Order" gives 1, although its
  // characters passed the tests above.
  return sqlite3_keyword_check(text, len) ? 1 : 0;
}

// ---- Descriptor areas and memory.
QX_EXPORT SQLDA* alloc_sqlda(uint32_t count) {
  return e::AllocSqlda(count, true);
}
QX_EXPORT SQLDA* alloc_sqlda_noind(uint32_t count) {
  return e::AllocSqlda(count, false);
}
QX_EXPORT SQLDA* fill_sqlda(SQLDA* da) {
  return e::FillSqlda(da, -1);
}
QX_EXPORT SQLDA* fill_s_sqlda(SQLDA* da, uint32_t max_length) {
  // The clamp comes before the cast: 40000 becomes 32767, which still fits the 16-bit sqllen, and
  // 4294967295 cannot turn into -1, the value fill_sqlda passes.
  return e::FillSqlda(da, static_cast<int32_t>(max_length > 32767 ? 32767 : max_length));
}
QX_EXPORT void free_sqlda(SQLDA* da) {
  e::FreeSqlda(da);
}
QX_EXPORT void free_sqlda_noind(SQLDA* da) {
  e::FreeSqlda(da);
}
// Goes to a different engine call than free_sqlda, so an area that was filled has its own way of
// release.
QX_EXPORT void free_filled_sqlda(SQLDA* da) {
  e::FreeFilledSqlda(da);
}
QX_EXPORT uint32_t sqlda_storage(const SQLDA* da, int32_t index) {
  return e::SqldaStorage(da, index);
}
QX_EXPORT uint32_t sqlda_string_length(const SQLDA* da, int32_t index) {
  return e::SqldaStringLength(da, index);
}
QX_EXPORT void* DBAlloc(size_t size) {
  // malloc(0) may return null; asking for one byte instead means that null from here tells of
  // failed allocation only.
  return std::malloc(size ? size : 1);
}
QX_EXPORT void* DBRealloc(void* p, size_t size) {
  // Size 0 becomes 1 because realloc to zero may free the block. A null p acts as a new
  // allocation, and on failure the result is null while the old block stays valid and owned by the
  // caller.
  return std::realloc(p, size ? size : 1);
}
QX_EXPORT void DBFree(void* p) {
  std::free(p);
}

// ---- Statements and cursors.
QX_EXPORT void dbpp_setconnect(SQLCA* ca QX_MR, const char* name) {
  e::SetConnect(ca, name);
}
QX_EXPORT void dbpp_disconnect(SQLCA* ca QX_MR, const char* name) {
  e::Disconnect(ca, name);
}
// The unnamed number only keeps the published parameter list; the engine never receives it. The
// unnamed parameters of the calls below are dropped in the same way.
QX_EXPORT void dbpp_commit(SQLCA* ca QX_MR, uint32_t) {
  e::Commit(ca);
}
QX_EXPORT void dbpp_rollback(SQLCA* ca QX_MR, uint32_t) {
  e::Rollback(ca);
}
// The module and number pair given here is also what dbpp_select, dbpp_execute_into, dbpp_declare,
// dbpp_open, dbpp_describe and dbpp_dropstmt hand on. kind takes the SQL_DESCRIBE_ values, 1 for
// output and 2 for input.
QX_EXPORT void dbpp_prepare_describe(SQLCA* ca QX_MR, const char*, const char* module,
                                     int16_t* number, const char* text, const char*, SQLDA* output,
                                     uint32_t kind, uint32_t) {
  e::PrepareDescribe(ca, module, number, text, output, kind);
}
// Takes the statement's text and no module or number, so the caller gets nothing by which to name
// the statement later.
QX_EXPORT void dbpp_prepare_exec_drop(SQLCA* ca QX_MR, const char* text, SQLDA* input,
                                      SQLDA* output) {
  e::PrepareExecDrop(ca, text, input, output);
}
QX_EXPORT void dbpp_select(SQLCA* ca QX_MR, const char*, const char* module, int16_t* number,
                           SQLDA* input, SQLDA* output) {
  e::Select(ca, module, number, input, output);
}
QX_EXPORT void dbpp_execute_into(SQLCA* ca QX_MR, const char*, const char* module, int16_t* number,
                                 SQLDA* input, SQLDA* output) {
  e::ExecuteInto(ca, module, number, input, output);
}
QX_EXPORT void dbpp_dropstmt(SQLCA* ca QX_MR, const char*, const char* module, int16_t* number) {
  e::DropStmt(ca, module, number);
}
QX_EXPORT void dbpp_execute_imm(SQLCA* ca QX_MR, const char* text, uint32_t kind) {
  e::ExecuteImm(ca, text, kind);
}
// Brings the cursor's name together with the statement's module and number; fetch, close, update
// and delete then pass the name alone.
QX_EXPORT void dbpp_declare(SQLCA* ca QX_MR, const char* cursor, const char*, const char* module,
                            int16_t* number, uint32_t options) {
  e::Declare(ca, cursor, module, number, options);
}
QX_EXPORT void dbpp_open(SQLCA* ca QX_MR, const char* cursor, const char*, const char* module,
                         int16_t* number, SQLDA* input, int16_t, int16_t, uint32_t options) {
  e::Open(ca, cursor, module, number, input, options);
}
// mode is SQL_FETCH_ABSOLUTE (1) or SQL_FETCH_RELATIVE (2) and says how offset is meant; offset is
// signed, so it can also be negative.
QX_EXPORT void dbpp_fetch(SQLCA* ca QX_MR, const char* cursor, uint32_t mode, int32_t offset,
                          SQLDA* output, int16_t, uint32_t) {
  e::Fetch(ca, cursor, mode, offset, output);
}
QX_EXPORT void dbpp_close(SQLCA* ca QX_MR, const char* cursor) {
  e::Close(ca, cursor);
}
QX_EXPORT void dbpp_resume(SQLCA* ca QX_MR, const char* cursor) {
  e::Resume(ca, cursor);
}
// Reads part of one column's value from offset on. sqlcount then holds the whole value's length,
// which lets a caller reading in pieces know when to stop.
QX_EXPORT void dbpp_get_data(SQLCA* ca QX_MR, const char* cursor, uint16_t column, uint32_t offset,
                             SQLDA* output, uint32_t) {
  e::GetData(ca, cursor, column, offset, output);
}
QX_EXPORT void dbpp_put_into(SQLCA* ca QX_MR, const char* cursor, SQLDA* input, SQLDA* output) {
  e::PutInto(ca, cursor, input, output);
}
QX_EXPORT void dbpp_update(SQLCA* ca QX_MR, const char* cursor, SQLDA* input) {
  e::Update(ca, cursor, input);
}
QX_EXPORT void dbpp_delete(SQLCA* ca QX_MR, const char* cursor, const char*, const char*) {
  e::Delete(ca, cursor);
}
QX_EXPORT void dbpp_describe(SQLCA* ca QX_MR, const char*, const char* module, int16_t* number,
                             SQLDA* da, uint32_t kind) {
  e::Describe(ca, module, number, da, kind);
}
QX_EXPORT void dbpp_describe_cursor(SQLCA* ca QX_MR, const char* cursor, SQLDA* da, uint32_t kind) {
  e::DescribeCursor(ca, cursor, da, kind);
}

// ---- Members of the family that this engine does not offer: each answers with a clear
// "not supported" SQLCODE and message.
#define QX_NOT_SUPPORTED_VOID(name) \
  QX_EXPORT void name(SQLCA* ca) {  \
    e::NotSupported(ca, #name);     \
  }
// Returns 0 besides setting the SQLCODE, for callers that look at the result only. #name turns the
// entry point's own name into the text given to NotSupported.
#define QX_NOT_SUPPORTED_INT(name)     \
  QX_EXPORT uint16_t name(SQLCA* ca) { \
    e::NotSupported(ca, #name);        \
    return 0;                          \
  }

// Each use expands to a complete function, hence no semicolon. Names with C linkage carry no
// parameter types, so the one-parameter form still exports the expected symbol. Giving one of
// these a real body means taking its line out of this list, or the name is defined twice.
QX_NOT_SUPPORTED_VOID(sqlstop)
QX_NOT_SUPPORTED_VOID(dbpp_connect_40)
QX_NOT_SUPPORTED_VOID(dbpp_connect)
QX_NOT_SUPPORTED_VOID(dbpp_execute)
QX_NOT_SUPPORTED_VOID(dbpp_prepare_describe_exec)
QX_NOT_SUPPORTED_VOID(dbpp_execute_array)
QX_NOT_SUPPORTED_VOID(dbpp_describe_names)
QX_NOT_SUPPORTED_VOID(dbpp_describe_usertypes)
QX_NOT_SUPPORTED_VOID(dbpp_describe_usertypes_cursor)
QX_NOT_SUPPORTED_VOID(dbpp_describe_usertypes_names)
QX_NOT_SUPPORTED_VOID(dbpp_explain)
QX_NOT_SUPPORTED_VOID(dbpp_fetch_array)
QX_NOT_SUPPORTED_VOID(dbpp_put_array)
QX_NOT_SUPPORTED_VOID(dbpp_setoption)
QX_NOT_SUPPORTED_VOID(dbpp_getoption)
QX_NOT_SUPPORTED_VOID(dealloc_descriptor)
QX_NOT_SUPPORTED_VOID(alloc_descriptor)
QX_NOT_SUPPORTED_VOID(get_descriptor_data)
QX_NOT_SUPPORTED_VOID(get_descriptor_count)
QX_NOT_SUPPORTED_VOID(get_descriptor_field)
QX_NOT_SUPPORTED_INT(check_descriptor_null_value)
QX_NOT_SUPPORTED_VOID(set_descriptor_field)
QX_NOT_SUPPORTED_VOID(set_descriptor_count)
QX_NOT_SUPPORTED_VOID(set_descriptor_data)
QX_NOT_SUPPORTED_INT(db_connect)
QX_NOT_SUPPORTED_INT(db_disconnect)
QX_NOT_SUPPORTED_INT(db_start_database)
QX_NOT_SUPPORTED_INT(db_stop_engine)
QX_NOT_SUPPORTED_INT(db_stop_database)
QX_NOT_SUPPORTED_INT(db_connection_info)
QX_NOT_SUPPORTED_INT(db_interface_option)
QX_NOT_SUPPORTED_INT(db_ping_server)
QX_NOT_SUPPORTED_INT(db_backup)
QX_NOT_SUPPORTED_INT(db_delete_file)
QX_NOT_SUPPORTED_INT(db_string_ping_server)
QX_NOT_SUPPORTED_INT(db_locate_servers)
QX_NOT_SUPPORTED_INT(db_locate_servers_ex)
QX_NOT_SUPPORTED_INT(db_get_property)
QX_NOT_SUPPORTED_INT(db_set_property)
QX_NOT_SUPPORTED_INT(db_change_char_charset)
QX_NOT_SUPPORTED_INT(db_change_nchar_charset)

}  // extern "C"

// The typedefs come from sqlca.h, which the bridge and the components share, so a signature has to
// change there and here together. An entry point without a typedef there has no check in this
// list.
QX_CHECK_SIGNATURE(db_init, db_init_fn);
QX_CHECK_SIGNATURE(db_fini, db_fini_fn);
QX_CHECK_SIGNATURE(db_string_connect, db_string_connect_fn);
QX_CHECK_SIGNATURE(db_register_a_callback, db_register_a_callback_fn);
QX_CHECK_SIGNATURE(db_cancel_request, db_cancel_request_fn);
QX_CHECK_SIGNATURE(db_version_check, db_version_check_fn);
QX_CHECK_SIGNATURE(db_verify_version_10, db_verify_version_10_fn);
QX_CHECK_SIGNATURE(sqlerror_message, sqlerror_message_fn);
QX_CHECK_SIGNATURE(alloc_sqlda, alloc_sqlda_fn);
QX_CHECK_SIGNATURE(fill_sqlda, fill_sqlda_fn);
QX_CHECK_SIGNATURE(free_sqlda, free_sqlda_fn);
QX_CHECK_SIGNATURE(free_filled_sqlda, free_filled_sqlda_fn);
// From here on the expected type depends on the generation: dbpp_setconnect_mr_fn for 5 and 6,
// dbpp_setconnect_fn for the others.
QX_CHECK_SIGNATURE(dbpp_setconnect, QX_DBPP_FN(dbpp_setconnect));
QX_CHECK_SIGNATURE(dbpp_disconnect, QX_DBPP_FN(dbpp_disconnect));
QX_CHECK_SIGNATURE(dbpp_commit, QX_DBPP_FN(dbpp_commit));
QX_CHECK_SIGNATURE(dbpp_rollback, QX_DBPP_FN(dbpp_rollback));
// Only types are compared: swapping the unused first string with module would still pass, since
// both are const char*.
QX_CHECK_SIGNATURE(dbpp_prepare_describe, QX_DBPP_FN(dbpp_prepare_describe));
QX_CHECK_SIGNATURE(dbpp_prepare_exec_drop, QX_DBPP_FN(dbpp_prepare_exec_drop));
QX_CHECK_SIGNATURE(dbpp_select, QX_DBPP_FN(dbpp_select));
QX_CHECK_SIGNATURE(dbpp_execute_into, QX_DBPP_FN(dbpp_execute_into));
QX_CHECK_SIGNATURE(dbpp_dropstmt, QX_DBPP_FN(dbpp_dropstmt));
QX_CHECK_SIGNATURE(dbpp_execute_imm, QX_DBPP_FN(dbpp_execute_imm));
QX_CHECK_SIGNATURE(dbpp_declare, QX_DBPP_FN(dbpp_declare));
QX_CHECK_SIGNATURE(dbpp_open, QX_DBPP_FN(dbpp_open));
QX_CHECK_SIGNATURE(dbpp_fetch, QX_DBPP_FN(dbpp_fetch));
QX_CHECK_SIGNATURE(dbpp_close, QX_DBPP_FN(dbpp_close));
QX_CHECK_SIGNATURE(dbpp_resume, QX_DBPP_FN(dbpp_resume));
// Here the widths tell the parameters apart: exchanging the 16-bit column and the 32-bit offset
// would fail the build.
QX_CHECK_SIGNATURE(dbpp_get_data, QX_DBPP_FN(dbpp_get_data));
QX_CHECK_SIGNATURE(dbpp_put_into, QX_DBPP_FN(dbpp_put_into));
QX_CHECK_SIGNATURE(dbpp_update, QX_DBPP_FN(dbpp_update));
QX_CHECK_SIGNATURE(dbpp_delete, QX_DBPP_FN(dbpp_delete));
QX_CHECK_SIGNATURE(dbpp_describe, QX_DBPP_FN(dbpp_describe));
QX_CHECK_SIGNATURE(dbpp_describe_cursor, QX_DBPP_FN(dbpp_describe_cursor));
