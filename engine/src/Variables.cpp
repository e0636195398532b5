// Connection variables: CREATE VARIABLE, SET, DROP VARIABLE, and the SQL function through which
// expressions read them. Long values are built by appending one variable to another in place, so
// that a value of several megabytes made of small pieces is never copied whole per piece.
#include <string>

#include "engine/src/Session.h"
#include "engine/src/Text.h"

namespace qx::engine {
namespace {

// Keeps a connection's variables in a map under lower-cased names and lets SQL expressions read
// them through a registered function. SET normally compiles and runs the translated query, which
// may call back into that function, and stores the first column of its first row in the target,
// converted to the declared type. A query that only joins the target with another variable skips
// SQLite and grows the stored bytes directly. The function must be registered on the connection
// before a query that names it can compile.
bool IsBinary(const SqlType& t) {
  return t.type == SQLT_BINARY || t.type == SQLT_LONGBINARY;
}

bool IsText(const SqlType& t) {
  switch (t.type) {
    case SQLT_VARCHAR:
    case SQLT_FIXCHAR:
    case SQLT_LONGVARCHAR:
    case SQLT_STRING:
      return true;
    default:
      return false;
  }
}

// Names match in any ASCII case because keys are stored lower-cased. The result refers to the
// map's own entry, so callers change the variable in place.
Variable& Find(Connection& c, const std::string& name) {
  auto it = c.variables.find(AsciiLower(name));
  if (it == c.variables.end()) Raise(Err::VariableNotFound, name);
  return it->second;
}

// Stores a value in a variable, converted to the variable's declared type.
void Assign(Variable& var, sqlite3_value* v) {
  int type = sqlite3_value_type(v);
  if (type == SQLITE_NULL) {
    var.kind = Value::Null;
    var.bytes.clear();
    return;
  }
  if (IsBinary(var.type) || IsText(var.type) || type == SQLITE_TEXT || type == SQLITE_BLOB) {
    // The declared type decides first; only a variable that is neither text nor binary follows the
    // value's own type.
    bool binary = IsBinary(var.type) || (!IsText(var.type) && type == SQLITE_BLOB);
    const void* p = binary ? sqlite3_value_blob(v) : sqlite3_value_text(v);
    // The length is read after the blob or text call, since that call may convert the value and
    // change its size.
    int n = sqlite3_value_bytes(v);
    var.kind = binary ? Value::Blob : Value::Text;
    var.bytes.assign(p ? static_cast<const char*>(p) : "", static_cast<size_t>(n));
    if (!IsText(var.type) && !IsBinary(var.type)) {
      // A number variable given a text: keep the number the text stands for.
      int numeric = sqlite3_value_numeric_type(v);
      // The text '12' becomes an integer and '1.5' a real, while 'abc' or a blob stays non-numeric
      // and is refused.
      if (numeric == SQLITE_INTEGER || numeric == SQLITE_FLOAT)
        type = numeric;
      else
        Raise(Err::ConversionError, "'" + var.bytes + "' to a number");
    } else {
      return;
    }
  }
  var.bytes.clear();
  // An integer variable given 2.7 holds 2. An integer given to a DOUBLE or FLOAT variable is held
  // as a real, but for another non-integer type, such as DECIMAL, it stays an integer.
  if (IsIntegerType(var.type.type) ||
      (type == SQLITE_INTEGER && !(var.type.type == SQLT_DOUBLE || var.type.type == SQLT_FLOAT))) {
    var.kind = Value::Int;
    var.i = sqlite3_value_int64(v);
  } else {
    var.kind = Value::Real;
    var.d = sqlite3_value_double(v);
  }
}

// "SELECT qx_variable('a') || qx_variable('b')": the two names, when the text is that.
bool IsAppend(const std::string& sql, std::string& a, std::string& b) {
  std::string compact;
  for (char ch : sql)
    if (ch != ' ' && ch != '\t' && ch != '\r' && ch != '\n') compact += ch;
  static const std::string kHead = "SELECTqx_variable('";
  static const std::string kMiddle = "')||qx_variable('";
  if (compact.compare(0, kHead.size(), kHead) != 0 || compact.size() < kHead.size() + 2 ||
      compact.compare(compact.size() - 2, 2, "')") != 0)
    return false;
  size_t mid = compact.find(kMiddle, kHead.size());
  if (mid == std::string::npos) return false;
  a = compact.substr(kHead.size(), mid - kHead.size());
  size_t from = mid + kMiddle.size();
  b = compact.substr(from, compact.size() - 2 - from);
  // A quote left in a name means a longer expression: with a third variable joined on, the second
  // name would come out as b')||qx_variable('c, so the query runs normally.
  return a.find('\'') == std::string::npos && b.find('\'') == std::string::npos;
}

void VariableFn(sqlite3_context* fc, int, sqlite3_value** argv) {
  auto& c = *static_cast<Connection*>(sqlite3_user_data(fc));
  const char* raw = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
  // The name is looked up exactly as passed, so it must already be in lower case to match a key.
  auto it = c.variables.find(raw ? raw : "");
  if (it == c.variables.end()) {
    try {  // nothing may leave a SQLite callback
      std::string msg = FormatMessage(Err::VariableNotFound, raw ? raw : "");
      sqlite3_result_error(fc, msg.c_str(), -1);
    } catch (...) {
      sqlite3_result_error_nomem(fc);
    }
    return;
  }
  const Variable& v = it->second;
  int n = static_cast<int>(v.bytes.size());
  switch (v.kind) {
    case Value::Null:
      sqlite3_result_null(fc);
      break;
    case Value::Int:
      sqlite3_result_int64(fc, v.i);
      break;
    case Value::Real:
      sqlite3_result_double(fc, v.d);
      break;
    case Value::Text:
      // SQLITE_TRANSIENT makes SQLite take its own copy, so the result survives a later change to
      // the variable.
      sqlite3_result_text(fc, v.bytes.data(), n, SQLITE_TRANSIENT);
      break;
    case Value::Blob:
      sqlite3_result_blob(fc, v.bytes.data(), n, SQLITE_TRANSIENT);
      break;
  }
}

}  // namespace

void CreateVariable(Connection& c, const std::string& name, const std::string& declared) {
  std::string key = AsciiLower(name);
  if (c.variables.count(key)) Raise(Err::VariableExists, name);
  DeclaredType d = ParseDeclaredType(declared);
  if (!d.known) Raise(Err::SyntaxError, declared);
  Variable v;
  v.type = d.sql;
  c.variables.emplace(key, std::move(v));
}

void DropVariable(Connection& c, const std::string& name) {
  if (c.variables.erase(AsciiLower(name)) == 0) Raise(Err::VariableNotFound, name);
}

void SetVariable(Connection& c, const Translation& tr, const SQLDA* input) {
  Variable& target = Find(c, tr.name);
  std::string a, b;
  if (IsAppend(tr.sql, a, b) && a == AsciiLower(tr.name) && a != b) {
    const Variable& piece = Find(c, b);
    // Joining with NULL gives NULL in SQL, so the shortcut must too.
    if (target.kind == Value::Null || piece.kind == Value::Null) {
      target.kind = Value::Null;
      target.bytes.clear();
      return;
    }
    // Numbers fall through to the query, where SQLite turns them into text before joining them.
    if ((target.kind == Value::Text || target.kind == Value::Blob) &&
        (piece.kind == Value::Text || piece.kind == Value::Blob)) {
      target.bytes += piece.bytes;
      return;
    }
  }
  StmtPtr s = Compile(c, tr.sql, nullptr);
  Bind(s.get(), input, BindAs::InPlace);
  if (Step(c, s.get()) != SQLITE_ROW) Raise(Err::NoRow);
  // The column value belongs to the statement, so its bytes are copied before the statement is
  // released.
  Assign(target, sqlite3_column_value(s.get(), 0));
}

void RegisterVariableFunction(Connection& c) {
  // SQLite keeps the address of the connection object for its callbacks, so that object must stay
  // in place while the function is registered.
  sqlite3_create_function_v2(c.db, "qx_variable", 1, SQLITE_UTF8, &c, VariableFn, nullptr, nullptr,
                             nullptr);
}

}  // namespace qx::engine
