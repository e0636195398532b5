// What the demo's tests share: a sample installation made by the test (the engine's client
// libraries, the sample databases of generations 7 and 10 registered for the current user in a
// registry of the test's own), a script that acts on modal windows as a person would, input
// helpers and the pictures of the forms saved beside the test programs.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "components/QxDb.h"
#include "engine/tool/SampleData.h"
#include "platform/WinApi.h"
#include "platform/qt/Forms.h"
#include "platform/qt/StdCtrls.h"
#include "tests/OutputFolder.h"

namespace qx::test {

inline constexpr const char* kGen7Key = "Software\\EngineVendor\\Server Engine\\7.0";
inline constexpr const char* kGen9Key = "Software\\EngineVendor\\Server Engine\\9.0";
inline constexpr const char* kGen10Key = "Software\\EngineVendor\\SQL Engine\\10.0";
// The sample password the tests give the databases, through the setting the dialog reads.
inline constexpr const char* kSamplePassword = "tour-test-pw";

// A sample installation in a temporary folder: Prefix/lib stands for the engine's folder of
// system files (a link to the output folder, where the client and bridge libraries are),
// Prefix/aqxtour.db the sample database of generation 7 and Prefix/samples/demo.db that of
// generation 10. Both generations are registered for the current user; the machine's registry
// file does not exist.
class TourInstallation {
 public:
  TourInstallation() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qxtour-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    prefix = pattern;
    std::filesystem::create_directory_symlink(OutputFolder(), prefix + "/lib");
    std::filesystem::create_directories(prefix + "/samples");
    userRegistry = prefix + "/user.ini";
    setenv("QX_REGISTRY_USER", userRegistry.c_str(), 1);
    setenv("QX_REGISTRY_MACHINE", (prefix + "/machine.ini").c_str(), 1);
    setenv("QX_SAMPLE_PASSWORD", kSamplePassword, 1);
    gen7Db = prefix + "/aqxtour.db";
    gen10Db = prefix + "/samples/demo.db";
    engine::CreateSampleDatabase(gen7Db, "dba", kSamplePassword, {});
    RegistryWriter user(HKEY::CurrentUser);
    user.SetValue(kGen7Key, "Location", prefix);
    user.SetValue(kGen10Key, "Location", prefix);
    user.SetValue(kGen10Key, "Samples Location", prefix + "/samples");
  }
  ~TourInstallation() {
    std::error_code ec;
    std::filesystem::remove_all(prefix, ec);
  }
  // The database of generation 10, made only by the tests that use it.
  void MakeGen10Database() const {
    engine::CreateSampleDatabase(gen10Db, "dba", kSamplePassword, {});
  }
  // Points a connection component at a sample database, as the dialog would.
  void Configure(TQxDb& db, TQxVersion version, const std::string& file) const {
    db.SetQxVersion(version);
    db.SetQxSysDllPath(prefix + "/lib/");
    db.ConnectParams()->LoginUid = "dba";
    db.ConnectParams()->LoginPwd = kSamplePassword;
    db.ConnectParams()->DatabaseFile = file;
    db.ConnectParams()->ServerName = version == qx70 ? "qx_tour_70" : "qx_tour_100";
  }

  std::string prefix;
  std::string userRegistry;
  std::string gen7Db;
  std::string gen10Db;
};

// Acts on the modal windows that the code under test shows, one step after another: each step
// waits until its window is the active modal one, then acts on it once the event that found it is
// done (an action may itself show a modal window, which a later step answers). Once the steps
// are used up, any modal window left is answered (a box with OK, a form closed) and counted as
// unexpected, so that a stray window never blocks a test.
class ModalScript {
 public:
  ModalScript() {
    QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
    timer_.start(5);
  }
  // When `form()` is the active modal window, run `act`.
  ModalScript& OnForm(std::function<TForm*()> form, std::function<void()> act) {
    steps_.push_back({[form](QWidget* m) {
                        TForm* f = form();
                        return f != nullptr && m == f->Widget();
                      },
                      [act](QWidget*) { act(); }});
    return *this;
  }
  // When a message box shows: keep its text and caption, run `before` (with the box still
  // shown), then press its button.
  ModalScript& Box(std::function<void()> before = nullptr,
                   QMessageBox::StandardButton button = QMessageBox::Ok) {
    steps_.push_back({[](QWidget* m) { return qobject_cast<QMessageBox*>(m) != nullptr; },
                      [this, before, button](QWidget* m) {
                        QPointer<QMessageBox> box = qobject_cast<QMessageBox*>(m);
                        boxes << box->text();
                        captions << box->windowTitle();
                        if (before) before();
                        if (box != nullptr) Press(box, button);
                      }});
    return *this;
  }
  // Every step has been taken and has acted.
  bool Done() const { return steps_.empty() && !pending_ && acting_ == 0; }

  QStringList boxes;
  QStringList captions;
  QStringList unexpected;

 private:
  struct Step {
    std::function<bool(QWidget*)> ready;
    std::function<void(QWidget*)> act;
  };
  static void Press(QMessageBox* box, QMessageBox::StandardButton button) {
    if (QAbstractButton* b = box->button(button)) b->click();
  }
  void Poll() {
    QWidget* m = QApplication::activeModalWidget();
    if (m == nullptr || !m->isVisible() || pending_) {
      stray_ = nullptr;
      return;
    }
    if (steps_.empty()) {
      // A window that stays up for a while after the last step was not expected.
      if (m != stray_) {
        stray_ = m;
        strayPolls_ = 0;
      }
      if (++strayPolls_ < 20) return;
      auto* box = qobject_cast<QMessageBox*>(m);
      unexpected << (box != nullptr ? box->text() : m->windowTitle());
      if (box != nullptr)
        Press(box, QMessageBox::Ok);
      else
        m->close();
      stray_ = nullptr;
      return;
    }
    // A box that a step took may show again while that step's action runs a nested loop.
    for (const QPointer<QWidget>& t : taken_)
      if (t == m) return;
    if (!steps_.front().ready(m)) return;
    if (qobject_cast<QMessageBox*>(m) != nullptr) taken_.push_back(m);
    Step step = std::move(steps_.front());
    steps_.pop_front();
    QPointer<QWidget> target = m;
    pending_ = true;
    QTimer::singleShot(0, [this, step, target] {
      pending_ = false;
      if (target == nullptr) return;
      ++acting_;
      step.act(target);
      --acting_;
    });
  }

  std::deque<Step> steps_;
  QTimer timer_;
  bool pending_ = false;
  // Steps whose action is under way (an action may run a nested loop in which the next acts).
  int acting_ = 0;
  std::vector<QPointer<QWidget>> taken_;
  QPointer<QWidget> stray_;
  int strayPolls_ = 0;
};

// Input as a person gives it.
inline void Click(TControl* control) {
  QTest::mouseClick(control->Widget(), Qt::LeftButton);
}
inline void TypeInto(TEdit* edit, const std::string& text) {
  auto* line = static_cast<QLineEdit*>(edit->Widget());
  line->setFocus();
  QTest::keyClick(line, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(line, Qt::Key_Delete);
  QTest::keyClicks(line, ToQString(text));
}

// Saves a picture of the form into the output folder, for a look by eye.
inline void SavePicture(TForm* form, const char* name) {
  QCoreApplication::processEvents();
  const QString path = QString::fromStdString(OutputFolder()) + "/QxTour_" + name + ".png";
  EXPECT_TRUE(form->Widget()->grab().save(path)) << path.toStdString();
}

}  // namespace qx::test
