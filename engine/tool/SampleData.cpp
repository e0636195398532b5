// The sample databases of the demonstration application, made from our own invented data.
#include "engine/tool/SampleData.h"

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/src/Dialect.h"
#include "engine/src/Errors.h"
#include "engine/src/SqliteErrors.h"
#include "platform/SysUtils.h"

namespace qx::engine {
namespace {

// Creates a database file and fills it with generated rows in a single transaction. One Random
// passes by reference through the four loaders, so adding, removing or moving a draw changes the
// values drawn after it. Each loader prepares its inserts once, binds the columns of a row, leaves
// some unbound to store NULL, and runs the row through Done. Orders pick customer, employee and
// product ids by range, so the parent tables must be loaded first and keep at least 60, 30 and 40
// rows.
struct StmtDeleter {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Stmt = std::unique_ptr<sqlite3_stmt, StmtDeleter>;

// A small deterministic generator, so that every sample database holds the same rows.
class Random {
 public:
  // The state wraps modulo 2^64. The shift keeps the 31 high bits, because the low bits of such a
  // generator repeat after short periods.
  uint32_t Next() {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<uint32_t>(state_ >> 33);
  }
  // Gives 0 to n - 1, and n must be positive, since zero would divide by zero. A draw of 16 with n
  // = 7 gives 2.
  int Below(int n) { return static_cast<int>(Next() % static_cast<uint32_t>(n)); }

 private:
  uint64_t state_ = 0x5eed;
};

// Sample texts are written here in UTF-8 and stored as Windows-1251, like every program text.
std::string T(const char* utf8) {
  return Utf8ToCp1251(utf8);
}

// The loaders insert by position without naming columns, so a column added, removed or moved here
// needs the same change in the loader's placeholders and bind indexes.
constexpr const char* kSchema[] = {
    "CREATE TABLE customer (id INTEGER PRIMARY KEY, name VARCHAR(60) NOT NULL, city VARCHAR(40), "
    "phone CHAR(12), country CHAR(2) NOT NULL, since DATE, credit_limit NUMERIC(12,2), notes "
    "LONG VARCHAR, logo LONG BINARY)",
    "CREATE TABLE product (id INTEGER PRIMARY KEY, code CHAR(8) NOT NULL UNIQUE, name "
    "VARCHAR(80) NOT NULL, price NUMERIC(10,2) NOT NULL, weight REAL, in_stock BIT NOT NULL, "
    "shelf SMALLINT, description LONG VARCHAR)",
    "CREATE TABLE employee (id INTEGER PRIMARY KEY, surname VARCHAR(40) NOT NULL, given_name "
    "VARCHAR(40), birth_date DATE, hired TIMESTAMP, salary NUMERIC(12,2), manager_id INTEGER "
    "REFERENCES employee(id), badge BIGINT, grade TINYINT)",
    "CREATE TABLE sales_order (id INTEGER PRIMARY KEY, customer_id INTEGER NOT NULL REFERENCES "
    "customer(id), employee_id INTEGER REFERENCES employee(id), order_date DATE NOT NULL, "
    "ship_time TIME, created TIMESTAMP NOT NULL, status CHAR(10) NOT NULL, discount "
    "NUMERIC(5,2))",
    "CREATE TABLE order_item (order_id INTEGER NOT NULL REFERENCES sales_order(id), line_no "
    "SMALLINT NOT NULL, product_id INTEGER NOT NULL REFERENCES product(id), quantity INTEGER NOT "
    "NULL, unit_price NUMERIC(10,2) NOT NULL, PRIMARY KEY (order_id, line_no))",
    "CREATE VIEW order_total AS SELECT o.id AS order_id, c.name AS customer, o.order_date AS "
    "order_date, sum(i.quantity * i.unit_price) AS total FROM sales_order o JOIN customer c ON "
    "c.id = o.customer_id JOIN order_item i ON i.order_id = o.id GROUP BY o.id, c.name, "
    "o.order_date",
};

// The statement must be finalized before its connection closes, so the loaders hold it in a local
// that ends when they return.
Stmt Prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) ThrowSqlite(db);
  return Stmt(s);
}

// Indexes count from 1. SQLITE_TRANSIENT makes SQLite copy the bytes at once, which is needed
// because callers pass temporaries such as the result of Money.
void Text(sqlite3_stmt* s, int i, const std::string& v) {
  sqlite3_bind_text(s, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
}

// An insert returns no rows, so anything but SQLITE_DONE is an error. A reset alone keeps the old
// bindings; clearing them makes a column that the next row skips NULL instead of a repeat of this
// row's value.
void Done(sqlite3* db, sqlite3_stmt* s) {
  if (sqlite3_step(s) != SQLITE_DONE) ThrowSqlite(db);
  sqlite3_reset(s);
  sqlite3_clear_bindings(s);
}

// Does not check the date. The loaders draw days from 1 to 28, which exist in every month.
std::string Date(int y, int m, int d) {
  char buf[16];
  snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
  return buf;
}

std::string Time(int h, int mi, int s) {
  char buf[16];
  snprintf(buf, sizeof buf, "%02d:%02d:%02d", h, mi, s);
  return buf;
}

// The sign is printed apart because integer division drops it for small amounts: -50 / 100 is 0,
// yet the result must be "-0.50". Likewise -12345 gives "-123.45".
std::string Money(int cents) {
  char buf[32];
  snprintf(buf, sizeof buf, "%s%d.%02d", cents < 0 ? "-" : "", std::abs(cents) / 100,
           std::abs(cents) % 100);
  return buf;
}

// The remainders of i decide which columns stay NULL, so the gaps fall in fixed rows while the
// values come from the generator.
void LoadCustomers(sqlite3* db, Random& r) {
  const std::vector<std::string> names = {
      "Larkspur Traders", "Blue Harbour Ltd",       "Aster & Sons",      "Kestrel Supplies",
      T("ООО «Ромашка»"), T("Торговый дом Восток"), T("ИП Ёлкин"),       T("Сибирские промыслы"),
      "Granite Works",    "Polar Freight",          T("Невский пассаж"), "Orchard Lane Bakery"};
  const std::vector<std::string> cities = {
      "London", "Oslo", T("Москва"), T("Новосибирск"), T("Санкт-Петербург"), "Leeds", T("Казань")};
  Stmt s = Prepare(db, "INSERT INTO customer VALUES (NULL,?,?,?,?,?,?,?,?)");
  for (int i = 0; i < 60; ++i) {
    std::string name = names[static_cast<size_t>(i) % names.size()];
    // Repeated names get a round number: i = 12 gives 12 / 12 + 1 = 2, so the first name returns
    // as "Larkspur Traders 2".
    if (i >= static_cast<int>(names.size())) name += " " + std::to_string(i / names.size() + 1);
    Text(s.get(), 1, name);
    // The bound 7 is the number of cities and must change with the list.
    if (i % 9 != 4) Text(s.get(), 2, cities[static_cast<size_t>(r.Below(7))]);
    // The base has ten digits and exceeds 32 bits, so the sum is made in a wider type. With "+7"
    // the text is 12 characters, the width of the phone column.
    if (i % 5 != 0) Text(s.get(), 3, "+7" + std::to_string(4950000000 + r.Below(9999999)));
    Text(s.get(), 4, i % 3 == 0 ? "GB" : "RU");
    // Some customers date back to before 1899.
    if (i % 11 != 7) Text(s.get(), 5, Date(1850 + r.Below(175), 1 + r.Below(12), 1 + r.Below(28)));
    // Rows where i divides by 13 are shifted down by 2500000 cents, giving limits from -25000.00
    // to 24999.99. Row 13 itself stays NULL, as 13 % 4 is 1.
    if (i % 4 != 1) Text(s.get(), 6, Money(r.Below(5000000) - (i % 13 == 0 ? 2500000 : 0)));
    if (i % 3 == 0) {
      std::string notes;
      // The text grows with the row, from 40 sentences at i = 0 to 211 at i = 57, giving long
      // values of many sizes.
      for (int k = 0; k < 40 + i * 3; ++k)
        notes += k % 2 ? T("Постоянный клиент, оплата в срок. ") : "Regular customer. ";
      Text(s.get(), 7, notes);
    }
    if (i % 6 == 0) {
      // Sizes run from 500 bytes at i = 0 to 8600 at i = 54.
      std::vector<unsigned char> logo(static_cast<size_t>(500 + i * 150));
      for (auto& b : logo) b = static_cast<unsigned char>(r.Next());
      sqlite3_bind_blob(s.get(), 8, logo.data(), static_cast<int>(logo.size()), SQLITE_TRANSIENT);
    }
    Done(db, s.get());
  }
}

void LoadProducts(sqlite3* db, Random& r) {
  const std::vector<std::string> names = {
      "Oak table",           "Desk lamp",           T("Чайник электрический"),
      T("Самовар тульский"), "Wool blanket",        T("Валенки"),
      "Garden hose",         T("Шкатулка хохлома"), "Copper kettle",
      T("Матрёшка, 7 мест"), "Reading glasses",     "Fountain pen"};
  Stmt s = Prepare(db, "INSERT INTO product VALUES (NULL,?,?,?,?,?,?,?)");
  for (int i = 0; i < 40; ++i) {
    char code[16];
    // The step of 7 keeps the codes distinct, as the UNIQUE column requires: P01000, P01007 and so
    // on up to P01273.
    snprintf(code, sizeof code, "P%05d", 1000 + i * 7);
    Text(s.get(), 1, code);
    std::string name = names[static_cast<size_t>(i) % names.size()];
    if (i >= static_cast<int>(names.size())) name += " #" + std::to_string(i);
    Text(s.get(), 2, name);
    Text(s.get(), 3, Money(99 + r.Below(250000)));
    // Weights are multiples of 0.25 up to 20, which binary floating point holds exactly.
    if (i % 7 != 3) sqlite3_bind_double(s.get(), 4, 0.25 * (1 + r.Below(80)));
    sqlite3_bind_int(s.get(), 5, i % 4 != 0);
    // The range is -20 to 279, so the column holds negative numbers too.
    if (i % 5 != 2) sqlite3_bind_int(s.get(), 6, r.Below(300) - 20);
    // The name is already in Windows-1251, so only the literal is converted before they are
    // joined.
    if (i % 2 == 0) Text(s.get(), 7, T("Описание товара: ") + name + ". Hand made.");
    Done(db, s.get());
  }
}

void LoadEmployees(sqlite3* db, Random& r) {
  const std::vector<std::string> surnames = {"Smith",        T("Иванов"), T("Петрова"), "Brown",
                                             T("Сидоренко"), "Taylor",    T("Ёлкина"),  "Walker"};
  const std::vector<std::string> given = {"Anna", T("Пётр"), T("Мария"), "John", T("Олег"), "Emma"};
  Stmt s = Prepare(db, "INSERT INTO employee VALUES (NULL,?,?,?,?,?,?,?,?)");
  for (int i = 0; i < 30; ++i) {
    Text(s.get(), 1, surnames[static_cast<size_t>(i) % surnames.size()]);
    if (i % 10 != 9) Text(s.get(), 2, given[static_cast<size_t>(r.Below(6))]);
    Text(s.get(), 3, Date(1950 + r.Below(50), 1 + r.Below(12), 1 + r.Below(28)));
    Text(s.get(), 4,
         Date(2000 + r.Below(24), 1 + r.Below(12), 1 + r.Below(28)) + " " +
             Time(8 + r.Below(10), r.Below(60), 0));
    if (i % 8 != 5) Text(s.get(), 5, Money(3000000 + r.Below(9000000)));
    // Row i gets id i + 1, so a manager id from 1 to min(i, 5) names an employee already inserted,
    // which the foreign key check needs. The first employee has no manager, and no chain of
    // managers can loop.
    if (i > 0) sqlite3_bind_int(s.get(), 6, 1 + r.Below(std::min(i, 5)));
    // Badges start above the 32-bit signed range and need the 64-bit bind.
    sqlite3_bind_int64(s.get(), 7, 4000000000LL + i * 1234567LL);
    sqlite3_bind_int(s.get(), 8, 1 + r.Below(9));
    Done(db, s.get());
  }
}

void LoadOrders(sqlite3* db, Random& r) {
  const std::vector<std::string> statuses = {"new", "shipped", "paid", T("отменён")};
  Stmt order = Prepare(db, "INSERT INTO sales_order VALUES (NULL,?,?,?,?,?,?,?)");
  Stmt item = Prepare(db, "INSERT INTO order_item VALUES (?,?,?,?,?)");
  for (int i = 0; i < 150; ++i) {
    sqlite3_bind_int(order.get(), 1, 1 + r.Below(60));
    if (i % 7 != 0) sqlite3_bind_int(order.get(), 2, 1 + r.Below(30));
    // Drawn once, so that the order date and the creation timestamp fall on the same day.
    int y = 2019 + r.Below(6), m = 1 + r.Below(12), d = 1 + r.Below(28);
    Text(order.get(), 3, Date(y, m, d));
    if (i % 4 != 0) Text(order.get(), 4, Time(9 + r.Below(9), r.Below(60), r.Below(60)));
    Text(order.get(), 5, Date(y, m, d) + " " + Time(8 + r.Below(12), r.Below(60), r.Below(60)));
    Text(order.get(), 6, statuses[static_cast<size_t>(r.Below(4))]);
    if (i % 3 == 0) Text(order.get(), 7, Money(r.Below(2500)));
    Done(db, order.get());
    // Read before the items go in, because their inserts change the connection's last rowid.
    int64_t id = sqlite3_last_insert_rowid(db);
    int lines = 1 + r.Below(4);
    // Numbering from 1 within each order keeps the pair of order_id and line_no unique, as the
    // primary key demands.
    for (int l = 1; l <= lines; ++l) {
      sqlite3_bind_int64(item.get(), 1, id);
      sqlite3_bind_int(item.get(), 2, l);
      sqlite3_bind_int(item.get(), 3, 1 + r.Below(40));
      sqlite3_bind_int(item.get(), 4, 1 + r.Below(20));
      Text(item.get(), 5, Money(99 + r.Below(100000)));
      Done(db, item.get());
    }
  }
}

}  // namespace

void CreateSampleDatabase(const std::string& path, const std::string& user,
                          const std::string& password, const DatabaseSettings& settings) {
  // The file must exist before the open below, which does not pass the flag to create one.
  CreateDatabase(path, user, password, settings);
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
  // Takes the handle before the result is checked, since SQLite can return one that needs closing
  // even when the open fails.
  std::unique_ptr<sqlite3, decltype(&sqlite3_close)> db(raw, &sqlite3_close);
  if (rc != SQLITE_OK) Raise(Err::DatabaseNotFound, path);
  // SQLite keeps collations per connection, so this new handle needs them before the schema uses
  // them.
  RegisterCollations(raw);
  Exec(raw, "PRAGMA foreign_keys=ON");
  // One transaction spares a commit for each row. If a loader throws, closing the connection rolls
  // back the schema and rows, but the file made above remains.
  Exec(raw, "BEGIN");
  // The tables' columns take the collations the engine gives the tables it makes.
  for (const char* sql : kSchema) Exec(raw, WithColumnRules(sql, !settings.case_sensitive).c_str());
  Random r;
  LoadCustomers(raw, r);
  LoadProducts(raw, r);
  LoadEmployees(raw, r);
  LoadOrders(raw, r);
  // Runs before COMMIT, so its changes are stored together with the tables or not at all.
  SyncTableIds(raw);
  Exec(raw, "COMMIT");
}

}  // namespace qx::engine
