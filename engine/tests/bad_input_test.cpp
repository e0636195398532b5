// Bad input at the entry points: missing pointers, unknown names and numbers, areas that are
// not the engine's. Each gives a clear error and nothing crashes.
#include "engine/tests/EngineTestSupport.h"

namespace qx::engine::test {
namespace {

using BadInputTest = SessionTest;

// The cases run in table order on one session and share its communication area, the area `out` and
// the cursors they declare, so a new case has to be placed with the state left by the earlier ones
// in mind.
TEST_F(BadInputTest, StatementCallsWithMissingOrUnknownArguments) {
  SQLCA* ca = s_->Ca();
  const char* none = nullptr;
  int16_t number = 0;
  // The session prepares just a handful of statements, and the cases below rely on none of them
  // being given this number.
  int16_t unknown = 1234;
  // A well-formed one-integer area, so that the fetch and describe cases that pass it fail for
  // their own reason and not for the area.
  Vars out(1);
  out.Set(0, SQLT_INT | 1, 4, 4);
  struct Case {
    const char* what;
    std::function<void()> call;
    // The SQLCODE left by the last call inside `call`; codes from the preparing steps before it
    // are not checked.
    int code;
  } cases[] = {
      {"prepare without text",
       [&] {
         QX_DBPP(lib_, dbpp_prepare_describe, ca, none, "qxlink", &number, none, none,
                 static_cast<SQLDA*>(nullptr), 3u, 0u);
       },
       -130},
      {"prepare without number",
       [&] {
         QX_DBPP(lib_, dbpp_prepare_describe, ca, none, "qxlink", static_cast<int16_t*>(nullptr),
                 "SELECT 1", none, static_cast<SQLDA*>(nullptr), 3u, 0u);
       },
       -130},
      {"execute an unknown number",
       [&] {
         QX_DBPP(lib_, dbpp_execute_into, ca, none, "qxlink", &unknown,
                 static_cast<SQLDA*>(nullptr), static_cast<SQLDA*>(nullptr));
       },
       -130},
      {"drop an unknown number",
       [&] { QX_DBPP(lib_, dbpp_dropstmt, ca, none, "qxlink", &unknown); }, -130},
      {"declare on an unknown number",
       [&] { QX_DBPP(lib_, dbpp_declare, ca, "c", none, "qxlink", &unknown, 0u); }, -130},
      {"declare without a name",
       [&] { QX_DBPP(lib_, dbpp_declare, ca, none, none, "qxlink", &unknown, 0u); }, -170},
      {"open an undeclared cursor",
       [&] {
         QX_DBPP(lib_, dbpp_open, ca, "nosuch", none, none, static_cast<int16_t*>(nullptr),
                 static_cast<SQLDA*>(nullptr), static_cast<int16_t>(0), static_cast<int16_t>(0),
                 0u);
       },
       -170},
      {"fetch without a cursor name",
       [&] { QX_DBPP(lib_, dbpp_fetch, ca, none, 1u, 1, out.Da(), static_cast<int16_t>(0), 0u); },
       -170},
      {"close without a cursor name", [&] { QX_DBPP(lib_, dbpp_close, ca, none); }, -170},
      {"describe an unknown number",
       [&] { QX_DBPP(lib_, dbpp_describe, ca, none, "qxlink", &unknown, out.Da(), 1u); }, -130},
      {"describe a cursor without an area",
       [&] {
         // The cursor is declared on a real statement, which leaves the null area as the one thing
         // wrong.
         int16_t n = s_->Prepare("SELECT 1");
         s_->Declare("d", n, 0);
         QX_DBPP(lib_, dbpp_describe_cursor, ca, "d", static_cast<SQLDA*>(nullptr), 1u);
       },
       -642},
      {"describe of kind 3",
       [&] {
         int16_t n = s_->Prepare("SELECT 1");
         QX_DBPP(lib_, dbpp_describe, ca, none, "qxlink", &n, out.Da(), 3u);
       },
       -643},
      {"fetch in mode 7",
       [&] {
         // Prepared, declared and opened first, so that the fetch reaches the check of the mode.
         int16_t n = s_->Prepare("SELECT 1");
         s_->Declare("e", n, 0);
         s_->Open("e");
         QX_DBPP(lib_, dbpp_fetch, ca, "e", 7u, 1, out.Da(), static_cast<int16_t>(0), 0u);
       },
       -130},
      {"execute immediately without text", [&] { QX_DBPP(lib_, dbpp_execute_imm, ca, none, 1u); },
       -130},
      {"set an unknown connection", [&] { QX_DBPP(lib_, dbpp_setconnect, ca, "nosuch"); }, -108},
      {"variable of an unknown type",
       [&] {
         // This retypes the shared `out` for the rest of the table. The cases after it build their
         // own input; one that needs a valid `out` must call Set again.
         out.Set(0, 999, 4, 4);
         QX_DBPP(lib_, dbpp_prepare_exec_drop, ca, "SELECT 1", static_cast<SQLDA*>(nullptr),
                 out.Da());
       },
       -642},
      {"input variable without data",
       [&] {
         Vars in(1);
         in.SetInt(0, 1);
         // SetInt leaves the indicator at 0, which says a value is present, so the null pointer
         // cannot pass for an SQL NULL.
         in.Var(0).sqldata = nullptr;
         QX_DBPP(lib_, dbpp_prepare_exec_drop, ca, "SELECT ?", in.Da(),
                 static_cast<SQLDA*>(nullptr));
       },
       -642},
      {"date-time record with month 12",
       [&] {
         // Months in this record count from 0, so December is 11 and 12 is the first value past
         // the end; year and day are valid.
         Vars in(1);
         SQLDATETIME dt{};
         dt.year = 2000;
         dt.month = 12;
         dt.day = 1;
         std::memcpy(in.Set(0, SQLT_DATETIME, 14, 14), &dt, 14);
         QX_DBPP(lib_, dbpp_prepare_exec_drop, ca, "SELECT ?", in.Da(),
                 static_cast<SQLDA*>(nullptr));
       },
       -157},
  };
  for (const Case& c : cases) {
    c.call();
    EXPECT_EQ(s_->Code(), c.code) << c.what << ": " << s_->Message();
    EXPECT_FALSE(s_->Message().empty()) << c.what;
  }
  // The connection is still usable.
  EXPECT_EQ(s_->Exec("SELECT 1"), 0);
}

TEST_F(BadInputTest, AreasThatAreNotTheEnginesAreLeftAlone) {
  // The block belongs to a vector inside Vars. If the library released it, the destructor would
  // release it a second time.
  Vars mine(2);
  EXPECT_EQ(lib_.Fn<fill_sqlda_fn>("fill_sqlda")(mine.Da()), nullptr);
  lib_.Fn<free_sqlda_fn>("free_sqlda")(mine.Da());  // not ours: nothing happens
  lib_.Fn<free_filled_sqlda_fn>("free_filled_sqlda")(nullptr);
  lib_.Fn<free_sqlda_fn>("free_sqlda")(nullptr);
  // Reading the eyecatcher after the free call shows that the area's header was not overwritten.
  EXPECT_EQ(std::string(mine.Da()->eyecatcher, 8), "SQLDA   ");
}

}  // namespace
}  // namespace qx::engine::test
