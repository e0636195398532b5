// Helpers of the toolkit layer's tests: answering the message boxes that a step shows (they run
// a nested event loop) and typing characters of any script.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QStringList>
#include <QTest>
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

// Types one character into `target` as a key would give it: an ASCII character with its key,
// any other with its text alone.
inline void TypeChar(QWidget* target, QChar c) {
  const Qt::Key key = c.unicode() < 0x80 ? QTest::asciiToKey(c.toLatin1()) : Qt::Key_unknown;
  QTest::sendKeyEvent(QTest::Click, target, key, QString(c), Qt::NoModifier);
}

}  // namespace qx::test
