// A recording test double of the engine's client library, built only for the bridge's tests. It
// exports every name a bridge looks up in generation 10 (and dbpp_select of the older ones),
// records each call with its arguments and answers as the test scripted it through the dbl_test_*
// functions. Compile definitions make variants: QX_DOUBLE_MODULE_RECORD takes the module record
// second in every dbpp_ call (generations 5 and 6), QX_DOUBLE_REJECT answers db_version_check
// with 0, and NAME=omitted_NAME compiles one entry point under another name.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "engine/include/sqlca.h"

namespace {

// Everything the tests script and everything the double records, kept in one value so that a reset
// is a plain assignment. The dbl_test_* functions write the script, the entry points read it and
// append to log. The defaults describe an engine where each step succeeds: an integer that was
// never set reads as 0, which leaves switches such as "alloc_fails" off, while "db_init" and
// "cancel" need their explicit 1.
struct DoubleState {
  std::vector<std::string> log;
  // Backing store for the pointer that dbl_test_log returns.
  std::string joined;
  std::map<std::string, std::deque<int32_t>> codes;            // scripted SQLCODEs per entry point
  std::vector<std::pair<int16_t, int16_t>> columns{{496, 4}};  // described (type, length)
  std::map<std::string, std::string> texts{{"blank_padding", "Y"}, {"identity", "0"}};
  // Served piece by piece by dbpp_get_data. With long_null set the value is empty and the
  // indicator reports -1.
  std::string long_value;
  bool long_null = false;
  std::map<std::string, int32_t> ints{{"db_init", 1}, {"cancel", 1}};
  // Sixteen slots per connection, keyed by the address of its SQLCA. A new entry starts with null
  // in every slot.
  std::map<SQLCA*, std::array<db_callback_fn, 16>> callbacks;
  // The first record passed in is kept for comparison. A different one later sets the flag below,
  // which stays set until a reset.
  const void* module_record = nullptr;
  bool module_record_changed = false;
  int16_t next_statement = 1;
};

DoubleState& S() {
  // Constructed on first use, so an entry point may be called as soon as the library is loaded.
  // Each separately loaded copy of the library has its own state.
  static DoubleState state;
  return state;
}

std::string Str(const char* text) {
  return text != nullptr ? std::string(text) : "(null)";
}

// A descriptor as the log shows it: "-" for none, else the first variable's type and length,
// and for a one-variable piece its length.
std::string Da(const SQLDA* da) {
  // Examples: no descriptor gives "-", a zeroed one "0/0", and a single string variable of length
  // 33 holding "abc" gives its type followed by "/33:3". The first variable is read whatever sqln
  // says, so its storage must exist.
  if (da == nullptr) return "-";
  std::string s =
      std::to_string(da->sqlvar[0].sqltype) + "/" + std::to_string(da->sqlvar[0].sqllen);
  const auto* data = static_cast<const char*>(da->sqlvar[0].sqldata);
  if (da->sqln == 1 && data != nullptr) {
    // Clearing the low bit treats both forms of a type alike. Binary data starts with a two-byte
    // length, which is copied out because the buffer need not be aligned for it.
    if ((da->sqlvar[0].sqltype & ~1) == SQLT_BINARY) {
      uint16_t n = 0;
      std::memcpy(&n, data, sizeof n);
      s += ":" + std::to_string(n);
    } else if ((da->sqlvar[0].sqltype & ~1) == SQLT_STRING) {
      // Bounded by the declared length, since the buffer may lack a terminator.
      s += ":" + std::to_string(strnlen(data, static_cast<size_t>(da->sqlvar[0].sqllen)));
    }
  }
  return s;
}

void Log(std::string line) {
  S().log.push_back(std::move(line));
}

// Leaves the scripted SQLCODE of the entry point (0 when none is queued) in the SQLCA.
void Answer(SQLCA* ca, const std::string& entry) {
  // Each call takes one code from the front. After Code("dbpp_describe", -141) the first describe
  // fails and the next one succeeds again.
  auto& queue = S().codes[entry];
  // Clears the code left by the previous call, so an unscripted call is a success.
  ca->sqlcode = 0;
  if (!queue.empty()) {
    ca->sqlcode = queue.front();
    queue.pop_front();
  }
  // Unlike the codes, a scripted row count is not used up: it is set on each later answer until a
  // reset. Without one the field keeps its old value.
  if (auto it = S().ints.find("sqlcount"); it != S().ints.end()) ca->sqlcount = it->second;
}

// Called only through QX_NOTE_MR, which is empty in builds without the module record, hence
// maybe_unused.
[[maybe_unused]] void NoteModuleRecord(const void* record) {
  if (S().module_record == nullptr) S().module_record = record;
  if (record != S().module_record) S().module_record_changed = true;
}

void WriteString(SQLDA* da, const std::string& value) {
  // A caller that wants text back must have set sqld to at least 1 and supplied a buffer.
  // Otherwise the value is silently dropped.
  if (da == nullptr || da->sqld < 1 || da->sqlvar[0].sqldata == nullptr) return;
  // One byte is kept for the terminator: length 5 and "abcdefg" store "abcd". The lower bound of 1
  // stops a length of 0 from wrapping to a huge size and leaves just the terminator.
  const size_t room = static_cast<size_t>(std::max<int16_t>(da->sqlvar[0].sqllen, 1)) - 1;
  const size_t n = std::min(room, value.size());
  std::memcpy(da->sqlvar[0].sqldata, value.data(), n);
  static_cast<char*>(da->sqlvar[0].sqldata)[n] = '\0';
}

// Reports the scripted columns; variables beyond sqln are left for a larger descriptor.
void Describe(SQLDA* da) {
  const auto& columns = S().columns;
  // The full count is reported even when it exceeds sqln, and that is how the bridge learns the
  // size it needs. With 11 columns and sqln 10, sqld becomes 11 and ten variables are filled.
  da->sqld = static_cast<int16_t>(columns.size());
  for (int i = 0; i < da->sqld && i < da->sqln; ++i) {
    da->sqlvar[i].sqltype = columns[static_cast<size_t>(i)].first;
    da->sqlvar[i].sqllen = columns[static_cast<size_t>(i)].second;
  }
}

}  // namespace

#ifdef QX_DOUBLE_MODULE_RECORD
// The leading comma belongs to the macro, so "SQLCA* ca QX_MR, ..." is a valid parameter list in
// both builds. Every dbpp_ function needs it directly after the SQLCA, or its remaining arguments
// would shift by one.
#define QX_MR , const void* module_record
#define QX_NOTE_MR NoteModuleRecord(module_record)
#else
#define QX_MR
#define QX_NOTE_MR
#endif

extern "C" {

// ---- Control of the double, for the tests ------------------------------------------------------

QX_EXPORT void dbl_test_reset() {
  // Copied by value, because the assignment that follows destroys the map. Numbering restarts at 1
  // as well, and the remembered module record is forgotten.
  const auto callbacks = S().callbacks;
  S() = DoubleState();
  S().callbacks = callbacks;  // registrations belong to the connections, not to the script
}

// One line per call, each ended by a newline. The pointer stays valid only until the next
// dbl_test_log or a reset, so the caller has to copy the text.
QX_EXPORT const char* dbl_test_log() {
  S().joined.clear();
  for (const auto& line : S().log) S().joined += line + "\n";
  return S().joined.c_str();
}

QX_EXPORT void dbl_test_clear_log() {
  // Scripted codes, columns and values stay in place. Only a reset removes them.
  S().log.clear();
}

QX_EXPORT void dbl_test_code(const char* entry, int32_t sqlcode) {
  // Several codes for one entry point queue up and are answered in the order given.
  S().codes[entry].push_back(sqlcode);
}

QX_EXPORT void dbl_test_columns(int32_t count, const int16_t* types, const int16_t* lengths) {
  // Replaces the default column too, so a count of 0 describes a statement without columns.
  S().columns.clear();
  for (int32_t i = 0; i < count; ++i) S().columns.emplace_back(types[i], lengths[i]);
}

QX_EXPORT void dbl_test_text(const char* what, const char* value) {
  S().texts[what] = value;
}

QX_EXPORT void dbl_test_long_value(const void* data, int32_t length) {
  // A negative length scripts a null value. It is raised to 0 below, as the conversion to size_t
  // would otherwise ask for an enormous string.
  S().long_null = length < 0;
  S().long_value.assign(static_cast<const char*>(data), static_cast<size_t>(std::max(length, 0)));
}

QX_EXPORT void dbl_test_int(const char* what, int32_t value) {
  S().ints[what] = value;
}

// Raises the event of kind on the connection whose SQLCA is given, as the engine would during a
// request: kind 7 carries message type 0x102, code -1234 and the text "engine says".
QX_EXPORT void dbl_test_fire(SQLCA* ca, int32_t kind) {
  // An unknown SQLCA gets an entry of null slots here and the function returns without an event.
  // kind indexes the array directly, so it must lie between 0 and 15.
  db_callback_fn fn = S().callbacks[ca][static_cast<size_t>(kind)];
  if (fn == nullptr) return;
  if (kind == DB_CALLBACK_MESSAGE) {
    // Callbacks are stored under one general pointer type and must be cast back to their real
    // signature before the call. The 11 is the length of the text.
    reinterpret_cast<db_message_callback>(fn)(ca, 0x102, -1234, 11, "engine says");
  } else if (kind == DB_CALLBACK_CONN_DROPPED) {
    reinterpret_cast<db_dropped_callback>(fn)(ca, nullptr);
  } else {
    reinterpret_cast<db_request_callback>(fn)(ca);
  }
}

QX_EXPORT const void* dbl_test_module_record() {
  // Null is returned both when no record was seen and when two calls disagreed, so a test needs
  // only one comparison with null.
  return S().module_record_changed ? nullptr : S().module_record;
}

// ---- Entry points without a module record ------------------------------------------------------

QX_EXPORT uint16_t db_init(SQLCA* ca) {
  Log("db_init");
  ca->size = sizeof(SQLCA);
  // Scripted through dbl_test_int and not through the code queue. Setting "db_init" to 0 makes the
  // start fail.
  return static_cast<uint16_t>(S().ints["db_init"]);
}

QX_EXPORT uint16_t db_fini(SQLCA* ca) {
  Log("db_fini");
  // A later connection may get an SQLCA at the same address and must not inherit these callbacks.
  S().callbacks.erase(ca);
  return 1;
}

QX_EXPORT uint32_t db_string_connect(SQLCA* ca, const char* text) {
  Log("db_string_connect " + Str(text));
  Answer(ca, "db_string_connect");
  // Warnings count as connected: code 100 returns 1, code -101 returns 0.
  return ca->sqlcode >= 0;
}

QX_EXPORT void db_register_a_callback(SQLCA* ca, int32_t kind, db_callback_fn fn) {
  Log("db_register_a_callback " + std::to_string(kind) + (fn != nullptr ? " set" : " clear"));
  // A null function empties the slot. The remainder keeps any kind that is not negative inside the
  // sixteen slots.
  S().callbacks[ca][static_cast<size_t>(kind) % 16] = fn;
}

QX_EXPORT uint16_t db_cancel_request(SQLCA*) {
  Log("db_cancel_request");
  return static_cast<uint16_t>(S().ints["cancel"]);
}

QX_EXPORT uint16_t db_version_check(uint32_t generation) {
  // Logged before the answer, so the number the bridge asked with is also visible in the rejecting
  // variant.
  Log("db_version_check " + std::to_string(generation));
#ifdef QX_DOUBLE_REJECT
  return 0;
#else
  return 1;
#endif
}

QX_EXPORT void db_verify_version_10() {
  Log("db_verify_version_10");
}

QX_EXPORT char* sqlerror_message(const SQLCA*, char* buffer, int32_t size) {
  Log("sqlerror_message " + std::to_string(size));
  const std::string& text = S().texts["error"];
  // Cuts the text to leave room for the terminator: size 6 turns "engine says" into "engin". size
  // must be at least 1.
  const size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return buffer;
}

QX_EXPORT SQLDA* alloc_sqlda(uint32_t count) {
  Log("alloc_sqlda " + std::to_string(count));
  // Comes after the log line, so a refused allocation is still recorded.
  if (S().ints["alloc_fails"] != 0) return nullptr;
  // Zeroed memory matters: sqld starts at 0, and the null data pointers let free_filled_sqlda
  // accept a descriptor that was never filled.
  auto* da = static_cast<SQLDA*>(std::calloc(1, QX_SQLDA_SIZE(count)));
  std::memcpy(da->eyecatcher, "SQLDA   ", 8);
  da->size = static_cast<int32_t>(QX_SQLDA_SIZE(count));
  da->sqln = static_cast<int16_t>(count);
  return da;
}

QX_EXPORT SQLDA* fill_sqlda(SQLDA* da) {
  Log("fill_sqlda " + Da(da));
  // Leaves before any allocation, so the descriptor is unchanged and can still be freed as usual.
  if (S().ints["fill_fails"] != 0) return nullptr;
  for (int i = 0; i < da->sqld; ++i) {
    SQLVAR& v = da->sqlvar[i];
    // At least 8 bytes, plus 2 for a length prefix or terminator: length 4 gets 10 bytes, length
    // 100 gets 102.
    v.sqldata = std::calloc(1, static_cast<size_t>(std::max<int16_t>(v.sqllen, 8)) + 2);
    v.sqlind = static_cast<int16_t*>(std::calloc(1, sizeof(int16_t)));
  }
  return da;
}

QX_EXPORT void free_sqlda(SQLDA* da) {
  Log("free_sqlda");
  // Releases the descriptor alone. Storage added by fill_sqlda would leak here and belongs to
  // free_filled_sqlda.
  std::free(da);
}

QX_EXPORT void free_filled_sqlda(SQLDA* da) {
  Log("free_filled_sqlda");
  // Relies on sqld being the same as when the descriptor was filled. With a smaller value the
  // storage of the last variables would leak.
  for (int i = 0; i < da->sqld; ++i) {
    std::free(da->sqlvar[i].sqldata);
    std::free(da->sqlvar[i].sqlind);
  }
  std::free(da);
}

// ---- dbpp_ entry points ------------------------------------------------------------------------

QX_EXPORT void dbpp_setconnect(SQLCA* ca QX_MR, const char* name) {
  QX_NOTE_MR;
  Log("dbpp_setconnect " + Str(name));
  // Leaves its code in the SQLCA like any other call, so a scripted failure here is what the
  // bridge sees before it reaches the real request.
  Answer(ca, "dbpp_setconnect");
}

QX_EXPORT void dbpp_disconnect(SQLCA* ca QX_MR, const char* name) {
  QX_NOTE_MR;
  Log("dbpp_disconnect " + Str(name));
  Answer(ca, "dbpp_disconnect");
}

QX_EXPORT void dbpp_commit(SQLCA* ca QX_MR, uint32_t) {
  QX_NOTE_MR;
  Log("dbpp_commit");
  Answer(ca, "dbpp_commit");
}

QX_EXPORT void dbpp_rollback(SQLCA* ca QX_MR, uint32_t) {
  QX_NOTE_MR;
  Log("dbpp_rollback");
  Answer(ca, "dbpp_rollback");
}

QX_EXPORT void dbpp_prepare_describe(SQLCA* ca QX_MR, const char*, const char* module,
                                     int16_t* number, const char* text, const char*, SQLDA* output,
                                     uint32_t kind, uint32_t) {
  QX_NOTE_MR;
  // Shows the number as it was on entry, 0 for a new statement, because the assignment comes
  // further down.
  Log("dbpp_prepare_describe " + Str(module) + " " + std::to_string(*number) + " [" + Str(text) +
      "] out=" + Da(output) + " kind=" + std::to_string(kind));
  Answer(ca, "dbpp_prepare_describe");
  // A failed prepare uses up no number and leaves the caller's variable untouched.
  if (ca->sqlcode < 0) return;
  *number = S().next_statement++;
  if (output != nullptr && output->sqln >= 1) {  // the identity query: one character column
    output->sqld = 1;
    output->sqlvar[0].sqltype = SQLT_FIXCHAR;
    output->sqlvar[0].sqllen = 33;
  }
}

QX_EXPORT void dbpp_prepare_exec_drop(SQLCA* ca QX_MR, const char* text, SQLDA* input,
                                      SQLDA* output) {
  QX_NOTE_MR;
  Log("dbpp_prepare_exec_drop [" + Str(text) + "] in=" + Da(input) + " out=" + Da(output));
  Answer(ca, "dbpp_prepare_exec_drop");
  // A warning still delivers the value. Only negative codes hold it back.
  if (ca->sqlcode >= 0 && output != nullptr) WriteString(output, S().texts["blank_padding"]);
}

QX_EXPORT void dbpp_select(SQLCA* ca QX_MR, const char*, const char* module, int16_t* number,
                           SQLDA* input, SQLDA* output) {
  QX_NOTE_MR;
  Log("dbpp_select " + Str(module) + " " + std::to_string(*number) + " in=" + Da(input) +
      " out=" + Da(output));
  Answer(ca, "dbpp_select");
  // Answers with the same text as dbpp_prepare_exec_drop, so a test scripts "blank_padding" once
  // for both ways of asking.
  if (ca->sqlcode >= 0) WriteString(output, S().texts["blank_padding"]);
}

QX_EXPORT void dbpp_execute_into(SQLCA* ca QX_MR, const char*, const char* module, int16_t* number,
                                 SQLDA* input, SQLDA* output) {
  QX_NOTE_MR;
  Log("dbpp_execute_into " + Str(module) + " " + std::to_string(*number) + " in=" + Da(input) +
      " out=" + Da(output));
  // Writes nothing to the output descriptor, even when one is given.
  Answer(ca, "dbpp_execute_into");
}

QX_EXPORT void dbpp_dropstmt(SQLCA* ca QX_MR, const char*, const char* module, int16_t* number) {
  QX_NOTE_MR;
  Log("dbpp_dropstmt " + Str(module) + " " + std::to_string(*number));
  Answer(ca, "dbpp_dropstmt");
}

QX_EXPORT void dbpp_execute_imm(SQLCA* ca QX_MR, const char* text, uint32_t kind) {
  QX_NOTE_MR;
  Log("dbpp_execute_imm [" + Str(text) + "] kind=" + std::to_string(kind));
  Answer(ca, "dbpp_execute_imm");
}

QX_EXPORT void dbpp_declare(SQLCA* ca QX_MR, const char* cursor, const char*, const char* module,
                            int16_t* number, uint32_t options) {
  QX_NOTE_MR;
  char hex[16];
  // Options are bit flags, so the log shows them in hexadecimal. The cursor option test builds its
  // expected text with the same format.
  std::snprintf(hex, sizeof hex, "0x%x", options);
  Log("dbpp_declare " + Str(cursor) + " " + Str(module) + " " + std::to_string(*number) + " " +
      hex);
  Answer(ca, "dbpp_declare");
}

QX_EXPORT void dbpp_open(SQLCA* ca QX_MR, const char* cursor, const char*, const char* module,
                         int16_t* number, SQLDA* input, int16_t, int16_t, uint32_t options) {
  QX_NOTE_MR;
  // Module and number may be null, since the bridge opens by cursor name alone. The log then shows
  // "(null) -".
  Log("dbpp_open " + Str(cursor) + " " + Str(module) + " " +
      (number != nullptr ? std::to_string(*number) : "-") + " in=" + Da(input) +
      " options=" + std::to_string(options));
  Answer(ca, "dbpp_open");
}

QX_EXPORT void dbpp_fetch(SQLCA* ca QX_MR, const char* cursor, uint32_t mode, int32_t offset,
                          SQLDA* output, int16_t, uint32_t) {
  QX_NOTE_MR;
  Log("dbpp_fetch " + Str(cursor) + " " + std::to_string(mode) + " " + std::to_string(offset) +
      " out=" + (output != nullptr ? "da" : "-"));
  Answer(ca, "dbpp_fetch");
  // Only this cursor delivers data. Any other fetch leaves the caller's buffers as they were.
  if (ca->sqlcode >= 0 && Str(cursor) == "curs_identity") {
    WriteString(output, S().texts["identity"]);
  }
}

QX_EXPORT void dbpp_close(SQLCA* ca QX_MR, const char* cursor) {
  QX_NOTE_MR;
  Log("dbpp_close " + Str(cursor));
  Answer(ca, "dbpp_close");
}

QX_EXPORT void dbpp_resume(SQLCA* ca QX_MR, const char* cursor) {
  QX_NOTE_MR;
  Log("dbpp_resume " + Str(cursor));
  Answer(ca, "dbpp_resume");
}

// Serves the scripted long value in pieces as large as the descriptor allows; the indicator is
// positive while more follows.
QX_EXPORT void dbpp_get_data(SQLCA* ca QX_MR, const char* cursor, uint16_t column, uint32_t offset,
                             SQLDA* output, uint32_t) {
  QX_NOTE_MR;
  // The answer goes through sqldata and sqlind of this one variable, so both must point to storage
  // unless a negative code is scripted.
  SQLVAR& v = output->sqlvar[0];
  Log("dbpp_get_data " + Str(cursor) + " " + std::to_string(column) + " " + std::to_string(offset) +
      " " + std::to_string(v.sqltype) + "/" + std::to_string(v.sqllen) +
      (v.sqlind != nullptr ? " ind" : " noind"));
  Answer(ca, "dbpp_get_data");
  if (ca->sqlcode < 0) return;
  const std::string& value = S().long_value;
  // Two bytes of the buffer hold the piece's length, so sqllen must be at least 2. With sqllen 102
  // and a value of 250 bytes, offsets 0, 100 and 200 return 100, 100 and 50 bytes, with indicators
  // 1, 1 and 0.
  const size_t room = static_cast<size_t>(v.sqllen) - 2;
  // An offset at or past the end gives an empty piece. Without the test the subtraction would wrap
  // around and the copy would run past the value.
  const size_t n = offset < value.size() ? std::min(room, value.size() - offset) : 0;
  const auto length = static_cast<uint16_t>(n);
  std::memcpy(v.sqldata, &length, sizeof length);
  if (n > 0) std::memcpy(static_cast<char*>(v.sqldata) + 2, value.data() + offset, n);
  *v.sqlind = S().long_null ? -1 : (offset + n < value.size() ? 1 : 0);
  // The total length on every piece, not the length of this one. It replaces a row count scripted
  // through "sqlcount".
  ca->sqlcount = S().long_null ? 0 : static_cast<int32_t>(value.size());
}

QX_EXPORT void dbpp_put_into(SQLCA* ca QX_MR, const char* cursor, SQLDA* input, SQLDA* output) {
  QX_NOTE_MR;
  Log("dbpp_put_into " + Str(cursor) + " in=" + Da(input) + " out=" + Da(output));
  Answer(ca, "dbpp_put_into");
}

QX_EXPORT void dbpp_update(SQLCA* ca QX_MR, const char* cursor, SQLDA* input) {
  QX_NOTE_MR;
  Log("dbpp_update " + Str(cursor) + " in=" + Da(input));
  Answer(ca, "dbpp_update");
}

QX_EXPORT void dbpp_delete(SQLCA* ca QX_MR, const char* cursor, const char* a, const char* b) {
  QX_NOTE_MR;
  // Prints "0 0" only when both trailing arguments are null, so any other value makes the expected
  // line fail to match.
  Log("dbpp_delete " + Str(cursor) + (a == nullptr && b == nullptr ? " 0 0" : " ?"));
  Answer(ca, "dbpp_delete");
}

QX_EXPORT void dbpp_describe(SQLCA* ca QX_MR, const char*, const char* module, int16_t* number,
                             SQLDA* da, uint32_t kind) {
  QX_NOTE_MR;
  Log("dbpp_describe " + Str(module) + " " + std::to_string(*number) +
      " sqln=" + std::to_string(da->sqln) + " kind=" + std::to_string(kind));
  Answer(ca, "dbpp_describe");
  // After a failure the descriptor is left as allocated, with sqld still 0.
  if (ca->sqlcode >= 0) Describe(da);
}

QX_EXPORT void dbpp_describe_cursor(SQLCA* ca QX_MR, const char* cursor, SQLDA* da, uint32_t kind) {
  QX_NOTE_MR;
  Log("dbpp_describe_cursor " + Str(cursor) + " sqln=" + std::to_string(da->sqln) +
      " kind=" + std::to_string(kind));
  Answer(ca, "dbpp_describe_cursor");
  // Reports the same scripted columns as dbpp_describe. The log line alone tells the two apart.
  if (ca->sqlcode >= 0) Describe(da);
}

// ---- The rest of the family: looked up, never called -------------------------------------------

#define QX_UNCALLED(name) \
  QX_EXPORT void name() { \
    std::abort();         \
  }
// These names exist to be found: generation 10 refuses a library that lacks sqlstop, for example,
// although nobody calls it. The empty parameter list does no harm, because a lookup goes by name
// only. A call aborts the test program, so a bridge that starts to use one of them needs a
// recording function here in its place.
QX_UNCALLED(sqlstop)
QX_UNCALLED(dbpp_connect_40)
QX_UNCALLED(dbpp_prepare_describe_exec)
QX_UNCALLED(dbpp_execute_array)
QX_UNCALLED(dbpp_describe_names)
QX_UNCALLED(dbpp_describe_usertypes)
QX_UNCALLED(dbpp_describe_usertypes_cursor)
QX_UNCALLED(dbpp_describe_usertypes_names)
QX_UNCALLED(dbpp_explain)
QX_UNCALLED(dbpp_fetch_array)
QX_UNCALLED(dbpp_put_array)
QX_UNCALLED(dbpp_setoption)
QX_UNCALLED(dbpp_getoption)
QX_UNCALLED(dealloc_descriptor)
QX_UNCALLED(alloc_descriptor)
QX_UNCALLED(get_descriptor_data)
QX_UNCALLED(get_descriptor_count)
QX_UNCALLED(get_descriptor_field)
QX_UNCALLED(check_descriptor_null_value)
QX_UNCALLED(set_descriptor_field)
QX_UNCALLED(set_descriptor_count)
QX_UNCALLED(set_descriptor_data)
QX_UNCALLED(db_string_disconnect)
QX_UNCALLED(db_start_engine)
QX_UNCALLED(db_start_database)
QX_UNCALLED(db_stop_engine)
QX_UNCALLED(db_stop_database)
QX_UNCALLED(alloc_sqlda_noind)
QX_UNCALLED(fill_s_sqlda)
QX_UNCALLED(free_sqlda_noind)
QX_UNCALLED(sqlda_storage)
QX_UNCALLED(sqlda_string_length)
QX_UNCALLED(sql_needs_quotes)
QX_UNCALLED(db_find_engine)
QX_UNCALLED(db_connection_info)
QX_UNCALLED(db_is_working)
QX_UNCALLED(db_interface_option)
QX_UNCALLED(db_ping_server)
QX_UNCALLED(db_backup)
QX_UNCALLED(db_delete_file)
QX_UNCALLED(db_string_ping_server)
QX_UNCALLED(db_locate_servers)
QX_UNCALLED(db_locate_servers_ex)
QX_UNCALLED(db_get_property)
QX_UNCALLED(db_set_property)
QX_UNCALLED(db_time_change)
QX_UNCALLED(db_change_char_charset)
QX_UNCALLED(db_change_nchar_charset)
QX_UNCALLED(DBAlloc)
QX_UNCALLED(DBRealloc)
QX_UNCALLED(DBFree)

}  // extern "C"
