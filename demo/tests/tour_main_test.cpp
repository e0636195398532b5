// The main window as a person uses it, on the sample database of generation 7: connecting after
// a wrong password, the right-hand table opened once after moving over many catalogue rows, a
// table whose name needs quoting, editing with and without cached updates, an apply that fails
// on a row changed through another connection, "One more connection" windows, a dropped
// connection with clicks, keys and the timer arriving while its box is shown, and text cells
// that take no more than their columns hold.
#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>

#include "demo/Unit1.h"
#include "demo/Unit2.h"
#include "demo/tests/TourTestSupport.h"
#include "platform/qt/tests/qt_test_util.h"

namespace qx {
namespace {

using test::Click;
using test::ModalScript;
using test::TypeInto;

class TourMainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    install = std::make_unique<test::TourInstallation>();
    other = std::make_unique<TQxDb>(nullptr);
    install->Configure(*other, qx70, install->gen7Db);
    other->SetActive(true);
    Exec("CREATE TABLE town (id INTEGER PRIMARY KEY, name VARCHAR(40))");
    Exec("INSERT INTO town VALUES (1, 'Aberdeen'), (2, 'Bergen'), (3, 'Cork')");
  }
  void TearDown() override {
    QCoreApplication::processEvents();
    if (alive != nullptr) delete form;
    other.reset();
    install.reset();
  }

  // Executes a statement through the test's own connection.
  void Exec(const std::string& sql) {
    TQxDs ds(nullptr);
    ds.SetQxDb(other.get());
    ds.SetQuerySQL(sql);
    ds.ExecuteSQLImmediate();
  }
  // The first column of the first row of a query, through a connection (the test's own by
  // default).
  std::string Query(const std::string& sql, TQxDb* db = nullptr) {
    TQxDs ds(nullptr);
    ds.SetQxDb(db != nullptr ? db : other.get());
    ds.SetQuerySQL(sql);
    ds.Open();
    return ds.IsEmpty() ? std::string("<none>") : ds.Fields().Fields(0)->AsString();
  }

  static TForm2* Dialog(TForm1* f) { return dynamic_cast<TForm2*>(f->FindComponent("Form2")); }

  // A new main window connected through its dialog; with WrongFirst, a wrong password is tried
  // first.
  void OpenMain(ModalScript& script, bool wrongFirst = false) {
    form = new TForm1(nullptr);
    alive = form->Widget();
    TForm1* f = form;
    auto dialog = [f]() -> TForm* { return Dialog(f); };
    if (wrongFirst) {
      script
          .OnForm(dialog,
                  [f] {
                    TypeInto(Dialog(f)->Edit3, "wrong");
                    Click(Dialog(f)->Button1);
                  })
          .Box();
    }
    script.OnForm(dialog, [f] {
      TypeInto(Dialog(f)->Edit3, test::kSamplePassword);
      Click(Dialog(f)->Button1);
    });
    form->ConnectAndOpen();
    // A window whose connect failed is gone once the events are done.
    ASSERT_TRUE(form->QxDb1->Active()) << script.unexpected.join("|").toStdString();
    QCoreApplication::processEvents();
  }

  std::string CurrentTable() const { return form->QxDs1->FieldByName("table_name")->AsString(); }
  void LeftKey(Qt::Key key) { QTest::keyClick(form->DBGrid2->Widget(), key); }
  void RightKey(Qt::Key key) {
    QWidget* target = form->DBGrid1->EditorMode() ? form->DBGrid1->Widget()->findChild<QLineEdit*>()
                                                  : form->DBGrid1->Widget();
    QTest::keyClick(target, key);
  }
  // Types text given in UTF-8 into the right grid, one character after another.
  void RightType(const std::string& utf8) {
    for (QChar c : QString::fromStdString(utf8)) {
      QWidget* target = form->DBGrid1->EditorMode()
                            ? form->DBGrid1->Widget()->findChild<QLineEdit*>()
                            : form->DBGrid1->Widget();
      test::TypeChar(target, c);
    }
  }
  // Moves the left grid to a table by keys and waits until the right grid shows it.
  void SelectTable(const std::string& name, bool opens = true) {
    form->DBGrid2->SetFocus();
    LeftKey(Qt::Key_Home);
    for (int i = 0; i < 400 && CurrentTable() != name; ++i) LeftKey(Qt::Key_Down);
    ASSERT_EQ(CurrentTable(), name);
    if (!opens) return;
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return form->QxDs2->Active() && !form->Timer1->Enabled(); }, 5000));
  }
  // Changes the second column of a row of the right grid (from 1) by keys and leaves the row
  // downwards.
  void EditName(int row, const char* text) {
    form->DBGrid1->SetFocus();
    for (int i = 0; i < 5; ++i) RightKey(Qt::Key_Up);
    for (int i = 1; i < row; ++i) RightKey(Qt::Key_Down);
    form->DBGrid1->SetSelectedIndex(1);
    RightType(text);
    RightKey(Qt::Key_Down);
  }
  std::string TownName(int id) {
    return Query("SELECT name FROM town WHERE id = " + std::to_string(id));
  }

  std::unique_ptr<test::TourInstallation> install;
  std::unique_ptr<TQxDb> other;
  TForm1* form = nullptr;
  QPointer<QWidget> alive;
};

TEST_F(TourMainTest, AWrongPasswordShowsOneErrorThenTheRightOneListsTheCatalogue) {
  ModalScript script;
  ASSERT_NO_FATAL_FAILURE(OpenMain(script, true));
  EXPECT_TRUE(script.Done());
  ASSERT_EQ(script.boxes.size(), 1);
  EXPECT_TRUE(script.boxes[0].startsWith(QString(ConnectionErrorText) + "\n\r"))
      << script.boxes[0].toStdString();
  ASSERT_TRUE(form->QxDb1->Active());
  ASSERT_TRUE(form->QxDs1->Active());
  EXPECT_TRUE(form->Widget()->isVisible());
  EXPECT_EQ(form->DBGrid2->ColumnCount(), 2);
  EXPECT_FALSE(form->DBGrid2->CellText(0, 1).empty());

  SelectTable("customer");
  EXPECT_EQ(form->QxDs2->TblNames(), "customer");
  EXPECT_EQ(form->DBGrid1->CellText(0, 1), Query("SELECT name FROM customer WHERE id = " +
                                                 form->QxDs2->FieldByName("id")->AsString()));
  form->CheckBox1->SetChecked(true);
  // The picture shows the right grid as the user works in it: with the focus.
  form->Widget()->activateWindow();
  form->DBGrid1->SetFocus();
  test::SavePicture(form, "Form1");
  EXPECT_TRUE(script.unexpected.isEmpty()) << script.unexpected.join("|").toStdString();
}

TEST_F(TourMainTest, MovingOverManyRowsOpensTheRightTableOnceAfterTheLastMove) {
  for (int i = 0; i < 150; ++i)
    Exec("CREATE TABLE extra_" + std::to_string(1000 + i) + " (x INTEGER)");
  ModalScript script;
  ASSERT_NO_FATAL_FAILURE(OpenMain(script));
  // One clock for the moves and the open; a move is timed before the window restarts its timer.
  QElapsedTimer clock;
  clock.start();
  qint64 lastMoveAt = -1;
  qint64 openedAt = -1;
  int opens = 0;
  const auto restart = form->DataSource1->OnDataChange;
  form->DataSource1->OnDataChange = [&, restart](TDataSource* s, TField* f) {
    lastMoveAt = clock.nsecsElapsed();
    restart(s, f);
  };
  form->QxDs2->AfterOpen = [&](TDataSet*) {
    ++opens;
    openedAt = clock.nsecsElapsed();
  };
  form->DBGrid2->SetFocus();
  for (int i = 0; i < 140; ++i) LeftKey(Qt::Key_Down);
  EXPECT_EQ(opens, 0);
  EXPECT_TRUE(form->Timer1->Enabled());
  const std::string chosen = CurrentTable();
  ASSERT_TRUE(QTest::qWaitFor([&] { return opens > 0; }, 5000));
  ASSERT_GE(lastMoveAt, 0);
  EXPECT_GE(openedAt - lastMoveAt, 50'000'000);
  QTest::qWait(150);
  EXPECT_EQ(opens, 1);
  EXPECT_EQ(form->QxDs2->TblNames(), chosen);
  EXPECT_FALSE(form->Timer1->Enabled());
  EXPECT_TRUE(script.unexpected.isEmpty()) << script.unexpected.join("|").toStdString();
  form->DataSource1->OnDataChange = restart;
  form->QxDs2->AfterOpen = nullptr;
}

TEST_F(TourMainTest, ATableNameWithABlankIsQuotedAndOpens) {
  Exec("CREATE TABLE \"order notes\" (id INTEGER PRIMARY KEY, note VARCHAR(20))");
  Exec("INSERT INTO \"order notes\" VALUES (1, 'first')");
  EXPECT_EQ(TableNameForSql("town"), "town");
  EXPECT_EQ(TableNameForSql("a\"b c"), "\"a\"\"b c\"");
  ModalScript script;
  ASSERT_NO_FATAL_FAILURE(OpenMain(script));
  SelectTable("order notes");
  EXPECT_EQ(form->QxDs2->TblNames(), "\"order notes\"");
  EXPECT_EQ(form->DBGrid1->CellText(0, 1), "first");
  EXPECT_TRUE(script.unexpected.isEmpty()) << script.unexpected.join("|").toStdString();
}

TEST_F(TourMainTest, EditsAreWrittenAtOnceOrKeptInTheCacheUntilApplied) {
  ModalScript script;
  ASSERT_NO_FATAL_FAILURE(OpenMain(script));
  SelectTable("town");
  // Without "Cached": leaving the row writes it.
  EditName(1, "Aarhus");
  EXPECT_EQ(TownName(1), "Aarhus");

  // "Cached": the change waits; "CancelCache" drops it.
  Click(form->CheckBox1);
  EXPECT_TRUE(form->QxDs2->Cached());
  EXPECT_TRUE(form->BitBtn2->Enabled());
  EXPECT_TRUE(form->BitBtn3->Enabled());
  EditName(2, "Bari");
  EXPECT_EQ(form->DBGrid1->CellText(1, 1), "Bari");
  EXPECT_EQ(TownName(2), "Bergen");
  Click(form->BitBtn3);
  EXPECT_EQ(form->DBGrid1->CellText(1, 1), "Bergen");
  EXPECT_EQ(TownName(2), "Bergen");

  // "ApplyCache" writes it.
  EditName(2, "Basel");
  EXPECT_EQ(TownName(2), "Bergen");
  Click(form->BitBtn2);
  EXPECT_EQ(TownName(2), "Basel");
  EXPECT_EQ(form->DBGrid1->CellText(1, 1), "Basel");

  // Unchecking drops what is pending and disables both buttons.
  EditName(2, "Bonn");
  Click(form->CheckBox1);
  EXPECT_FALSE(form->QxDs2->Cached());
  EXPECT_FALSE(form->BitBtn2->Enabled());
  EXPECT_FALSE(form->BitBtn3->Enabled());
  EXPECT_EQ(TownName(2), "Basel");
  EXPECT_EQ(form->DBGrid1->CellText(1, 1), "Basel");
  EXPECT_TRUE(script.unexpected.isEmpty()) << script.unexpected.join("|").toStdString();
}

// The sample customers, read without keys as the window reads them: a new row, an edit of
// another row and a delete each reach the row the grid shows, and the long values stay.
TEST_F(TourMainTest, AnInsertAnEditAndADeleteReachTheRowsTheGridShows) {
  ModalScript script;
  ASSERT_NO_FATAL_FAILURE(OpenMain(script));
  SelectTable("customer");
  TQxDs* ds = form->QxDs2;
  const int notes = ds->FieldByName("notes")->Index();
  auto gridRow = [&] { return form->DBGrid1->DataLink().ActiveRecord(); };
  auto idAt = [&](int row) { return form->DBGrid1->CellText(row, 0); };
  auto moveTo = [&](int row) {
    form->DBGrid1->SetFocus();
    ds->First();
    for (int i = 1; i < row; ++i) RightKey(Qt::Key_Down);
  };
  const std::string firstNotes = form->DBGrid1->CellText(0, notes);

  // A new row, given only what it needs.
  moveTo(3);
  ds->Insert();
  ds->FieldByName("id")->SetAsInteger(9001);
  ds->FieldByName("name")->SetAsString("Newco");
  ds->FieldByName("country")->SetAsString("NO");
  ds->Post();
  EXPECT_EQ(ds->FieldByName("id")->AsInteger(), 9001);
  EXPECT_EQ(Query("SELECT name FROM customer WHERE id = 9001"), "Newco");
  ds->First();
  EXPECT_EQ(form->DBGrid1->CellText(0, notes), firstNotes);  // the long values still read

  // An edit of another row by keys.
  moveTo(5);
  const std::string edited = idAt(gridRow());
  form->DBGrid1->SetSelectedIndex(1);
  RightType("Edited Ltd");
  RightKey(Qt::Key_Down);
  EXPECT_EQ(Query("SELECT count(*) FROM customer WHERE name = 'Edited Ltd'"), "1");
  EXPECT_EQ(Query("SELECT id FROM customer WHERE name = 'Edited Ltd'"), edited);

  // A delete in the order lines: the row after it is current, and what is typed next reaches
  // that row.
  SelectTable("order_item");
  auto lineAt = [&](int row) { return idAt(row) + "|" + form->DBGrid1->CellText(row, 1); };
  const std::string lines = "SELECT count(*) FROM order_item";
  const std::string before = Query(lines);
  moveTo(10);
  const std::string deleted = lineAt(gridRow());
  const std::string next = lineAt(gridRow() + 1);
  ds->Delete();
  EXPECT_EQ(Query(lines), std::to_string(std::stoi(before) - 1));
  EXPECT_EQ(
      Query("SELECT count(*) FROM order_item WHERE order_id || '|' || line_no = '" + deleted + "'"),
      "0");
  EXPECT_EQ(lineAt(gridRow()), next);
  form->DBGrid1->SetSelectedIndex(3);
  RightType("4321");
  RightKey(Qt::Key_Down);
  EXPECT_EQ(Query("SELECT count(*) FROM order_item WHERE quantity = 4321"), "1");
  EXPECT_EQ(Query("SELECT order_id || '|' || line_no FROM order_item WHERE quantity = 4321"), next);
  EXPECT_TRUE(script.unexpected.isEmpty()) << script.unexpected.join("|").toStdString();
}

// The right grid takes only what a column holds: "GBR" typed into the two characters of a
// country is "GB" as typed and as stored, a longer text column takes its full length, Cyrillic
// letters (one byte each in the database) included, and no character the code page lacks.
TEST_F(TourMainTest, TextCellsTakeOnlyWhatTheirColumnsHold) {
  ModalScript script;
  ASSERT_NO_FATAL_FAILURE(OpenMain(script));
  SelectTable("customer");
  TQxDs* ds = form->QxDs2;
  form->DBGrid1->SetFocus();
  ds->First();
  const std::string id = ds->FieldByName("id")->AsString();
  auto stored = [&](const char* column) {
    return Query(std::string("SELECT ") + column + " FROM customer WHERE id = " + id);
  };

  form->DBGrid1->SetSelectedIndex(ds->FieldByName("country")->Index());
  RightType("GBR");
  ASSERT_TRUE(form->DBGrid1->EditorMode());
  EXPECT_EQ(form->DBGrid1->EditorText(), "GB");
  test::SavePicture(form, "Form1_editor");
  RightKey(Qt::Key_Return);
  ds->Post();
  EXPECT_EQ(stored("country"), "GB");

  // city is VARCHAR(40): forty letters "Я" and one more are forty.
  std::string letters;
  for (int i = 0; i < 40; ++i) letters += "\xD0\xAF";
  form->DBGrid1->SetSelectedIndex(ds->FieldByName("city")->Index());
  RightType(letters + "\xD0\xAF");
  EXPECT_EQ(form->DBGrid1->EditorText(), Utf8ToCp1251(letters));
  RightKey(Qt::Key_Return);
  ds->Post();
  EXPECT_EQ(stored("city"), Utf8ToCp1251(letters));

  // A character that Windows-1251 has no byte for stays out as it is typed, so the row stores
  // what the editor shows and never "?"; pasted, such text is refused naming the characters.
  RightType("T\u014Dky\u014D-\u6771\u4EAC \u0422\u043E\u043A\u0438\u043E");
  ASSERT_TRUE(form->DBGrid1->EditorMode());
  const std::string kept = Utf8ToCp1251("Tky- \u0422\u043E\u043A\u0438\u043E");
  EXPECT_EQ(form->DBGrid1->EditorText(), kept);
  test::SavePicture(form, "Form1_editor_codepage");
  {
    test::BoxAnswerer ok(QMessageBox::Ok);
    QGuiApplication::clipboard()->setText(QString::fromUtf8(" \u6771\u4EAC"));
    QTest::keyClick(form->DBGrid1->Widget()->findChild<QLineEdit*>(), Qt::Key_V,
                    Qt::ControlModifier);
    ASSERT_EQ(ok.texts.size(), 1);
    EXPECT_TRUE(ok.texts[0].contains("U+6771, U+4EAC")) << ok.texts[0].toStdString();
  }
  EXPECT_EQ(form->DBGrid1->EditorText(), kept);
  RightKey(Qt::Key_Return);
  ds->Post();
  EXPECT_EQ(stored("city"), kept);
  EXPECT_TRUE(script.unexpected.isEmpty()) << script.unexpected.join("|").toStdString();
}

// Cancelling cached changes shows the rows as they were at once: edits undone, a new row gone,
// a deleted row back.
TEST_F(TourMainTest, CancelCacheShowsTheRowsAsTheyWereAtOnce) {
  ModalScript script;
  ASSERT_NO_FATAL_FAILURE(OpenMain(script));
  SelectTable("customer");
  TQxDs* ds = form->QxDs2;
  std::vector<std::string> before;
  for (int row = 0; row < 8; ++row) before.push_back(form->DBGrid1->CellText(row, 1));
  Click(form->CheckBox1);
  form->DBGrid1->SetFocus();
  ds->First();
  RightKey(Qt::Key_Down);
  form->DBGrid1->SetSelectedIndex(1);
  RightType("Pending name");
  RightKey(Qt::Key_Down);
  ds->Insert();
  ds->FieldByName("id")->SetAsInteger(9002);
  ds->FieldByName("name")->SetAsString("Pending row");
  ds->FieldByName("country")->SetAsString("SE");
  ds->Post();
  RightKey(Qt::Key_Down);
  RightKey(Qt::Key_Down);
  ds->Delete();
  Click(form->BitBtn3);
  for (int row = 0; row < 8; ++row) EXPECT_EQ(form->DBGrid1->CellText(row, 1), before[row]) << row;
  EXPECT_EQ(Query("SELECT count(*) FROM customer WHERE id = 9002"), "0");
  EXPECT_TRUE(script.unexpected.isEmpty()) << script.unexpected.join("|").toStdString();
}

TEST_F(TourMainTest, AnApplyThatFailsOnARowChangedElsewhereRollsEverythingBack) {
  ModalScript script;
  ASSERT_NO_FATAL_FAILURE(OpenMain(script));
  SelectTable("town");
  Click(form->CheckBox1);
  EditName(1, "Aarhus");
  EditName(2, "Bari");
  // Another user changes the second row meanwhile.
  Exec("UPDATE town SET name = 'Brest' WHERE id = 2");
  script.Box();
  Click(form->BitBtn2);
  EXPECT_TRUE(script.Done());
  ASSERT_EQ(script.boxes.size(), 1);
  EXPECT_FALSE(script.boxes[0].isEmpty());
  // The first row's write went back with the transaction; the changes stay pending.
  EXPECT_EQ(TownName(1), "Aberdeen");
  EXPECT_EQ(TownName(2), "Brest");
  EXPECT_EQ(form->DBGrid1->CellText(0, 1), "Aarhus");
  EXPECT_EQ(form->DBGrid1->CellText(1, 1), "Bari");
  EXPECT_TRUE(script.unexpected.isEmpty()) << script.unexpected.join("|").toStdString();
}

TEST_F(TourMainTest, ACommitThatFailsAfterTheApplyShowsWhatTheDatabaseHolds) {
  // The reference is checked only at the commit.
  Exec(
      "CREATE TABLE stay (id INTEGER PRIMARY KEY, town_id INTEGER REFERENCES town(id) "
      "DEFERRABLE INITIALLY DEFERRED)");
  Exec("INSERT INTO stay VALUES (1, 1)");
  ModalScript script;
  ASSERT_NO_FATAL_FAILURE(OpenMain(script));
  SelectTable("stay");
  Click(form->CheckBox1);
  EditName(1, "99");
  EXPECT_EQ(form->DBGrid1->CellText(0, 1), "99");
  script.Box();
  Click(form->BitBtn2);
  EXPECT_TRUE(script.Done());
  ASSERT_EQ(script.boxes.size(), 1);
  EXPECT_EQ(Query("SELECT town_id FROM stay WHERE id = 1"), "1");
  // The grid was read again: it shows the value the database kept.
  EXPECT_EQ(form->DBGrid1->CellText(0, 1), "1");
  EXPECT_TRUE(form->QxDs2->Active());
  EXPECT_TRUE(script.unexpected.isEmpty()) << script.unexpected.join("|").toStdString();
}

TEST_F(TourMainTest, OneMoreConnectionIsAWindowOfItsOwnThatGoesWithItsOwner) {
  ModalScript script;
  ASSERT_NO_FATAL_FAILURE(OpenMain(script));
  auto newest = [this]() -> TForm1* {
    for (int i = form->ComponentCount() - 1; i >= 0; --i)
      if (auto* f = dynamic_cast<TForm1*>(form->Components(i))) return f;
    return nullptr;
  };
  auto newestDialog = [newest]() -> TForm* {
    TForm1* f = newest();
    return f != nullptr ? Dialog(f) : nullptr;
  };

  // Cancelled in its dialog: only the new window closes.
  script.OnForm(newestDialog,
                [newestDialog] { Click(static_cast<TForm2*>(newestDialog())->Button2); });
  Click(form->Button2);
  // The window that closed goes once the event that releases it is done.
  EXPECT_TRUE(QTest::qWaitFor([&] { return newest() == nullptr; }, 5000));
  EXPECT_TRUE(alive != nullptr && form->Widget()->isVisible());
  EXPECT_TRUE(form->QxDb1->Active());

  // Connected: a top-level window with a connection of its own, closed with its owner.
  script.OnForm(newestDialog,
                [newestDialog] { Click(static_cast<TForm2*>(newestDialog())->Button1); });
  Click(form->Button2);
  TForm1* second = newest();
  ASSERT_NE(second, nullptr);
  QPointer<QWidget> secondAlive = second->Widget();
  EXPECT_TRUE(second->Widget()->isWindow());
  EXPECT_TRUE(second->Widget()->isVisible());
  EXPECT_TRUE(second->QxDb1->Active());
  EXPECT_TRUE(second->QxDs1->Active());
  EXPECT_NE(Query("SELECT CAST(connection_property('Name') AS VARCHAR(80))", second->QxDb1),
            Query("SELECT CAST(connection_property('Name') AS VARCHAR(80))", form->QxDb1));
  Click(form->BitBtn1);
  EXPECT_TRUE(QTest::qWaitFor([&] { return alive == nullptr; }, 5000));
  EXPECT_EQ(alive, nullptr);
  EXPECT_EQ(secondAlive, nullptr);
  EXPECT_TRUE(script.unexpected.isEmpty()) << script.unexpected.join("|").toStdString();
}

TEST_F(TourMainTest, ADroppedConnectionShowsItsBoxAndNothingElseRunsMeanwhile) {
  ModalScript script;
  ASSERT_NO_FATAL_FAILURE(OpenMain(script));
  const std::string name =
      Query("SELECT CAST(connection_property('Name') AS VARCHAR(80))", form->QxDb1);
  Exec("DROP CONNECTION " + name);
  int droppedEvents = 0;
  auto shown = form->QxDb1->OnConnDropped;
  form->QxDb1->OnConnDropped = [&, shown](TObject* s) {
    ++droppedEvents;
    shown(s);
  };
  form->DBGrid2->SetFocus();
  const int recNo = form->QxDs1->RecNo();
  bool busyWhileShown = false;
  bool timerCame = false;
  bool timerKept = false;
  int ticks = 0;
  const auto tick = form->Timer1->OnTimer;
  form->Timer1->OnTimer = [&, tick](TObject* s) {
    ++ticks;
    tick(s);
  };
  script
      .Box([&] {
        busyWhileShown = form->RequestRunning();
        // A key to the left grid, a click on "Cached" and the timer, all while the request runs.
        LeftKey(Qt::Key_Down);
        static_cast<QAbstractButton*>(form->CheckBox1->Widget())->click();
        ticks = 0;
        form->Timer1->SetEnabled(true);
        timerCame = QTest::qWaitFor([&] { return ticks > 0; }, 5000);
        timerKept = form->Timer1->Enabled();
        form->Timer1->SetEnabled(false);
      })
      .Box()
      .Box()
      .Box();
  LeftKey(Qt::Key_Down);
  ASSERT_TRUE(QTest::qWaitFor([&] { return script.Done(); }, 5000));
  ASSERT_EQ(script.boxes.size(), 4);
  EXPECT_EQ(droppedEvents, 1);
  EXPECT_EQ(script.boxes[0].toStdString(), "Connection was dropped");
  EXPECT_EQ(script.captions[0].toStdString(), "Information!");
  EXPECT_EQ(script.boxes[1].toStdString(), ConnectionBusyText);
  EXPECT_EQ(script.boxes[2].toStdString(), ConnectionBusyText);
  // The failed open of the right-hand table shows the engine's message.
  EXPECT_NE(script.boxes[3].toStdString(), ConnectionBusyText);
  EXPECT_TRUE(busyWhileShown);
  EXPECT_TRUE(timerCame);
  EXPECT_TRUE(timerKept);
  EXPECT_FALSE(form->RequestRunning());
  EXPECT_EQ(form->QxDs1->RecNo(), recNo + 1);
  EXPECT_FALSE(form->CheckBox1->Checked());
  EXPECT_FALSE(form->QxDs2->Cached());
  EXPECT_FALSE(form->QxDs2->Active());
  form->Timer1->OnTimer = tick;
  QTest::qWait(100);
  EXPECT_TRUE(script.unexpected.isEmpty()) << script.unexpected.join("|").toStdString();
}

TEST_F(TourMainTest, AWaitHandlerThatRunsTheEventLoopLetsNoSecondRequestIn) {
  // A view whose first row takes forever.
  Exec(
      "CREATE VIEW slow AS WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n) "
      "SELECT count(*) AS c FROM n");
  ModalScript script;
  ASSERT_NO_FATAL_FAILURE(OpenMain(script));
  int waits = 0;
  bool busyInWait = false;
  form->QxDb1->OnWait = [&](TQxDb*, TQxOnWaitAction& action) {
    if (++waits == 1) {
      busyInWait = form->RequestRunning();
      QCoreApplication::processEvents();
      // "Interactive SQL" and "Cached" while the request runs: each one tells the user.
      Click(form->Button1);
      static_cast<QAbstractButton*>(form->CheckBox1->Widget())->click();
    } else {
      action = waCancel;
    }
  };
  script.Box().Box().Box();
  SelectTable("slow", false);
  ASSERT_TRUE(QTest::qWaitFor([&] { return script.Done(); }, 5000));
  EXPECT_TRUE(busyInWait);
  EXPECT_EQ(waits, 2);
  ASSERT_EQ(script.boxes.size(), 3);
  EXPECT_EQ(script.boxes[0].toStdString(), ConnectionBusyText);
  EXPECT_EQ(script.boxes[1].toStdString(), ConnectionBusyText);
  // The cancelled request's error.
  EXPECT_NE(script.boxes[2].toStdString(), ConnectionBusyText);
  EXPECT_FALSE(form->QxDs2->Active());
  EXPECT_FALSE(form->CheckBox1->Checked());
  EXPECT_FALSE(form->RequestRunning());
  // The connection goes on.
  form->QxDb1->OnWait = nullptr;
  EXPECT_EQ(Query("SELECT count(*) FROM town", form->QxDb1), "3");
  EXPECT_TRUE(script.unexpected.isEmpty()) << script.unexpected.join("|").toStdString();
}

}  // namespace
}  // namespace qx
