// The data-aware grid over the in-memory dataset: a large table read only as far as shown, the
// scroll bar following the position, editing through the fields with Esc, Insert and Delete,
// read-only grids, and a picture of a small form for the eye.
#include "platform/qt/DBGrids.h"

#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QClipboard>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPixmap>
#include <QScrollBar>
#include <QTest>
#include <cstdint>
#include <cstdlib>

#include "platform/DateTime.h"
#include "platform/qt/StdCtrls.h"
#include "platform/qt/tests/qt_test_util.h"
#include "platform/tests/db_memdataset.h"

namespace qx {
namespace {

using test::BoxAnswerer;
using test::MemColumn;
using test::TMemDataSet;

// Counts the records the grid makes the dataset read.
class TCountingDataSet : public TMemDataSet {
 public:
  using TMemDataSet::TMemDataSet;
  int reads = 0;
  bool sequenced = true;
  bool IsSequenced() override { return sequenced; }

 protected:
  TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) override {
    ++reads;
    return TMemDataSet::GetRecord(buffer, mode, doCheck);
  }
};

class DBGridTest : public ::testing::Test {
 protected:
  void Open(int rows) {
    MakeForm({{"ID", ftInteger}, {"NAME", ftString, 20}, {"CITY", ftString, 12}});
    for (int i = 1; i <= rows; ++i)
      ds_->AddRow({Variant(i), Variant("name " + IntToStr(i)), Variant("city")});
    Show();
  }
  // A form whose grid shows a dataset of these columns, holding one row of values.
  void Open(std::vector<MemColumn> columns, const std::vector<Variant>& row) {
    MakeForm(std::move(columns));
    ds_->AddRow(row);
    Show();
  }
  void MakeForm(std::vector<MemColumn> columns) {
    form_ = std::make_unique<TForm>(nullptr);
    form_->SetClientWidth(420);
    form_->SetClientHeight(260);
    ds_ = new TCountingDataSet(std::move(columns), form_.get());
  }
  void Show() {
    source_ = new TDataSource(form_.get());
    source_->SetDataSet(ds_);
    grid_ = new TDBGrid(form_.get());
    grid_->SetParent(form_.get());
    grid_->SetAlign(alClient);
    grid_->SetDataSource(source_);
    ds_->Open();
    form_->Show();
    grid_->SetFocus();
    QCoreApplication::processEvents();
  }
  // The widget that takes keys: the cell editor while it is shown.
  QWidget* KeyTarget() const {
    return grid_->EditorMode() ? grid_->Widget()->findChild<QLineEdit*>() : grid_->Widget();
  }
  void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(KeyTarget(), key, modifiers);
  }
  // Types text given in UTF-8, one character after another.
  void Type(const char* utf8) {
    for (QChar c : QString::fromUtf8(utf8)) test::TypeChar(KeyTarget(), c);
  }
  std::string Stored(int row, int column) {
    const std::byte* v = ds_->StoredValue(row, column);
    return reinterpret_cast<const char*>(v);
  }

  std::unique_ptr<TForm> form_;
  TCountingDataSet* ds_ = nullptr;
  TDataSource* source_ = nullptr;
  TDBGrid* grid_ = nullptr;
};

TEST_F(DBGridTest, LargeTableHoldsOnlyTheShownRows) {
  Open(100000);
  int shown = grid_->VisibleRowCount();
  ASSERT_GT(shown, 3);
  EXPECT_EQ(grid_->DataLink().BufferCount(), shown);
  EXPECT_EQ(grid_->DataLink().RecordCount(), shown);
  EXPECT_LE(ds_->allocatedBuffers, shown + 2);
  EXPECT_LT(ds_->reads, 3 * shown);
  ASSERT_EQ(grid_->ColumnCount(), 3);
  EXPECT_EQ(grid_->ColumnField(1)->DisplayName(), "NAME");
  EXPECT_EQ(grid_->CellText(0, 1), "name 1");
  EXPECT_EQ(grid_->CellText(shown - 1, 0), IntToStr(shown));

  QScrollBar* bar = grid_->VerticalScrollBar();
  EXPECT_EQ(bar->maximum(), 99999);
  EXPECT_EQ(bar->value(), 0);

  // Paging down and jumping to the end read about a page each.
  ds_->reads = 0;
  Key(Qt::Key_PageDown);
  EXPECT_EQ(ds_->RecNo(), 1 + shown);
  EXPECT_EQ(bar->value(), shown);
  Key(Qt::Key_End, Qt::ControlModifier);
  EXPECT_EQ(ds_->RecNo(), 100000);
  EXPECT_EQ(bar->value(), 99999);
  EXPECT_EQ(grid_->CellText(grid_->DataLink().ActiveRecord(), 1), "name 100000");
  EXPECT_LT(ds_->reads, 4 * shown);
  EXPECT_LE(ds_->allocatedBuffers, shown + 2);

  // The bar's own buttons move the dataset, and the thumb let go in the middle puts it there.
  bar->triggerAction(QAbstractSlider::SliderToMinimum);
  EXPECT_EQ(ds_->RecNo(), 1);
  bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  EXPECT_EQ(ds_->RecNo(), 2);
  EXPECT_EQ(bar->value(), 1);
  bar->setSliderPosition(499);
  emit bar->sliderReleased();
  EXPECT_EQ(ds_->RecNo(), 500);
  EXPECT_EQ(bar->value(), 499);
}

TEST_F(DBGridTest, ScrollBarOfAnUnsequencedDatasetShowsEndsAndMiddle) {
  Open(50);
  ds_->sequenced = false;
  QScrollBar* bar = grid_->VerticalScrollBar();
  ds_->MoveBy(2);
  EXPECT_EQ(bar->maximum(), 4);
  EXPECT_EQ(bar->value(), 2);
  bar->triggerAction(QAbstractSlider::SliderToMaximum);
  EXPECT_TRUE(ds_->Eof());
  EXPECT_EQ(bar->value(), 4);
  bar->triggerAction(QAbstractSlider::SliderPageStepSub);
  EXPECT_EQ(bar->value(), 2);
  ds_->First();
  EXPECT_EQ(bar->value(), 0);

  // Without a source the grid is empty.
  grid_->SetDataSource(nullptr);
  EXPECT_EQ(grid_->VerticalScrollBar()->maximum(), 0);
  EXPECT_EQ(grid_->ColumnCount(), 0);
  grid_->SetDataSource(source_);
  EXPECT_EQ(grid_->ColumnCount(), 3);
}

TEST_F(DBGridTest, TypedTextGoesThroughTheFieldAndLeavingTheRowPosts) {
  Open(20);
  Key(Qt::Key_Right);
  EXPECT_EQ(grid_->SelectedField()->FieldName(), "NAME");
  Type("Zed");
  EXPECT_TRUE(grid_->EditorMode());
  EXPECT_EQ(grid_->EditorText(), "Zed");
  EXPECT_EQ(ds_->State(), dsEdit);
  Key(Qt::Key_Down);
  EXPECT_EQ(ds_->State(), dsBrowse);
  EXPECT_EQ(ds_->internalPosts, 1);
  EXPECT_EQ(Stored(0, 1), "Zed");
  EXPECT_EQ(ds_->RecNo(), 2);
  EXPECT_FALSE(grid_->EditorMode());
}

// The editor takes no more characters than a string field holds, counted as the program side
// stores them (one Windows-1251 byte per character, where UTF-8 takes two for a Cyrillic
// letter): what the editor shows is what the row keeps.
TEST_F(DBGridTest, TheEditorTakesNoMoreCharactersThanAStringFieldHolds) {
  Open({{"ID", ftInteger}, {"CODE", ftString, 2}, {"TOWN", ftString, 40}},
       {Variant(1), Variant("NO"), Variant("Oslo")});
  const std::string forty(40, 'x');
  std::string fortyCyrillic;
  for (int i = 0; i < 20; ++i) fortyCyrillic += "\xD0\x96\xD0\x97";  // "ЖЗ" in UTF-8
  struct Case {
    int column;
    std::string typed;  // UTF-8, as typed
    std::string kept;   // UTF-8, as shown and stored
  };
  const Case cases[] = {
      {1, "GBR", "GB"},
      {1, "\xD0\x96\xD0\x97\xD0\x98", "\xD0\x96\xD0\x97"},  // "ЖЗИ" keeps "ЖЗ"
      {1, "S", "S"},
      {2, forty + "yz", forty},
      {2, fortyCyrillic + "\xD0\x98", fortyCyrillic},
      {2, "Bergen", "Bergen"},
      // A number field takes what its characters allow, with no length of its own.
      {0, "123456789", "123456789"},
  };
  for (const Case& c : cases) {
    grid_->SetSelectedIndex(c.column);
    Type(c.typed.c_str());
    ASSERT_TRUE(grid_->EditorMode()) << c.typed;
    const std::string kept = Utf8ToCp1251(c.kept);
    EXPECT_EQ(grid_->EditorText(), kept) << c.typed;
    Key(Qt::Key_Return);
    ds_->Post();
    EXPECT_EQ(ds_->Fields()[c.column]->AsString(), kept) << c.typed;
  }
  EXPECT_EQ(Stored(0, 1), "S");
  EXPECT_EQ(Stored(0, 2), "Bergen");

  // Pasted text is cut to the field's size as well.
  grid_->SetSelectedIndex(1);
  QGuiApplication::clipboard()->setText("GBR");
  Key(Qt::Key_F2);
  Key(Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(grid_->EditorText(), "GB");
}

// A character that Windows-1251 has no byte for never reaches the cell as "?": typed, it is kept
// out as a character past the length is; pasted or from an input method, the whole text is
// refused with a message naming each such character, and the cell keeps what it had. The code
// page's own characters beyond ASCII are taken as they are.
TEST_F(DBGridTest, TheEditorKeepsOutCharactersTheCodePageHasNoByteFor) {
  Open({{"ID", ftInteger}, {"NAME", ftString, 20}, {"CODE", ftString, 5}},
       {Variant(1), Variant("Osaka"), Variant("OS")});
  struct Typed {
    std::string typed;  // UTF-8, as typed
    std::string kept;   // UTF-8, as shown and stored
  };
  const Typed typed[] = {
      {"T\u014Dky\u014D \u6771\u4EAC", "Tky "},
      // Latin letters of other code pages are no exception.
      {"K\u00F6ln", "Kln"},
      // Letters, signs and the euro of the code page's upper half are its own.
      {"\u0401\u0436 \u2116\u00AB\u20AC\u00BB", "\u0401\u0436 \u2116\u00AB\u20AC\u00BB"},
  };
  for (const Typed& t : typed) {
    grid_->SetSelectedIndex(1);
    Type(t.typed.c_str());
    ASSERT_TRUE(grid_->EditorMode()) << t.typed;
    EXPECT_EQ(grid_->EditorText(), Utf8ToCp1251(t.kept)) << t.typed;
    Key(Qt::Key_Return);
    ds_->Post();
    EXPECT_EQ(Stored(0, 1), Utf8ToCp1251(t.kept)) << t.typed;
  }
  // Typed alone, such characters leave the cell's text as it was.
  grid_->SetSelectedIndex(2);
  Type("\u6771\u4EAC");
  ASSERT_TRUE(grid_->EditorMode());
  EXPECT_EQ(grid_->EditorText(), "OS");

  struct Pasted {
    QString text;
    std::string named;  // the characters the message names, or empty when the text is taken
    std::string kept;   // UTF-8, as shown
  };
  const Pasted pasted[] = {
      // Cut to the field's five characters first: what lies past them refuses nothing.
      {QString::fromUtf8("T\u014Dky\u014D \u6771\u4EAC"), "U+014D", "OS"},
      {QString::fromUtf8("\u6771\u4EAC T\u014D"), "U+6771, U+4EAC, U+014D", "OS"},
      // A character beyond the basic plane, and a lone half of one.
      {QString::fromUtf8("a\U0001F600b"), "U+1F600", "OS"},
      {QString(QChar(0xD83D)) + "ab", "U+FFFD", "OS"},
      {QString::fromUtf8("Tokyo \u6771\u4EAC"), "", "Tokyo"},
      {QString::fromUtf8("\u6771\u4EAC Tokyo"), "U+6771, U+4EAC", "Tokyo"},
  };
  for (const Pasted& p : pasted) {
    QGuiApplication::clipboard()->setText(p.text);
    BoxAnswerer ok(QMessageBox::Ok);
    Key(Qt::Key_A, Qt::ControlModifier);
    Key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(grid_->EditorText(), Utf8ToCp1251(p.kept)) << p.named;
    if (p.named.empty()) {
      EXPECT_TRUE(ok.texts.isEmpty()) << p.kept;
    } else {
      ASSERT_TRUE(QTest::qWaitFor([&] { return !ok.texts.isEmpty(); }, 2000)) << p.named;
      EXPECT_EQ(ok.texts.size(), 1);
      EXPECT_TRUE(ok.texts[0].contains(QString::fromStdString(": " + p.named + ". ")))
          << ok.texts[0].toStdString();
    }
    EXPECT_TRUE(grid_->EditorMode()) << p.named;
  }

  // An input method's text is refused in the same way.
  {
    BoxAnswerer ok(QMessageBox::Ok);
    QInputMethodEvent commit;
    commit.setCommitString(QString::fromUtf8("\u6771\u4EAC"));
    QApplication::sendEvent(KeyTarget(), &commit);
    EXPECT_EQ(grid_->EditorText(), "Tokyo");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ok.texts.isEmpty(); }, 2000));
    EXPECT_TRUE(ok.texts[0].contains("U+6771, U+4EAC")) << ok.texts[0].toStdString();
  }
  Key(Qt::Key_Return);
  ds_->Post();
  EXPECT_EQ(Stored(0, 2), "Tokyo");
}

TEST_F(DBGridTest, EscUndoesTheCellThenTheRecord) {
  Open(20);
  Key(Qt::Key_Right);
  // Esc while the typed text is still in the editor takes back only that.
  Type("Abc");
  Key(Qt::Key_Escape);
  EXPECT_FALSE(grid_->EditorMode());
  EXPECT_EQ(ds_->State(), dsEdit);
  EXPECT_EQ(grid_->CellText(0, 1), "name 1");
  Key(Qt::Key_Escape);
  EXPECT_EQ(ds_->State(), dsBrowse);

  // Text moved into the field by Tab stays until Esc cancels the record.
  Type("Xyz");
  Key(Qt::Key_Tab);
  EXPECT_EQ(grid_->SelectedIndex(), 2);
  EXPECT_EQ(ds_->FieldByName("NAME")->AsString(), "Xyz");
  Key(Qt::Key_Escape);
  EXPECT_EQ(ds_->State(), dsBrowse);
  EXPECT_EQ(ds_->FieldByName("NAME")->AsString(), "name 1");
  EXPECT_EQ(ds_->internalPosts, 0);
  EXPECT_EQ(Stored(0, 1), "name 1");
}

TEST_F(DBGridTest, InsertKeyAddsARecordThatLeavingPosts) {
  Open(5);
  Key(Qt::Key_Down);
  Key(Qt::Key_Insert);
  EXPECT_EQ(ds_->State(), dsInsert);
  Type("77");
  Key(Qt::Key_Up);
  EXPECT_EQ(ds_->State(), dsBrowse);
  ASSERT_EQ(ds_->RowCount(), 6);
  int32_t id = 0;
  std::memcpy(&id, ds_->StoredValue(1, 0), sizeof id);
  EXPECT_EQ(id, 77);

  // An inserted record left untouched goes when the grid loses the focus.
  Key(Qt::Key_Insert);
  EXPECT_EQ(ds_->State(), dsInsert);
  TEdit other(form_.get());
  other.SetParent(form_.get());
  other.SetFocus();
  QCoreApplication::processEvents();
  EXPECT_EQ(ds_->State(), dsBrowse);
  EXPECT_EQ(ds_->RowCount(), 6);
}

TEST_F(DBGridTest, DeleteKeyAsksFirst) {
  Open(5);
  {
    BoxAnswerer cancel(QMessageBox::Cancel);
    Key(Qt::Key_Delete);
    ASSERT_EQ(cancel.texts.size(), 1);
    EXPECT_EQ(cancel.texts[0], DeleteRecordQuestion);
  }
  EXPECT_EQ(ds_->RowCount(), 5);
  {
    BoxAnswerer ok(QMessageBox::Ok);
    Key(Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(ok.texts.size(), 1);
  }
  EXPECT_EQ(ds_->RowCount(), 4);
  EXPECT_EQ(grid_->CellText(0, 1), "name 2");

  TDBGridOptions options = grid_->Options();
  grid_->SetOptions({dgEditing, dgTitles, dgIndicator});
  BoxAnswerer none(QMessageBox::Cancel);
  Key(Qt::Key_Delete);
  EXPECT_TRUE(none.texts.isEmpty());
  EXPECT_EQ(ds_->RowCount(), 3);
  grid_->SetOptions(options);
}

TEST_F(DBGridTest, ReadOnlyGridAndReadOnlyDatasetRefuseChanges) {
  Open(5);
  grid_->SetReadOnly(true);
  Type("q");
  Key(Qt::Key_Insert);
  Key(Qt::Key_Delete);
  EXPECT_FALSE(grid_->EditorMode());
  EXPECT_EQ(ds_->State(), dsBrowse);
  EXPECT_EQ(ds_->RowCount(), 5);

  grid_->SetReadOnly(false);
  grid_->SetOptions({dgTitles, dgIndicator, dgColLines, dgRowLines, dgTabs});
  Type("q");
  Key(Qt::Key_Insert);
  EXPECT_EQ(ds_->State(), dsBrowse);
  grid_->SetOptions(DefaultDBGridOptions);

  ds_->SetReadOnlyData(true);
  Type("q");
  Key(Qt::Key_Insert);
  EXPECT_EQ(ds_->State(), dsBrowse);
  EXPECT_EQ(ds_->RowCount(), 5);
}

TEST_F(DBGridTest, AFieldThatRefusesTheTextShowsTheErrorAndKeepsTheRecord) {
  Open(5);
  Key(Qt::Key_Right);
  Key(Qt::Key_Left);
  // The integer field's editor takes only what an integer can hold.
  Type("1x2");
  EXPECT_EQ(grid_->EditorText(), "12");
  BoxAnswerer ok(QMessageBox::Ok);
  ds_->BeforePost = [](TDataSet*) { throw EDatabaseError("refused"); };
  Key(Qt::Key_Down);
  ASSERT_EQ(ok.texts.size(), 1) << ok.texts.join("|").toStdString();
  EXPECT_EQ(ok.texts[0], "refused");
  EXPECT_EQ(ds_->State(), dsEdit);
  EXPECT_EQ(ds_->RecNo(), 1);
  ds_->BeforePost = nullptr;
  Key(Qt::Key_Down);
  EXPECT_EQ(ds_->State(), dsBrowse);
  int32_t id = 0;
  std::memcpy(&id, ds_->StoredValue(0, 0), sizeof id);
  EXPECT_EQ(id, 12);
}

TEST_F(DBGridTest, TextTheFieldRefusesKeepsTheEditorOpen) {
  Open(5);
  Type("99999999999");
  BoxAnswerer ok(QMessageBox::Ok);
  Key(Qt::Key_Down);
  // One message, however the focus moves while it shows.
  EXPECT_EQ(ok.texts.size(), 1);
  EXPECT_TRUE(grid_->EditorMode());
  EXPECT_EQ(ds_->RecNo(), 1);
  Key(Qt::Key_Escape);
  Key(Qt::Key_Escape);
  EXPECT_EQ(ds_->State(), dsBrowse);
  EXPECT_EQ(ok.texts.size(), 1);
}

TEST_F(DBGridTest, ClicksSelectCellsAndTextCrossesFromWindows1251) {
  Open(5);
  // "Город" in Windows-1251.
  const std::string city = "\xC3\xEE\xF0\xEE\xE4";
  ds_->Edit();
  ds_->FieldByName("CITY")->SetAsString(city);
  ds_->Post();
  EXPECT_EQ(grid_->CellText(0, 2), city);
  auto* view = static_cast<QAbstractScrollArea*>(grid_->Widget())->viewport();
  QTest::mouseClick(view, Qt::LeftButton, {}, grid_->CellRect(2, 1).center());
  EXPECT_EQ(ds_->RecNo(), 3);
  EXPECT_EQ(grid_->SelectedIndex(), 1);
  // A click on the selected cell opens its editor.
  QTest::mouseClick(view, Qt::LeftButton, {}, grid_->CellRect(2, 1).center());
  EXPECT_TRUE(grid_->EditorMode());
  EXPECT_EQ(grid_->EditorText(), "name 3");
}

// Columns wider than the grid: the horizontal bar shows, and the bar, the keys and the editor
// bring the columns into view.
TEST_F(DBGridTest, ColumnsThatDoNotFitScrollSideways) {
  Open(5);
  // The columns come after the grid has its size, as when a program opens a table in it.
  ds_->Close();
  form_->SetClientWidth(200);
  QCoreApplication::processEvents();
  ds_->Open();
  QCoreApplication::processEvents();
  auto* area = static_cast<QAbstractScrollArea*>(grid_->Widget());
  QScrollBar* bar = area->horizontalScrollBar();
  const int room = area->viewport()->width();
  auto shown = [&](int column) {
    QRect r = grid_->CellRect(0, column);
    return r.left() >= 0 && r.right() < room + 1;
  };
  EXPECT_TRUE(bar->isVisible());
  EXPECT_EQ(bar->maximum(), 2);
  EXPECT_EQ(bar->value(), 0);

  Key(Qt::Key_End);
  EXPECT_EQ(grid_->SelectedIndex(), 2);
  EXPECT_EQ(bar->value(), 2);
  EXPECT_TRUE(shown(2));
  Key(Qt::Key_Home);
  EXPECT_EQ(bar->value(), 0);
  Key(Qt::Key_Right);
  EXPECT_TRUE(shown(1));
  EXPECT_EQ(bar->value(), 1);

  // The bar scrolls by a column without moving the selection.
  bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  EXPECT_EQ(bar->value(), 2);
  EXPECT_EQ(grid_->SelectedIndex(), 1);
  EXPECT_TRUE(shown(2));
  // Typing in the selected column, scrolled out of view, brings it back with its editor.
  Type("Ann");
  ASSERT_TRUE(grid_->EditorMode());
  EXPECT_TRUE(shown(1));
  EXPECT_EQ(grid_->EditorText(), "Ann");
  auto* line = grid_->Widget()->findChild<QLineEdit*>();
  EXPECT_TRUE(grid_->CellRect(0, 1).contains(line->geometry().center()));
  // So does typing on in the open editor after the bar scrolled it away.
  bar->triggerAction(QAbstractSlider::SliderToMaximum);
  EXPECT_EQ(bar->value(), 2);
  Type("e");
  EXPECT_EQ(grid_->EditorText(), "Anne");
  EXPECT_EQ(bar->value(), 1);
  EXPECT_TRUE(grid_->CellRect(0, 1).contains(line->geometry().center()));

  // Widened again, every column fits and the bar goes.
  form_->SetClientWidth(600);
  QCoreApplication::processEvents();
  EXPECT_FALSE(bar->isVisible());
  EXPECT_EQ(bar->value(), 0);
  EXPECT_TRUE(shown(0));
}

// The selected cell is highlighted while the grid has the focus; elsewhere only with
// dgAlwaysShowSelection.
TEST_F(DBGridTest, SelectionShowsWhileTheGridHasTheFocus) {
  Open(3);
  auto* edit = new TEdit(form_.get());
  edit->SetParent(form_.get());
  edit->SetAlign(alBottom);
  QCoreApplication::processEvents();
  auto* area = static_cast<QAbstractScrollArea*>(grid_->Widget());
  const QPalette& pal = area->palette();
  auto selectedCell = [&] {
    QPoint inside = grid_->CellRect(0, 0).topLeft() + QPoint(1, 1);
    return area->viewport()->grab().toImage().pixelColor(inside);
  };
  grid_->SetFocus();
  ASSERT_TRUE(area->hasFocus());
  EXPECT_EQ(selectedCell(), pal.color(QPalette::Active, QPalette::Highlight));
  edit->SetFocus();
  ASSERT_FALSE(area->hasFocus());
  EXPECT_EQ(selectedCell(), pal.color(QPalette::Base));
  grid_->SetOptions({dgTitles, dgIndicator, dgAlwaysShowSelection});
  EXPECT_EQ(selectedCell(), pal.color(QPalette::Inactive, QPalette::Highlight));
}

// A column is wide enough for the longest value of its field's kind.
TEST_F(DBGridTest, ColumnsFitTheWidestValueOfTheirKind) {
  TForm form(nullptr);
  auto* ds = new TMemDataSet({{"I", ftInteger}, {"L", ftLargeint}, {"T", ftDateTime}}, &form);
  ds->AddRow({Variant(0), Variant(0), Variant(0)});
  auto* source = new TDataSource(&form);
  source->SetDataSet(ds);
  auto* grid = new TDBGrid(&form);
  grid->SetParent(&form);
  grid->SetDataSource(source);
  ds->Open();
  ds->Edit();
  ds->FieldByName("I")->SetAsInteger(INT32_MIN);
  ds->FieldByName("L")->SetAsLargeInt(-999999999999999);
  ds->FieldByName("T")->SetAsDateTime(EncodeDate(2024, 12, 28) + EncodeTime(23, 58, 48, 0));
  ds->Post();
  QFontMetrics metrics = grid->Widget()->fontMetrics();
  for (int c = 0; c < grid->ColumnCount(); ++c) {
    std::string text = grid->CellText(0, c);
    // The text keeps its margins of 3 pixels on either side.
    EXPECT_GE(grid->ColumnWidth(c), metrics.horizontalAdvance(ToQString(text)) + 6)
        << grid->ColumnField(c)->DisplayName() << " " << text;
  }
}

// A small form with a grid, saved as a picture beside the test programs for a look by eye.
TEST_F(DBGridTest, PictureOfASmallForm) {
  Open(40);
  form_->SetCaption("Grid");
  grid_->SetAlign(alNone);
  grid_->SetBounds(8, 8, 404, 200);
  grid_->SetAnchors({akLeft, akTop, akRight, akBottom});
  auto* button = new TButton(form_.get());
  button->SetParent(form_.get());
  button->SetCaption("Interactive SQL");
  button->SetBounds(8, 220, 120, 28);
  button->SetAnchors({akLeft, akBottom});
  auto* close = new TBitBtn(form_.get());
  close->SetParent(form_.get());
  close->SetKind(bkClose);
  close->SetBounds(332, 220, 80, 28);
  close->SetAnchors({akRight, akBottom});
  Key(Qt::Key_Down);
  Key(Qt::Key_Right);
  Type("Zed");
  form_->SetClientWidth(480);
  EXPECT_EQ(close->Left(), 332 + 60);
  EXPECT_EQ(grid_->Width(), 404 + 60);
  QCoreApplication::processEvents();
  const char* dir = std::getenv("QX_OUTPUT_DIR");
  QString path = QString(dir != nullptr ? dir : ".") + "/dbgrid_form.png";
  EXPECT_TRUE(form_->Widget()->grab().save(path));
}

}  // namespace
}  // namespace qx
