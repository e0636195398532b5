// The program's start: the main window connects before the event loop runs, and cancelling its
// dialog ends the program even though the event loop has not started.
#include <QElapsedTimer>

#include "demo/Unit1.h"
#include "demo/Unit2.h"
#include "demo/tests/TourTestSupport.h"

namespace qx {
namespace {

using test::Click;
using test::ModalScript;

TEST(TourStartupTest, CancelInTheFirstDialogEndsTheProgram) {
  test::TourInstallation install;
  int argc = 1;
  char name[] = "QxTour";
  char* argv[] = {name, nullptr};
  // An application object of the test's own, standing in for the program's.
  TApplication app(argc, argv);
  TForm1* form = app.CreateForm<TForm1>();
  ASSERT_EQ(app.MainForm(), form);
  QPointer<QWidget> alive = form->Widget();
  ModalScript script;
  script.OnForm([form] { return dynamic_cast<TForm*>(form->FindComponent("Form2")); },
                [form] { Click(dynamic_cast<TForm2*>(form->FindComponent("Form2"))->Button2); });
  form->ConnectAndOpen();
  EXPECT_TRUE(script.Done());
  EXPECT_TRUE(app.Terminated());
  EXPECT_FALSE(form->QxDb1->Active());
  EXPECT_EQ(form->FindComponent("Form2"), nullptr);
  // The event loop ends at once.
  QElapsedTimer running;
  running.start();
  app.Run();
  EXPECT_LT(running.elapsed(), 5000);
  EXPECT_TRUE(script.unexpected.isEmpty()) << script.unexpected.join("|").toStdString();
}

}  // namespace
}  // namespace qx
