// QxTour, the demonstration application: the main window connects through the connection dialog
// before the event loop starts; cancelling that dialog ends the program.
#include <exception>

#include "demo/Unit1.h"
#include "platform/qt/Forms.h"

int main(int argc, char** argv) {
  qx::TApplication app(argc, argv);
  qx::Application->Initialize();
  qx::Application->Title = "QxTour";
  qx::TForm1* form = qx::Application->CreateForm<qx::TForm1>();
  try {
    form->ConnectAndOpen();
  } catch (const std::exception& e) {
    // Nothing of the program catches it: the application shows it and the program ends.
    qx::Application->ShowException(e);
    return 1;
  }
  qx::Application->Run();
  return 0;
}
