// quickstart: the data-access components from a program of one's own. Connects to a database,
// makes a table with free SQL and named parameters, reads it with a query, edits, inserts and
// deletes rows in table mode, applies cached updates and writes and reads a long value.
//
//   quickstart DATABASE [FOLDER]
//
// DATABASE is an empty database file (qxdbtool create DATABASE --empty); the login is "dba" with
// the password in $QX_SAMPLE_PASSWORD. FOLDER is where the bridge qxlink100.so and the engine's
// client library dblib10.so are, when the components would not find them on their own.
#include <cstdlib>
#include <iostream>
#include <string>

#include "components/QxDb.h"
#include "platform/SysUtils.h"

using namespace qx;

namespace {

// The components take and give Windows-1251 text; this program's terminal speaks UTF-8.
std::string In(const std::string& utf8) {
  return Utf8ToCp1251(utf8);
}
std::string Out(const std::string& cp1251) {
  return Cp1251ToUtf8(cp1251);
}

void PrintNotes(TQxDs& notes) {
  for (notes.First(); !notes.Eof(); notes.Next())
    std::cout << "  " << notes.FieldByName("id")->AsInteger() << " "
              << Out(notes.FieldByName("title")->AsString()) << " ("
              << notes.FieldByName("body")->AsString().size() << " bytes)\n";
}

}  // namespace

int main(int argc, char** argv) {
  const char* password = std::getenv("QX_SAMPLE_PASSWORD");
  if (argc < 2 || argc > 3 || password == nullptr) {
    std::cerr << "usage: QX_SAMPLE_PASSWORD=... quickstart DATABASE [FOLDER]\n";
    return 2;
  }
  try {
    // The connection: generation 10 of the engine, the login and the database file.
    TQxDb db(nullptr);
    db.SetQxVersion(qx100);
    if (argc == 3) db.SetQxSysDllPath(argv[2]);
    db.ConnectParams()->LoginUid = "dba";
    db.ConnectParams()->LoginPwd = password;
    db.ConnectParams()->DatabaseFile = argv[1];
    db.SetActive(true);

    // Free SQL with named parameters; each execution is committed at once.
    TQxDs sql(nullptr);
    sql.SetQxDb(&db);
    sql.SetQuerySQL(
        "CREATE TABLE note (id INTEGER PRIMARY KEY, title VARCHAR(60) NOT NULL, body LONG "
        "VARCHAR)");
    sql.ExecuteSQL();
    sql.SetQuerySQL("INSERT INTO note (id, title) VALUES (:id, :title)");
    for (int32_t id = 1; id <= 3; ++id) {
      sql.GetUserParam(0)->SetValue(Variant(id));
      sql.GetUserParam(1)->SetValue(Variant(In("Заметка №") + std::to_string(id)));
      sql.ExecuteSQL();
    }

    // A query with a named parameter.
    TQxDs query(nullptr);
    query.SetQxDb(&db);
    query.SetQuerySQL("SELECT id, title FROM note WHERE id >= :first ORDER BY id");
    query.GetUserParam(0)->SetValue(Variant(int32_t{2}));
    query.Open();
    std::cout << "from note 2 on:\n";
    for (; !query.Eof(); query.Next())
      std::cout << "  " << query.FieldByName("id")->AsInteger() << " "
                << Out(query.FieldByName("title")->AsString()) << "\n";
    query.Close();

    // Table mode: the dataset writes its own UPDATE, INSERT and DELETE by the key "id". Each
    // post and delete is written and committed at once.
    TQxDs notes(nullptr);
    notes.SetQxDb(&db);
    notes.SetDsType(dsTable);
    notes.SetTblNames("note");
    notes.SetTblFields("id, title, body");
    notes.SetTblKeys("id");
    notes.Open();
    notes.Locate("id", Variant(int32_t{1}), {});
    notes.Edit();
    notes.FieldByName("title")->SetAsString(In("Первая заметка"));
    notes.Post();
    notes.Append();
    notes.FieldByName("id")->SetAsInteger(4);
    notes.FieldByName("title")->SetAsString("A note with a long value");
    notes.Post();
    notes.Locate("id", Variant(int32_t{2}), {});
    notes.Delete();

    // A long value: written and read whole through its field (or piece by piece through the
    // field's blob stream).
    notes.Locate("id", Variant(int32_t{4}), {});
    notes.Edit();
    notes.FieldByName("body")->SetAsString(std::string(100000, 'x'));
    notes.Post();

    // Cached updates: changes wait in the dataset until ApplyCache writes them, in one
    // transaction, or CancelCache drops them.
    notes.SetCached(true);
    notes.Locate("id", Variant(int32_t{3}), {});
    notes.Edit();
    notes.FieldByName("title")->SetAsString(In("Третья, из кэша"));
    notes.Post();
    notes.ApplyCache();

    std::cout << "the table now:\n";
    PrintNotes(notes);
    return 0;
  } catch (const QxException& e) {
    // ErrType 0: the engine's error, ErrCode its SQLCODE; 1 and 2: the components' own messages.
    std::cerr << "error (type " << int{e.ErrType} << ", code " << e.ErrCode
              << "): " << Out(e.Message()) << "\n"
              << Out(e.CallStack);
    return 1;
  }
}
