// The parts of the data-aware grid that live in the toolkit: the data link that tells the grid
// what its dataset did, the scroll area the grid paints, and the in-place cell editor. Only the
// grid's own sources include this.
#pragma once

#include <QAbstractScrollArea>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QValidator>
#include <functional>
#include <string>
#include <vector>

#include "platform/SysUtils.h"
#include "platform/qt/DBGrids.h"

namespace qx {

// ---- The data link: tells the grid what its dataset did.
class TGridDataLink : public TDataLink {
 public:
  explicit TGridDataLink(TDBGrid& grid) : grid_(grid) {}

 protected:
  void ActiveChanged() override { grid_.LinkActive(); }
  void LayoutChanged() override { grid_.LayoutChanged(); }
  void DataSetChanged() override { grid_.DataChanged(); }
  void DataSetScrolled(int) override { grid_.DataChanged(); }
  void RecordChanged(TField*) override { grid_.DataChanged(); }
  void EditingChanged() override { grid_.EditingChanged(); }
  void UpdateData() override { grid_.UpdateData(); }

 private:
  TDBGrid& grid_;
};

// ---- The view: a scroll area whose viewport the grid paints.
class QxGridView : public QAbstractScrollArea {
 public:
  explicit QxGridView(TDBGrid* grid) : grid_(grid) {
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setMouseTracking(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  }
  // Null once the grid is going: events that still arrive are ignored.
  TDBGrid* grid_;

 protected:
  void paintEvent(QPaintEvent*) override {
    if (grid_ == nullptr) return;
    QPainter p(viewport());
    grid_->Paint(p);
  }
  void resizeEvent(QResizeEvent* event) override {
    QAbstractScrollArea::resizeEvent(event);
    if (TDBGrid* g = grid_) CallHandler([g] { g->UpdateBufferCount(); }, g);
  }
  void keyPressEvent(QKeyEvent* event) override {
    // A key whose handling failed was still handled: it goes no further.
    bool handled = true;
    if (TDBGrid* g = grid_) CallHandler([&] { handled = g->KeyDown(event); }, g);
    if (!handled) QAbstractScrollArea::keyPressEvent(event);
  }
  void mousePressEvent(QMouseEvent* event) override {
    setFocus(Qt::MouseFocusReason);
    if (TDBGrid* g = grid_) CallHandler([&] { g->MousePress(event); }, g);
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    if (TDBGrid* g = grid_) CallHandler([&] { g->MouseMove(event); }, g);
  }
  void mouseReleaseEvent(QMouseEvent*) override {
    if (grid_ != nullptr) grid_->resizing_ = -1;
  }
  void mouseDoubleClickEvent(QMouseEvent* event) override {
    TDBGrid* g = grid_;
    if (g == nullptr) return;
    int row = -1, column = -1;
    if (g->CellAt(event->position().toPoint(), row, column) && row >= 0)
      CallHandler([g] { g->ShowEditor(); }, g);
    if (g->OnDblClick) CallHandler([g] { g->OnDblClick(g); }, g);
  }
  void wheelEvent(QWheelEvent* event) override {
    TDBGrid* g = grid_;
    int steps = event->angleDelta().y() / 120;
    if (g != nullptr && steps != 0) CallHandler([g, steps] { g->MoveRows(-3 * steps); }, g);
  }
  void focusOutEvent(QFocusEvent* event) override {
    QAbstractScrollArea::focusOutEvent(event);
    if (TDBGrid* g = grid_) CallHandler([g] { g->GridExit(); }, g);
  }
  bool focusNextPrevChild(bool) override { return false; }
};

// ---- What the editor takes: no character that Windows-1251 has no byte for, however it comes
// (typed, pasted, dropped, from an input method), since the cell would store it as "?". A change
// that would bring one in is refused whole; the characters of the last refusal stay for the
// editor to name.
class QxCodePageValidator : public QValidator {
 public:
  using QValidator::QValidator;
  State validate(QString& input, int&) const override {
    refused = CharsWithoutByte(input);
    return refused.empty() ? Acceptable : Invalid;
  }
  mutable std::vector<TCharWithoutByte> refused;
};

// ---- The in-place editor: a line edit over the selected cell.
class QxCellEditor : public QLineEdit {
 public:
  QxCellEditor(TDBGrid* grid, QWidget* parent)
      : QLineEdit(parent), grid_(grid), codePage_(new QxCodePageValidator(this)) {
    setFrame(false);
    setValidator(codePage_);
    hide();
    connect(this, &QLineEdit::textEdited, this, [this] {
      if (grid_ != nullptr) grid_->editorModified_ = true;
    });
  }
  TDBGrid* grid_;

  // At most `limit` characters, none for 0. The toolkit counts a character of the basic plane
  // as one, as the program side's Windows-1251 stores it in one byte (a character beyond that
  // plane has no byte there and is kept out). Pasted text is cut to the limit before the code
  // page is looked at, so what lies past the limit never refuses a paste. The toolkit sets the
  // text again on every new limit, which drops the selection: only a change is made.
  void SetLimit(int limit) {
    const int length = limit > 0 ? limit : kNoLimit;
    if (length != maxLength()) setMaxLength(length);
  }

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    TDBGrid* g = grid_;
    if (g == nullptr) return;
    switch (event->key()) {
      case Qt::Key_Escape:
      case Qt::Key_Up:
      case Qt::Key_Down:
      case Qt::Key_PageUp:
      case Qt::Key_PageDown:
      case Qt::Key_Tab:
      case Qt::Key_Backtab:
      case Qt::Key_Return:
      case Qt::Key_Enter:
      case Qt::Key_Insert: {
        bool handled = true;
        CallHandler([&] { handled = g->KeyDown(event); }, g);
        if (handled) return;
        break;
      }
      default:
        break;
    }
    if (Changes(event)) {
      bool allowed = false;
      CallHandler([&] { allowed = g->CanEditModify() && Acceptable(event->text()); }, g);
      if (!allowed) return;
      // The cell being changed is in view, wherever the bar had scrolled the columns.
      CallHandler([g] { g->MakeColumnVisible(g->SelectedIndex()); }, g);
    }
    TakeIn(event->matches(QKeySequence::Paste) ? kTellWhich : kKeepOut,
           [&] { QLineEdit::keyPressEvent(event); });
  }
  void inputMethodEvent(QInputMethodEvent* event) override {
    TakeIn(kTellWhich, [&] { QLineEdit::inputMethodEvent(event); });
  }
  void dropEvent(QDropEvent* event) override {
    TakeIn(kTellWhich, [&] { QLineEdit::dropEvent(event); });
  }
  void contextMenuEvent(QContextMenuEvent* event) override {
    // The menu's "Paste" runs while the menu is shown.
    TakeIn(kTellWhich, [&] { QLineEdit::contextMenuEvent(event); });
  }
  void focusOutEvent(QFocusEvent* event) override {
    QLineEdit::focusOutEvent(event);
    if (TDBGrid* g = grid_) CallHandler([g] { g->GridExit(); }, g);
  }
  bool focusNextPrevChild(bool) override { return false; }

 private:
  static bool Changes(QKeyEvent* event) {
    return event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete ||
           event->matches(QKeySequence::Paste) || event->matches(QKeySequence::Cut) ||
           (!event->text().isEmpty() && event->text().at(0).isPrint());
  }
  // The toolkit's own default length of a line edit.
  static constexpr int kNoLimit = 32767;

  // What the user learns of a change the code page refused: a typed character is kept out, as a
  // character past the length is, and the platform beeps; text that came at once (pasted,
  // dropped, from an input method) is refused whole with a message naming the characters, since
  // leaving some of them out would change it unseen.
  enum Refusal { kKeepOut, kTellWhich };
  void TakeIn(Refusal refusal, const std::function<void()>& change) {
    codePage_->refused.clear();
    change();
    if (codePage_->refused.empty() || grid_ == nullptr) return;
    const std::vector<TCharWithoutByte> refused = std::move(codePage_->refused);
    codePage_->refused.clear();
    if (refusal == kKeepOut) {
      QApplication::beep();
      return;
    }
    std::string names;
    for (const TCharWithoutByte& c : refused)
      names += (names.empty() ? " " : ", ") + CodePointName(c.code);
    CallHandler(
        [&] {
          throw EConvertError("The text holds characters that Windows-1251 has no byte for:" +
                              names + ". The cell keeps its text.");
        },
        grid_);
  }
  QxCodePageValidator* codePage_;

  // Characters the selected field takes.
  bool Acceptable(const QString& text) const {
    TField* field = grid_->SelectedField();
    if (field == nullptr) return false;
    for (char c : FromQString(text))
      if (!field->IsValidChar(c)) return false;
    return true;
  }
};

}  // namespace qx
