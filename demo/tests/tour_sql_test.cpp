// The interactive SQL window, shown modally as the main window shows it, on the sample database of
// generation 7: "Open" filling the grid (expressions with their values, Cyrillic text counted,
// cut and upper-cased by character), "Execute" leaving it empty with the memo focused and all
// selected, "Resume" stepping through two result sets, an engine error shown while the window
// stays open, and text the code page cannot hold refused before it runs.
#include <QPlainTextEdit>

#include "demo/Unit3.h"
#include "demo/tests/TourTestSupport.h"
#include "platform/qt/tests/qt_test_util.h"

namespace qx {
namespace {

using test::Click;
using test::ModalScript;

class TourSqlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    install = std::make_unique<test::TourInstallation>();
    db = std::make_unique<TQxDb>(nullptr);
    install->Configure(*db, qx70, install->gen7Db);
    db->SetActive(true);
    form = std::make_unique<TForm3>(nullptr);
    form->QxDs1->SetQxDb(db.get());
  }
  void TearDown() override {
    form.reset();
    db.reset();
    install.reset();
  }

  // Replaces the memo's text by keys; `sql` is UTF-8, of any script, in lines.
  void TypeSql(const char* sql) {
    auto* memo = static_cast<QPlainTextEdit*>(form->Memo1->Widget());
    memo->setFocus();
    QTest::keyClick(memo, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(memo, Qt::Key_Delete);
    for (QChar c : QString::fromUtf8(sql)) {
      if (c == '\n')
        QTest::keyClick(memo, Qt::Key_Return);
      else
        test::TypeChar(memo, c);
    }
  }
  // Shows the window modally, runs `steps` in it, then leaves by "Exit".
  void RunModal(ModalScript& script, std::function<void()> steps) {
    TForm3* f = form.get();
    script.OnForm([f] { return f; },
                  [f, steps] {
                    steps();
                    Click(f->Button3);
                  });
    EXPECT_EQ(form->ShowModal(), mrCancel);
    EXPECT_TRUE(script.Done());
    EXPECT_TRUE(script.unexpected.isEmpty()) << script.unexpected.join("|").toStdString();
  }

  std::unique_ptr<test::TourInstallation> install;
  std::unique_ptr<TQxDb> db;
  std::unique_ptr<TForm3> form;
};

TEST_F(TourSqlTest, OpenFillsTheGridAndExecuteLeavesItEmptyWithTheMemoSelected) {
  ModalScript script;
  RunModal(script, [&] {
    TypeSql("SELECT id, name, city FROM customer ORDER BY id");
    Click(form->Button1);
    ASSERT_TRUE(form->QxDs1->Active());
    EXPECT_EQ(form->DBGrid1->ColumnCount(), 3);
    EXPECT_EQ(form->DBGrid1->CellText(0, 0), "1");
    EXPECT_FALSE(form->DBGrid1->CellText(1, 1).empty());
    EXPECT_EQ(form->Caption(), "Interactive SQL");
    test::SavePicture(form.get(), "Form3");

    TypeSql("UPDATE customer SET city = 'Oslo' WHERE id = 1");
    Click(form->Button2);
    EXPECT_FALSE(form->QxDs1->Active());
    EXPECT_EQ(form->DBGrid1->ColumnCount(), 0);
    EXPECT_TRUE(form->Memo1->Focused());
    EXPECT_EQ(form->Memo1->SelText(), form->Memo1->Text());
    TypeSql("SELECT city FROM customer WHERE id = 1");
    Click(form->Button1);
    EXPECT_EQ(form->DBGrid1->CellText(0, 0), "Oslo");
  });
}

TEST_F(TourSqlTest, ExpressionsShowTheirValues) {
  ModalScript script;
  RunModal(script, [&] {
    TypeSql("SELECT name FROM customer ORDER BY id");
    Click(form->Button1);
    ASSERT_TRUE(form->QxDs1->Active());
    const std::string name = form->DBGrid1->CellText(0, 0);
    ASSERT_FALSE(name.empty());
    TypeSql(
        "SELECT upper(name), name || ' / ' || coalesce(city, '-'), substr(name, 1, 5), 'abc' "
        "FROM customer ORDER BY id");
    Click(form->Button1);
    ASSERT_EQ(form->DBGrid1->ColumnCount(), 4);
    std::string upper = name;
    for (char& ch : upper)
      if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    EXPECT_EQ(form->DBGrid1->CellText(0, 0), upper);
    EXPECT_EQ(form->DBGrid1->CellText(0, 1).rfind(name + " / ", 0), 0u)
        << form->DBGrid1->CellText(0, 1);
    EXPECT_EQ(form->DBGrid1->CellText(0, 2), name.substr(0, 5));
    EXPECT_EQ(form->DBGrid1->CellText(0, 3), "abc");
  });
}

TEST_F(TourSqlTest, CyrillicTextIsCountedCutAndUpperCasedByCharacter) {
  ModalScript script;
  RunModal(script, [&] {
    TypeSql(
        "SELECT upper(name), length(name), instr(name, '»'), count(ALL id), substr(name, 5), "
        "name FROM customer WHERE id = 5 GROUP BY name");
    Click(form->Button1);
    ASSERT_TRUE(form->QxDs1->Active());
    ASSERT_EQ(form->DBGrid1->ColumnCount(), 6);
    const char* shown[] = {"ООО «РОМАШКА»", "13", "13", "1", "«Ромашка»", "ООО «Ромашка»"};
    for (int i = 0; i < 6; ++i)
      EXPECT_EQ(Cp1251ToUtf8(form->DBGrid1->CellText(0, i)), shown[i]) << "column " << i;
    // upper(name) is text as long as the name's column, shown as such beside the aggregate.
    EXPECT_EQ(form->DBGrid1->ColumnField(0)->DataType(), ftString);
    EXPECT_EQ(form->DBGrid1->ColumnField(0)->Size(), 60);
    test::SavePicture(form.get(), "Form3Cyrillic");
  });
}

TEST_F(TourSqlTest, ResumeStepsThroughTheResultSetsAndThenDoesNothing) {
  ModalScript script;
  RunModal(script, [&] {
    // Without an open query nothing happens.
    Click(form->Button4);
    EXPECT_FALSE(form->QxDs1->Active());
    TypeSql("SELECT id, name FROM customer ORDER BY id; SELECT code FROM product ORDER BY id");
    Click(form->Button1);
    ASSERT_EQ(form->DBGrid1->ColumnCount(), 2);
    EXPECT_EQ(form->DBGrid1->ColumnField(1)->FieldName(), "name");
    Click(form->Button4);
    ASSERT_TRUE(form->QxDs1->Active());
    ASSERT_EQ(form->DBGrid1->ColumnCount(), 1);
    EXPECT_EQ(form->DBGrid1->ColumnField(0)->FieldName(), "code");
    const std::string first = form->DBGrid1->CellText(0, 0);
    EXPECT_FALSE(first.empty());
    Click(form->Button4);
    EXPECT_TRUE(form->QxDs1->Active());
    EXPECT_EQ(form->DBGrid1->ColumnCount(), 1);
    EXPECT_EQ(form->DBGrid1->CellText(0, 0), first);
  });
}

TEST_F(TourSqlTest, AnEngineErrorIsShownAndTheWindowStaysOpen) {
  ModalScript script;
  TForm3* f = form.get();
  script
      .OnForm([f] { return f; },
              [&] {
                TypeSql("SELECT * FROM no_such_table");
                Click(form->Button1);
              })
      .Box()
      .OnForm([f] { return f; },
              [&] {
                EXPECT_TRUE(form->Modal());
                EXPECT_FALSE(form->QxDs1->Active());
                TypeSql("DELETE FROM no_such_table");
                Click(form->Button2);
              })
      .Box()
      .OnForm([f] { return f; }, [&] { Click(form->Button3); });
  EXPECT_EQ(form->ShowModal(), mrCancel);
  EXPECT_TRUE(script.Done());
  ASSERT_EQ(script.boxes.size(), 2);
  EXPECT_TRUE(script.boxes[0].contains("no_such_table")) << script.boxes[0].toStdString();
  EXPECT_TRUE(script.boxes[1].contains("no_such_table")) << script.boxes[1].toStdString();
  EXPECT_TRUE(script.unexpected.isEmpty()) << script.unexpected.join("|").toStdString();
}

// An empty statement, opened or executed, gets a message that says it is empty.
TEST_F(TourSqlTest, AnEmptyStatementIsToldAsEmpty) {
  ModalScript script;
  TForm3* f = form.get();
  for (const char* sql : {"", "  "}) {
    for (bool open : {true, false}) {
      script
          .OnForm([f] { return f; },
                  [&, sql, open] {
                    TypeSql(sql);
                    Click(open ? form->Button1 : form->Button2);
                  })
          .Box();
    }
  }
  script.OnForm([f] { return f; }, [&] { Click(form->Button3); });
  EXPECT_EQ(form->ShowModal(), mrCancel);
  EXPECT_TRUE(script.Done());
  ASSERT_EQ(script.boxes.size(), 4);
  for (const QString& box : script.boxes)
    EXPECT_TRUE(box.contains("empty", Qt::CaseInsensitive)) << box.toStdString();
  EXPECT_TRUE(script.unexpected.isEmpty()) << script.unexpected.join("|").toStdString();
}

// SQL text with a character that Windows-1251 has no byte for is neither executed nor opened
// with "?" in its place: a message names each such character and where it first stands, and
// nothing runs; the open query, the table and the memo's text stay as they were. Text of the
// code page's own letters runs as before.
TEST_F(TourSqlTest, TextTheCodePageCannotHoldIsRefusedNamingItsCharacters) {
  const char* update = "UPDATE customer SET city = 'T\u014Dky\u014D \u6771\u4EAC' WHERE id = 1";
  auto showCity = [this] {
    TypeSql("SELECT city FROM customer WHERE id = 1");
    Click(form->Button1);
    EXPECT_TRUE(form->QxDs1->Active());
    return form->QxDs1->Active() ? form->DBGrid1->CellText(0, 0) : std::string();
  };
  auto* memo = static_cast<QPlainTextEdit*>(form->Memo1->Widget());
  std::string city;
  ModalScript script;
  TForm3* f = form.get();
  script
      .OnForm([f] { return f; },
              [&] {
                city = showCity();
                TypeSql(update);
                Click(form->Button2);
              })
      .Box()
      .OnForm([f] { return f; },
              [&] {
                EXPECT_TRUE(form->QxDs1->Active());
                EXPECT_EQ(form->DBGrid1->CellText(0, 0), city);
                EXPECT_EQ(memo->toPlainText(), QString::fromUtf8(update));
                test::SavePicture(form.get(), "Form3CodePage");
                TypeSql("SELECT 'Tokyo',\n'T\u014Dky\u014D'");
                Click(form->Button1);
              })
      .Box()
      .OnForm([f] { return f; },
              [&] {
                EXPECT_EQ(showCity(), city);
                TypeSql(
                    "UPDATE customer SET city = '\u0422\u043E\u043A\u0438\u043E' "
                    "WHERE id = 1");
                Click(form->Button2);
                EXPECT_EQ(Cp1251ToUtf8(showCity()), "\u0422\u043E\u043A\u0438\u043E");
                Click(form->Button3);
              });
  EXPECT_EQ(form->ShowModal(), mrCancel);
  EXPECT_TRUE(script.Done());
  ASSERT_EQ(script.boxes.size(), 2);
  EXPECT_TRUE(
      script.boxes[0].endsWith(": U+014D at line 1, column 30; U+6771 at line 1, column 35; "
                               "U+4EAC at line 1, column 36."))
      << script.boxes[0].toStdString();
  EXPECT_TRUE(script.boxes[1].endsWith(": U+014D at line 2, column 3."))
      << script.boxes[1].toStdString();
  EXPECT_TRUE(script.unexpected.isEmpty()) << script.unexpected.join("|").toStdString();
}

}  // namespace
}  // namespace qx
