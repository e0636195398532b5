// Forms and standard controls: modal results and the nested loop, closing and releasing,
// ownership, where a form first shows, the default error display, layout by Align, Anchors and the
// splitter, the controls' properties and events, Windows-1251 text at the toolkit boundary, the
// timer, and the runtime folder the application object gives the toolkit.
#include "platform/qt/Forms.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QComboBox>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/qt/StdCtrls.h"
#include "platform/qt/tests/qt_test_util.h"

namespace qx {
namespace {

using test::BoxAnswerer;

// Presses a button as the user does.
void Press(TControl* button) {
  static_cast<QAbstractButton*>(button->Widget())->click();
}

// Runs f once the nested loop of the step that follows is running.
void Later(std::function<void()> f) {
  QTimer::singleShot(0, std::move(f));
}

TEST(FormTest, ModalResultOfAButtonEndsTheModalShowing) {
  TForm form(nullptr);
  auto* ok = new TButton(&form);
  ok->SetParent(&form);
  ok->SetModalResult(mrOk);
  int clicks = 0;
  ok->OnClick = [&](TObject*) { ++clicks; };
  Later([ok] { Press(ok); });
  EXPECT_EQ(form.ShowModal(), mrOk);
  EXPECT_EQ(clicks, 1);
  EXPECT_FALSE(form.Widget()->isVisible());

  // Close on a modal form answers mrCancel, once OnCloseQuery lets it.
  int asked = 0;
  form.OnCloseQuery = [&](TObject*, bool& canClose) { canClose = ++asked > 1; };
  Later([&] {
    form.Close();
    Later([&] {
      EXPECT_TRUE(form.Modal());
      form.Close();
    });
  });
  EXPECT_EQ(form.ShowModal(), mrCancel);
  EXPECT_EQ(asked, 2);
}

TEST(FormTest, AnExceptionInAHandlerIsShownAndTheFormGoesOn) {
  TForm form(nullptr);
  auto* button = new TButton(&form);
  button->SetParent(&form);
  button->OnClick = [](TObject*) { throw Exception("bad click"); };
  auto* quiet = new TButton(&form);
  quiet->SetParent(&form);
  quiet->OnClick = [](TObject*) { Abort(); };
  BoxAnswerer ok(QMessageBox::Ok);
  Later([&] {
    Press(button);
    Press(quiet);
    EXPECT_TRUE(form.Modal());
    form.SetModalResult(mrAbort);
  });
  EXPECT_EQ(form.ShowModal(), mrAbort);
  ASSERT_EQ(ok.texts.size(), 1);
  EXPECT_EQ(ok.texts[0], "bad click");
}

TEST(FormTest, MessageBoxAnswersWithTheButtonPressed) {
  struct Case {
    uint32_t flags;
    QMessageBox::StandardButton press;
    int answer;
  };
  for (const Case& c : {Case{MB_OK, QMessageBox::Ok, IDOK},
                        Case{MB_OKCANCEL | MB_ICONQUESTION, QMessageBox::Cancel, IDCANCEL},
                        Case{MB_YESNO, QMessageBox::Yes, IDYES},
                        Case{MB_YESNO | MB_ICONWARNING, QMessageBox::No, IDNO}}) {
    BoxAnswerer answer(c.press);
    EXPECT_EQ(Application->MessageBox("Go on?", "Question", c.flags), c.answer);
  }
}

TEST(FormTest, OwnedFormGoesWithItsOwnerAndReleaseWaitsForTheEvent) {
  auto* owner = new TForm(nullptr);
  auto* owned = new TForm(owner);
  QPointer<QWidget> ownedWindow = owned->Widget();
  EXPECT_TRUE(ownedWindow->isWindow());
  owned->Show();
  delete owner;
  EXPECT_TRUE(ownedWindow.isNull());

  auto* form = new TForm(nullptr);
  QPointer<QWidget> window = form->Widget();
  bool closed = false;
  form->OnClose = [&](TObject*, TCloseAction& action) {
    closed = true;
    action = caFree;
  };
  form->Show();
  form->Close();
  EXPECT_TRUE(closed);
  EXPECT_FALSE(window.isNull());
  QCoreApplication::processEvents();
  EXPECT_TRUE(window.isNull());
}

TEST(FormTest, ClosingTheMainFormEndsTheApplication) {
  int argc = 0;
  TApplication app(argc, nullptr);
  EXPECT_EQ(Application, &app);
  auto* main = app.CreateForm<TForm>();
  auto* second = app.CreateForm<TForm>();
  EXPECT_EQ(app.MainForm(), main);
  second->Close();
  EXPECT_FALSE(app.Terminated());
  main->Show();
  main->Close();
  EXPECT_TRUE(app.Terminated());
  // Run returns at once once the application is ended, and a modal showing does not start.
  app.Run();
  EXPECT_EQ(second->ShowModal(), mrCancel);
}

TEST(FormTest, AlignedControlsFillTheEdgesAndTheSplitterResizesItsNeighbour) {
  TForm form(nullptr);
  form.SetClientWidth(400);
  form.SetClientHeight(300);
  auto* top = new TPanel(&form);
  top->SetParent(&form);
  top->SetBounds(0, 0, 10, 40);
  top->SetAlign(alTop);
  auto* left = new TPanel(&form);
  left->SetParent(&form);
  left->SetBounds(0, 0, 120, 10);
  left->SetAlign(alLeft);
  auto* splitter = new TSplitter(&form);
  splitter->SetParent(&form);
  splitter->SetLeft(121);
  auto* client = new TPanel(&form);
  client->SetParent(&form);
  client->SetAlign(alClient);
  auto* corner = new TButton(&form);
  corner->SetParent(&form);
  corner->SetBounds(310, 260, 80, 30);
  corner->SetAnchors({akRight, akBottom});

  EXPECT_EQ(top->Width(), 400);
  EXPECT_EQ(left->Top(), 40);
  EXPECT_EQ(left->Height(), 260);
  EXPECT_EQ(splitter->Left(), 120);
  EXPECT_EQ(client->Left(), 123);
  EXPECT_EQ(client->Width(), 277);

  EXPECT_EQ(splitter->FindControl(), left);
  splitter->MoveBy(30);
  EXPECT_EQ(left->Width(), 150);
  EXPECT_EQ(client->Left(), 153);
  splitter->MoveBy(-500);
  EXPECT_EQ(left->Width(), splitter->MinSize());

  form.SetClientWidth(500);
  form.SetClientHeight(350);
  EXPECT_EQ(top->Width(), 500);
  EXPECT_EQ(client->Width(), 500 - 3 - splitter->MinSize());
  EXPECT_EQ(corner->Left(), 410);
  EXPECT_EQ(corner->Top(), 310);

  top->Hide();
  EXPECT_EQ(left->Top(), 0);

  // A bar under a top band resizes the band's height.
  TPanel lower(&form);
  lower.SetParent(&form);
  lower.SetBounds(0, 0, 500, 300);
  auto* band = new TPanel(&form);
  band->SetParent(&lower);
  band->SetBounds(0, 0, 10, 129);
  band->SetAlign(alTop);
  auto* bar = new TSplitter(&form);
  bar->SetParent(&lower);
  bar->SetTop(130);
  bar->SetAlign(alTop);
  EXPECT_EQ(bar->Top(), 129);
  EXPECT_EQ(bar->Height(), 3);
  EXPECT_EQ(bar->Width(), 500);
  bar->MoveBy(11);
  EXPECT_EQ(band->Height(), 140);
  EXPECT_EQ(bar->Top(), 140);
}

// The part of the screen that windows may take.
QRect ScreenArea() {
  return QGuiApplication::primaryScreen()->availableGeometry();
}

// A shown form of the given size and Position, set up as a form's class sets itself up.
std::unique_ptr<TForm> ShownForm(TPosition position, QRect bounds) {
  auto form = std::make_unique<TForm>(nullptr);
  form->SetPosition(position);
  form->SetBounds(bounds.x(), bounds.y(), bounds.width(), bounds.height());
  form->Show();
  return form;
}

TEST(FormPlacementTest, TheSystemPlacesADefaultFormAndCascadesTheNextFromTheLast) {
  for (TPosition position : {poDefaultPosOnly, poDefault}) {
    SCOPED_TRACE(position);
    // The window asks for no place of its own, whatever its stored bounds: the window manager
    // chooses.
    auto first = ShownForm(position, {0, 0, 300, 200});
    EXPECT_FALSE(first->Widget()->testAttribute(Qt::WA_Moved));
    // Wherever that was, the next opens down and right of it by a title bar, and the one after
    // that down and right of the next.
    const QRect area = ScreenArea();
    first->Widget()->move(area.topLeft() + QPoint(40, 30));
    auto second = ShownForm(position, {0, 0, 300, 200});
    const QPoint step = second->Widget()->pos() - first->Widget()->pos();
    EXPECT_GT(step.x(), 0);
    EXPECT_EQ(step.y(), step.x());
    auto third = ShownForm(position, {0, 0, 300, 200});
    EXPECT_EQ(third->Widget()->pos() - second->Widget()->pos(), step);
    // A window that would leave the screen starts again at its top left.
    third->Widget()->move(area.right() - 310, area.bottom() - 210);
    auto fourth = ShownForm(position, {0, 0, 300, 200});
    EXPECT_EQ(fourth->Widget()->pos(), area.topLeft());
    // Once the last one has gone, the window manager places the next again.
    fourth.reset();
    auto fifth = ShownForm(position, {0, 0, 300, 200});
    EXPECT_FALSE(fifth->Widget()->testAttribute(Qt::WA_Moved));
  }
}

TEST(FormPlacementTest, CentredAndStoredPlacesKeepTheTitleBarOnTheScreen) {
  const QRect area = ScreenArea();
  // A window is shown first, as the main window is before the dialogs: its frame tells how large
  // the frames of the others will be.
  auto main = ShownForm(poDesigned, {area.x(), area.y(), 200, 100});
  struct Case {
    const char* name;
    TPosition position;
    QRect bounds;
    std::optional<QPoint> frameTopLeft;  // none: centred on the screen
  };
  for (const Case& c : {
           Case{"centred", poScreenCenter, {0, 0, 300, 200}, std::nullopt},
           Case{"centred, wider and higher than the screen",
                poScreenCenter,
                {0, 0, area.width() + 100, area.height() + 100},
                area.topLeft()},
           Case{"stored",
                poDesigned,
                {area.x() + 100, area.y() + 80, 300, 200},
                area.topLeft() + QPoint(100, 80)},
           Case{"stored above and left of the screen",
                poDesigned,
                {-500, -400, 300, 200},
                area.topLeft()},
           Case{"stored across the bottom right of the screen",
                poDesigned,
                {area.right() - 100, area.bottom() - 50, 300, 200},
                std::nullopt},
       }) {
    SCOPED_TRACE(c.name);
    auto form = ShownForm(c.position, c.bounds);
    const QRect frame = form->Widget()->frameGeometry();
    if (c.frameTopLeft) {
      EXPECT_EQ(frame.topLeft(), *c.frameTopLeft);
    } else if (c.position == poScreenCenter) {
      EXPECT_LE((frame.center() - area.center()).manhattanLength(), 2);
    }
    EXPECT_EQ(QPoint(form->Left(), form->Top()), frame.topLeft());
    // The whole frame is on the screen where it fits; else its top left is.
    if (frame.width() <= area.width() && frame.height() <= area.height())
      EXPECT_TRUE(area.contains(frame)) << frame.x() << "," << frame.y();
    else
      EXPECT_EQ(frame.topLeft(), area.topLeft());
  }
}

TEST(ControlsTest, TextCrossesFromWindows1251AndBack) {
  TForm form(nullptr);
  // "Привет" in Windows-1251.
  const std::string hello = "\xCF\xF0\xE8\xE2\xE5\xF2";
  form.SetCaption(hello);
  EXPECT_EQ(form.Widget()->windowTitle(), QString::fromUtf8("Привет"));
  EXPECT_EQ(form.Caption(), hello);
  TEdit edit(&form);
  static_cast<QLineEdit*>(edit.Widget())->setText(QString::fromUtf8("Ёлка"));
  EXPECT_EQ(edit.Text(), "\xA8\xEB\xEA\xE0");
}

TEST(ControlsTest, EditMemoAndLabel) {
  TForm form(nullptr);
  TEdit edit(&form);
  int changes = 0;
  edit.OnChange = [&](TObject*) { ++changes; };
  edit.SetText("vmr");
  EXPECT_EQ(changes, 1);
  edit.SetPasswordChar('*');
  EXPECT_EQ(static_cast<QLineEdit*>(edit.Widget())->echoMode(), QLineEdit::Password);
  EXPECT_EQ(edit.Text(), "vmr");

  TMemo memo(&form);
  memo.SetText("select 1\r\nfrom t");
  EXPECT_EQ(memo.Lines().Count(), 2);
  EXPECT_EQ(memo.Text(), "select 1\r\nfrom t");
  memo.SelectAll();
  EXPECT_EQ(memo.SelText(), "select 1\r\nfrom t");

  TLabel label(&form);
  label.SetParent(&form);
  label.SetBounds(0, 0, 100, 10);
  label.SetWordWrap(true);
  label.SetCaption("a long caption that wraps over more than one line of the label");
  EXPECT_EQ(label.Width(), 100);
  EXPECT_GT(label.Height(), 2 * label.Widget()->fontMetrics().height());
}

TEST(ControlsTest, ButtonsCheckBoxAndTheCloseButton) {
  TForm form(nullptr);
  TCheckBox check(&form);
  int clicks = 0;
  check.OnClick = [&](TObject*) { ++clicks; };
  check.SetChecked(true);
  check.SetChecked(true);
  EXPECT_EQ(clicks, 1);
  QTest::mouseClick(check.Widget(), Qt::LeftButton, {}, QPoint(4, check.Height() / 2));
  EXPECT_FALSE(check.Checked());
  EXPECT_EQ(clicks, 2);

  auto* close = new TBitBtn(&form);
  close->SetParent(&form);
  close->SetKind(bkClose);
  bool closeClicked = false;
  close->OnClick = [&](TObject*) { closeClicked = true; };
  form.Show();
  close->Click();
  EXPECT_FALSE(form.Widget()->isVisible());
  EXPECT_FALSE(closeClicked);

  close->SetEnabled(false);
  EXPECT_FALSE(close->Enabled());
}

TEST(ControlsTest, ComboListAndRadioGroupItems) {
  TForm form(nullptr);
  TComboBox combo(&form);
  combo.SetStyle(csDropDownList);
  combo.Items().SetStrings({"5", "6", "7", "8", "9", "10"});
  EXPECT_EQ(combo.ItemIndex(), -1);
  combo.SetItemIndex(2);
  EXPECT_EQ(combo.Text(), "7");
  EXPECT_FALSE(static_cast<QComboBox*>(combo.Widget())->isEditable());

  TListBox list(&form);
  TObject five, ten;
  list.Items().AddObject("/opt/a/", &five);
  list.Items().AddObject("/opt/b/", &ten);
  EXPECT_EQ(list.ItemIndex(), -1);
  EXPECT_EQ(list.Items().Objects(1), &ten);
  EXPECT_THROW(list.Items().Strings(2), EListError);
  int doubleClicks = 0, clicks = 0;
  list.OnDblClick = [&](TObject*) { ++doubleClicks; };
  list.OnClick = [&](TObject*) { ++clicks; };
  auto* widget = static_cast<QListWidget*>(list.Widget());
  emit widget->itemDoubleClicked(widget->item(1));
  EXPECT_EQ(doubleClicks, 1);
  EXPECT_EQ(clicks, 0);
  list.SetItemIndex(1);
  EXPECT_EQ(list.ItemIndex(), 1);

  TRadioGroup group(&form);
  group.SetCaption(" Connection mode");
  group.Items().SetStrings({"Local", "Network (tcpip)", "Custom"});
  std::vector<int> seen;
  group.OnClick = [&](TObject*) { seen.push_back(group.ItemIndex()); };
  group.SetItemIndex(0);
  group.SetItemIndex(2);
  group.SetItemIndex(2);
  EXPECT_EQ(seen, (std::vector<int>{0, 2}));
  auto buttons = group.Widget()->findChildren<QAbstractButton*>();
  ASSERT_EQ(buttons.size(), 3);
  buttons[1]->click();
  EXPECT_EQ(group.ItemIndex(), 1);
  EXPECT_EQ(seen.back(), 1);
}

// Each run is timed from just before the timer is switched on: it fires once its interval has
// passed, never before. The runs start at spread-out moments, since a timer that rounds its
// moment to fire is early only at some of them.
TEST(ControlsTest, TimerNeverFiresBeforeItsInterval) {
  TTimer timer(nullptr);
  timer.SetEnabled(false);
  timer.SetInterval(100);
  QElapsedTimer clock;
  qint64 firedAt = -1;
  timer.OnTimer = [&](TObject*) {
    firedAt = clock.nsecsElapsed();
    timer.SetEnabled(false);
  };
  for (int run = 0; run < 16; ++run) {
    QTest::qSleep(run * 37 % 100);
    firedAt = -1;
    clock.start();
    timer.SetEnabled(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return firedAt >= 0; }, 5000)) << "run " << run;
    EXPECT_GE(firedAt, 100'000'000) << "run " << run;
  }
}

TEST(ControlsTest, TimerRestartsWhenReenabledAndStopsWhenDisabled) {
  TTimer timer(nullptr);
  timer.SetEnabled(false);
  timer.SetInterval(200);
  QElapsedTimer clock;
  int fired = 0;
  qint64 firedAt = -1;
  timer.OnTimer = [&](TObject*) {
    ++fired;
    firedAt = clock.nsecsElapsed();
    timer.SetEnabled(false);
  };
  timer.SetEnabled(true);
  // The interval passes while no event is handled: the timer is due but has not fired.
  QTest::qSleep(250);
  EXPECT_EQ(fired, 0);
  // Switching it off and on again starts the interval anew: without that it would fire at once.
  clock.start();
  timer.SetEnabled(false);
  timer.SetEnabled(true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return fired > 0; }, 5000));
  EXPECT_GE(firedAt, 200'000'000);
  // Switched off in its handler, it fires no more.
  QTest::qWait(450);
  EXPECT_EQ(fired, 1);
}

// Started without $XDG_RUNTIME_DIR, as in a terminal over ssh or a build, the application gives the
// toolkit the user's private runtime folder, so the toolkit finds one and reports nothing: this
// test program, started so, prints nothing but its list of tests.
TEST(ApplicationTest, WithoutARuntimeFolderTheToolkitGetsThePrivateOneAndSaysNothing) {
  const std::string command = "env -u XDG_RUNTIME_DIR QT_QPA_PLATFORM=offscreen " +
                              std::string(QCoreApplication::applicationFilePath().toStdString()) +
                              " --gtest_list_tests --gtest_filter=ApplicationTest.* 2>&1";
  FILE* child = popen(command.c_str(), "r");
  ASSERT_NE(child, nullptr);
  std::string output;
  char buffer[256];
  while (fgets(buffer, sizeof buffer, child) != nullptr) output += buffer;
  ASSERT_EQ(pclose(child), 0) << output;
  EXPECT_EQ(output,
            "ApplicationTest.\n  WithoutARuntimeFolderTheToolkitGetsThePrivateOneAndSaysNothing\n");
  // In this process the folder the toolkit uses is a folder of this user that no one else may
  // enter.
  const std::string runtime =
      QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation).toStdString();
  struct stat st {};
  ASSERT_EQ(lstat(runtime.c_str(), &st), 0) << runtime;
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_uid, geteuid());
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

}  // namespace
}  // namespace qx
