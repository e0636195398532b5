// Helpers of the toolkit layer's tests: answering the message boxes that a step shows (they run
// a nested event loop) and sending keys where the focus is.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QStringList>
#include <QTimer>
#include <memory>

namespace qx::test {

// While it lives, every message box that shows is answered with `button` and its text kept.
class BoxAnswerer {
 public:
  explicit BoxAnswerer(QMessageBox::StandardButton button) : button_(button) {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr || !box->isVisible()) return;
      texts << box->text();
      if (QAbstractButton* b = box->button(button_)) b->click();
    });
    timer_.start(5);
  }
  QStringList texts;

 private:
  QMessageBox::StandardButton button_;
  QTimer timer_;
};

}  // namespace qx::test
