// The connection dialog as a person uses it: the installations registered for the current user,
// a "Location" that already ends in "/", double-click selection, the lines after the engine's tool
// has installed every generation, the connection mode showing and hiding inputs, what the dialog
// hands to the connection per mode and generation, and "Connect" without a generation.
#include <sys/wait.h>

#include <QListWidget>
#include <QRadioButton>
#include <set>

#include "demo/Unit2.h"
#include "demo/tests/TourTestSupport.h"

namespace qx {
namespace {

using test::Click;
using test::ModalScript;
using test::TypeInto;

class TourDialogTest : public ::testing::Test {
 protected:
  void SetUp() override { install = std::make_unique<test::TourInstallation>(); }
  void TearDown() override {
    dialog.reset();
    install.reset();
  }
  void Open() {
    dialog = std::make_unique<TForm2>(nullptr);
    dialog->Show();
    QCoreApplication::processEvents();
  }
  QListWidget* List() const { return static_cast<QListWidget*>(dialog->ListBox1->Widget()); }
  void ClickItem(int i, bool twice) {
    QWidget* view = List()->viewport();
    const QPoint at = List()->visualItemRect(List()->item(i)).center();
    // Clicks in quick succession would make one gesture of two.
    QTest::qWait(QApplication::doubleClickInterval() + 20);
    if (twice)
      QTest::mouseDClick(view, Qt::LeftButton, {}, at);
    else
      QTest::mouseClick(view, Qt::LeftButton, {}, at);
  }
  void ChooseMode(int mode) {
    auto buttons = dialog->RadioGroup1->Widget()->findChildren<QRadioButton*>();
    ASSERT_GT(buttons.size(), mode);
    // On the button's mark: a short caption leaves the middle of a wide button empty.
    QTest::mouseClick(buttons[mode], Qt::LeftButton, {}, QPoint(8, buttons[mode]->height() / 2));
  }

  std::unique_ptr<test::TourInstallation> install;
  std::unique_ptr<TForm2> dialog;
};

// Several generations in one folder, as the engine's tool once installed them: each line names
// its generation, so that no two read the same.
TEST_F(TourDialogTest, ListsTheCurrentUsersInstallationsAndFillsTheInputsFromTheFirst) {
  // A "Location" that ends in "/" keeps it and gets another.
  RegistryWriter(HKEY::CurrentUser).SetValue(test::kGen9Key, "Location", install->prefix + "/");
  Open();
  const std::string p = install->prefix;
  ASSERT_EQ(dialog->ListBox1->Items().Count(), 3);
  EXPECT_EQ(dialog->ListBox1->Items().Strings(0), "7: " + p + "/");
  EXPECT_EQ(dialog->ListBox1->Items().Strings(1), "9: " + p + "//");
  EXPECT_EQ(dialog->ListBox1->Items().Strings(2), "10: " + p + "/");
  EXPECT_EQ(dialog->Edit1->Text(), p + "/lib/");
  EXPECT_EQ(dialog->Edit4->Text(), p + "/aqxtour.db");
  EXPECT_EQ(dialog->ComboBox1->ItemIndex(), 2);
  EXPECT_EQ(dialog->Edit2->Text(), "dba");
  // The password offered is the sample password the setting names.
  EXPECT_EQ(dialog->Edit3->Text(), test::kSamplePassword);
  EXPECT_EQ(dialog->Edit3->PasswordChar(), '*');

  // Single clicks select without taking the installation; a double click takes it.
  ClickItem(2, false);
  EXPECT_EQ(dialog->Edit4->Text(), p + "/aqxtour.db");
  EXPECT_EQ(dialog->ComboBox1->ItemIndex(), 2);
  ClickItem(2, true);
  EXPECT_EQ(dialog->Edit1->Text(), p + "/lib/");
  EXPECT_EQ(dialog->Edit4->Text(), p + "/samples/demo.db");
  EXPECT_EQ(dialog->ComboBox1->ItemIndex(), 5);
  ClickItem(1, false);
  ClickItem(1, true);
  EXPECT_EQ(dialog->Edit1->Text(), p + "//lib/");
  EXPECT_EQ(dialog->Edit4->Text(), p + "//aqxtour.db");
  EXPECT_EQ(dialog->ComboBox1->ItemIndex(), 4);
  ChooseMode(1);
  TypeInto(dialog->Edit5, "engine-host");
  EXPECT_EQ(dialog->Edit5->Text(), "engine-host");
}

// After the engine's tool has installed every generation into a fresh folder, each line of the
// list differs, and each one, taken by a double click, connects to its own sample database
// through the bridge and client library installed there.
TEST_F(TourDialogTest, EveryGenerationTheToolInstallsHasALineOfItsOwnThatConnects) {
  const std::string engine = install->prefix + "/engine";
  setenv("QX_REGISTRY_USER", (install->prefix + "/installed.ini").c_str(), 1);
  const std::string command =
      OutputFolder() + "/qxdbtool install " + engine + " > " + install->prefix + "/tool.log 2>&1";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
  Open();
  struct Line {
    int version;  // the ComboBox1 item it selects
    const char* folder;
    const char* database;
  };
  const Line lines[] = {{0, "sqlengine50", "qxtour.db"},
                        {1, "sqlengine60", "aqxtour.db"},
                        {2, "sqlengine70", "aqxtour.db"},
                        {4, "sqlengine90", "aqxtour.db"},
                        {5, "sqlengine100", "samples/demo.db"}};
  ASSERT_EQ(dialog->ListBox1->Items().Count(), std::size(lines));
  std::set<std::string> seen;
  for (int i = 0; i < dialog->ListBox1->Items().Count(); ++i) {
    const std::string line = dialog->ListBox1->Items().Strings(i);
    const std::string folder = engine + "/" + lines[i].folder + "/";
    EXPECT_EQ(line, dialog->ComboBox1->Items().Strings(lines[i].version) + ": " + folder);
    seen.insert(line);
  }
  EXPECT_EQ(seen.size(), std::size(lines));
  test::SavePicture(dialog.get(), "Form2");

  TQxDb db(nullptr);
  db.ConnectParams()->Links = TQxLinks{slTcpIp};
  for (int i = 0; i < static_cast<int>(std::size(lines)); ++i) {
    const std::string folder = engine + "/" + lines[i].folder + "/";
    // This test program does not find the bridges by name: the bridge, as the engine's client
    // library, is the one the tool installed in the folder the dialog names.
    // A person's double click: the line is selected by the first click.
    ClickItem(i, false);
    ClickItem(i, true);
    EXPECT_EQ(dialog->ComboBox1->ItemIndex(), lines[i].version);
    EXPECT_EQ(dialog->Edit1->Text(), folder + "lib/");
    EXPECT_EQ(dialog->Edit4->Text(), folder + lines[i].database);
    dialog->ApplyToDb(&db);
    db.SetActive(true);
    TQxDs ds(nullptr);
    ds.SetQxDb(&db);
    ds.SetQuerySQL("SELECT count(*) FROM customer");
    ds.Open();
    EXPECT_EQ(ds.Fields().Fields(0)->AsInteger(), 60) << lines[i].folder;
    ds.Close();
    db.SetActive(false);
  }
}

TEST_F(TourDialogTest, MachineOnlyAndMissingEntriesAreNotListed) {
  // Without a readable user registry, nothing is found: the inputs keep their first texts.
  setenv("QX_REGISTRY_USER", (install->prefix + "/nobody.ini").c_str(), 1);
  Open();
  EXPECT_EQ(dialog->ListBox1->Items().Count(), 0);
  EXPECT_EQ(dialog->ComboBox1->ItemIndex(), -1);
  EXPECT_EQ(dialog->Edit1->Text(), "/opt/sqlengine70/lib");
  EXPECT_EQ(dialog->Edit4->Text(), "/opt/sqlengine70/aqxtour.db");
  dialog.reset();

  // Generation 10 without "Samples Location" has no database path; machine entries count too.
  setenv("QX_REGISTRY_USER", install->userRegistry.c_str(), 1);
  RegistryWriter(HKEY::CurrentUser).DeleteKey(test::kGen7Key);
  RegistryWriter(HKEY::CurrentUser).DeleteKey(test::kGen10Key);
  RegistryWriter(HKEY::CurrentUser).SetValue(test::kGen10Key, "Location", "/x");
  Open();
  ASSERT_EQ(dialog->ListBox1->Items().Count(), 1);
  EXPECT_EQ(dialog->Edit1->Text(), "/x/lib/");
  EXPECT_EQ(dialog->Edit4->Text(), "");
  EXPECT_EQ(dialog->ComboBox1->ItemIndex(), 5);
}

TEST_F(TourDialogTest, TheModeShowsItsInputsAndKeepsEveryText) {
  Open();
  TypeInto(dialog->Edit5, "server");
  TypeInto(dialog->Edit7, "links=tcpip");
  struct Case {
    int mode;
    bool file, server, name, custom;
  };
  const Case cases[] = {{1, false, true, true, false},
                        {2, false, false, false, true},
                        {0, true, false, false, false}};
  for (const Case& c : cases) {
    ChooseMode(c.mode);
    EXPECT_EQ(dialog->RadioGroup1->ItemIndex(), c.mode);
    EXPECT_EQ(dialog->Edit4->Widget()->isVisible(), c.file) << c.mode;
    EXPECT_EQ(dialog->Label8->Widget()->isVisible(), c.file) << c.mode;
    EXPECT_EQ(dialog->Edit5->Widget()->isVisible(), c.server) << c.mode;
    EXPECT_EQ(dialog->Label10->Widget()->isVisible(), c.server) << c.mode;
    EXPECT_EQ(dialog->Edit6->Widget()->isVisible(), c.name) << c.mode;
    EXPECT_EQ(dialog->Label11->Widget()->isVisible(), c.name) << c.mode;
    EXPECT_EQ(dialog->Edit7->Widget()->isVisible(), c.custom) << c.mode;
    EXPECT_EQ(dialog->Label9->Widget()->isVisible(), c.custom) << c.mode;
  }
  EXPECT_EQ(dialog->Edit5->Text(), "server");
  EXPECT_EQ(dialog->Edit7->Text(), "links=tcpip");
}

TEST_F(TourDialogTest, ApplyToDbSendsTheLocalServerNameAndTheCustomStringOnlyInItsMode) {
  Open();
  TypeInto(dialog->Edit2, "reader");
  TypeInto(dialog->Edit3, "secret");
  TypeInto(dialog->Edit5, "server");
  TypeInto(dialog->Edit6, "sales");
  TypeInto(dialog->Edit7, "links=tcpip");
  TypeInto(dialog->Edit8, "shared");
  TQxDb db(nullptr);
  db.ConnectParams()->Links = TQxLinks{slTcpIp};
  const char* local[] = {"qx_tour_50", "qx_tour_60", "qx_tour_70",
                         "qx_tour_80", "qx_tour_90", "qx_tour_100"};
  for (int version = 0; version < 6; ++version) {
    dialog->ComboBox1->SetItemIndex(version);
    dialog->ApplyToDb(&db);
    EXPECT_EQ(db.QxVersion(), version);
    EXPECT_EQ(db.ConnectParams()->ServerName, local[version]);
    EXPECT_EQ(db.ConnectParams()->ConnectParamStr, "");
  }
  const TQxConnectParams& params = *db.ConnectParams();
  EXPECT_EQ(db.QxSysDllPath(), install->prefix + "/lib/");
  EXPECT_EQ(params.Agent, qxLocal);
  EXPECT_EQ(params.LoginUid, "reader");
  EXPECT_EQ(params.LoginPwd, "secret");
  EXPECT_EQ(params.DatabaseFile, install->gen7Db);
  EXPECT_EQ(params.DatabaseName, "sales");
  EXPECT_EQ(db.SharedName(), "shared");
  EXPECT_TRUE(params.Links == TQxLinks{slTcpIp});

  ChooseMode(2);
  dialog->ApplyToDb(&db);
  EXPECT_EQ(params.Agent, qxCustom);
  EXPECT_EQ(params.ConnectParamStr, "links=tcpip");
  EXPECT_EQ(params.ServerName, "server");
  ChooseMode(1);
  dialog->ApplyToDb(&db);
  EXPECT_EQ(params.Agent, qxNetwork);
  EXPECT_EQ(params.ConnectParamStr, "");
  EXPECT_EQ(params.ServerName, "server");
  // The hidden file input is still sent.
  EXPECT_EQ(params.DatabaseFile, install->gen7Db);
  EXPECT_EQ(dialog->Edit7->Text(), "links=tcpip");
}

TEST_F(TourDialogTest, ConnectWithoutAGenerationAsksForOneAndStaysOpen) {
  setenv("QX_REGISTRY_USER", (install->prefix + "/nobody.ini").c_str(), 1);
  dialog = std::make_unique<TForm2>(nullptr);
  TForm2* d = dialog.get();
  ModalScript script;
  script
      .OnForm([d] { return d; },
              [d] {
                TypeInto(d->Edit2, "dba2");
                Click(d->Button1);
              })
      .Box()
      .OnForm([d] { return d; },
              [d] {
                // Still open with what was typed; a generation chosen by keys lets it close.
                EXPECT_EQ(d->Edit2->Text(), "dba2");
                d->ComboBox1->SetFocus();
                QTest::keyClick(d->ComboBox1->Widget(), Qt::Key_Down);
                Click(d->Button1);
              });
  EXPECT_EQ(d->ShowModal(), mrOk);
  EXPECT_TRUE(script.Done());
  ASSERT_EQ(script.boxes.size(), 1);
  EXPECT_EQ(script.boxes[0].toStdString(), ChooseGenerationMessage);
  EXPECT_GE(d->ComboBox1->ItemIndex(), 0);
  EXPECT_TRUE(script.unexpected.isEmpty()) << script.unexpected.join("|").toStdString();

  // Applying without a generation is refused with the same words.
  d->ComboBox1->SetItemIndex(-1);
  TQxDb db(nullptr);
  EXPECT_THROW(d->ApplyToDb(&db), Exception);
}

}  // namespace
}  // namespace qx
