// The data-aware grid's input: keys, mouse, the scroll bar's actions, and the in-place editor.
#include <QScrollBar>
#include <algorithm>

#include "platform/qt/DBGridWidgets.h"
#include "platform/qt/DBGrids.h"

namespace qx {

// ---- Input.

bool TDBGrid::KeyDown(QKeyEvent* event) {
  // The result tells the widget that sent the key whether it is used up. On false the view and the
  // cell editor go on to their toolkit base class with it.
  bool ctrl = event->modifiers() & Qt::ControlModifier;
  switch (event->key()) {
    case Qt::Key_Up:
      MoveRows(-1);
      return true;
    case Qt::Key_Down:
      MoveRows(1);
      return true;
    case Qt::Key_PageUp:
      MoveRows(-VisibleRowCount());
      return true;
    case Qt::Key_PageDown:
      MoveRows(VisibleRowCount());
      return true;
    case Qt::Key_Home:
      if (ctrl)
        MoveRows(INT32_MIN);
      else
        MoveColumn(0);
      return true;
    case Qt::Key_End:
      if (ctrl)
        MoveRows(INT32_MAX);
      else
        MoveColumn(ColumnCount() - 1);
      return true;
    case Qt::Key_Left:
      MoveColumn(selectedIndex_ - 1);
      return true;
    case Qt::Key_Right:
      MoveColumn(selectedIndex_ + 1);
      return true;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: {
      if (!options_.Contains(dgTabs)) return false;
      bool back = event->key() == Qt::Key_Backtab || (event->modifiers() & Qt::ShiftModifier);
      int next = selectedIndex_ + (back ? -1 : 1);
      // With 5 columns, Tab on column 4 gives 5, which is outside, so the row moves by 1 and
      // column 0 is selected. When no row was moved, the column stays as well.
      if (next < 0 || next >= ColumnCount()) {
        // Past the last column the next row begins, before the first the prior row ends.
        LeaveEditor();
        int rowsMoved = link_->Active() ? link_->DataSet()->MoveBy(back ? -1 : 1) : 0;
        if (rowsMoved != 0) MoveColumn(back ? ColumnCount() - 1 : 0);
      } else {
        MoveColumn(next);
      }
      return true;
    }
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_F2:
      if (EditorMode()) {
        LeaveEditor();
      } else {
        ShowEditor();
      }
      return true;
    case Qt::Key_Escape:
      Escape();
      return true;
    case Qt::Key_Insert:
      // Ctrl+Insert and Shift+Insert are the toolkit's copy and paste, so they are left to the
      // widget.
      if (ctrl || event->modifiers() & Qt::ShiftModifier) return false;
      InsertRecord();
      return true;
    // The cell editor does not forward Delete, so while it has the focus the key erases text and
    // not the record.
    case Qt::Key_Delete:
      DeleteRecord();
      return true;
    default:
      break;
  }
  // A character starts the editor with it in place of the cell's text.
  QString text = event->text();
  if (!ctrl && !text.isEmpty() && text.at(0).isPrint() && !EditorMode() &&
      options_.Contains(dgEditing)) {
    ShowEditor();
    // ShowEditor may decline, for instance on a blob field or with no records. The character is
    // then dropped, though the key still counts as handled.
    if (EditorMode()) {
      editor_->selectAll();
      // Sending the key to the editor takes it through the same checks as a character typed there:
      // edit rights, the field's valid characters and the code page.
      QKeyEvent copy(event->type(), event->key(), event->modifiers(), text);
      QApplication::sendEvent(editor_, &copy);
    }
    return true;
  }
  return false;
}

void TDBGrid::MoveRows(int distance) {
  if (!link_->Active()) return;
  // The typed text must be stored before the dataset moves, because UpdateData writes into
  // whatever record is current.
  LeaveEditor();
  TDataSet* ds = link_->DataSet();
  if (distance == INT32_MIN)
    ds->First();
  else if (distance == INT32_MAX)
    ds->Last();
  else
    ds->MoveBy(distance);
}

void TDBGrid::MoveColumn(int column) {
  if (columns_.empty()) return;
  column = std::clamp(column, 0, ColumnCount() - 1);
  // UpdateData finds its field through selectedIndex_, and SetSelectedIndex hides the editor
  // without storing, so the text is stored first.
  if (EditorMode()) UpdateData();
  SetSelectedIndex(column);
}

void TDBGrid::ScrollAction(int action) {
  if (!link_->Active()) return;
  switch (action) {
    case QAbstractSlider::SliderSingleStepAdd:
      MoveRows(1);
      break;
    case QAbstractSlider::SliderSingleStepSub:
      MoveRows(-1);
      break;
    case QAbstractSlider::SliderPageStepAdd:
      MoveRows(VisibleRowCount());
      break;
    case QAbstractSlider::SliderPageStepSub:
      MoveRows(-VisibleRowCount());
      break;
    case QAbstractSlider::SliderToMinimum:
      MoveRows(INT32_MIN);
      break;
    case QAbstractSlider::SliderToMaximum:
      MoveRows(INT32_MAX);
      break;
    default:
      // The thumb is dragged: the dataset moves when it is let go.
      return;
  }
  // The bar shows where the dataset went, not where the action would have put it.
  QScrollBar* bar = view_->verticalScrollBar();
  // At this point the toolkit has moved the slider position but not yet the value, which it takes
  // from the position afterwards. Setting the position back to the dataset's value keeps that
  // later step from undoing the update.
  UpdateScrollBars();
  bar->setSliderPosition(bar->value());
}

void TDBGrid::JumpTo(int position) {
  if (!link_->Active()) return;
  TDataSet* ds = link_->DataSet();
  QScrollBar* bar = view_->verticalScrollBar();
  // The two ends work for any dataset. A place between them is followed only when the bar counts
  // records; on the coarse range of 0 to 4 it names no record, and the update below puts the thumb
  // back.
  if (position <= bar->minimum()) {
    MoveRows(INT32_MIN);
  } else if (position >= bar->maximum()) {
    MoveRows(INT32_MAX);
  } else if (bar->maximum() > 4 || ds->IsSequenced()) {
    LeaveEditor();
    // The bar counts from 0 and records from 1, so position 9 is record 10. If SetRecNo leaves the
    // dataset at record 3, MoveBy gets 7.
    int target = position + 1;
    // A dataset that positions by number does so at once; otherwise step there.
    ds->SetRecNo(target);
    if (ds->RecNo() != target) ds->MoveBy(target - ds->RecNo());
  }
  UpdateScrollBars();
}

void TDBGrid::MousePress(QMouseEvent* event) {
  QPoint p = event->position().toPoint();
  if (event->button() != Qt::LeftButton) return;
  if (int border = ColumnBorderAt(p); border >= 0) {
    resizing_ = border;
    // This is the x at which the column would have no width. A press at 200 on a column 80 wide
    // gives 120, and dragging to 230 then makes it 110 wide.
    resizeStart_ = p.x() - columns_[border].width;
    return;
  }
  int row = -1, column = -1;
  if (!CellAt(p, row, column) || row < 0) return;
  int active = link_->ActiveRecord();
  if (row != active) {
    LeaveEditor();
    // Both numbers are rows of the link's buffer, so their difference is the distance to move:
    // from active row 2, a click on row 5 moves by 3.
    link_->DataSet()->MoveBy(row - active);
    SetSelectedIndex(column);
  } else if (column == selectedIndex_) {
    ShowEditor();
  } else {
    MoveColumn(column);
  }
}

void TDBGrid::MouseMove(QMouseEvent* event) {
  QPoint p = event->position().toPoint();
  if (resizing_ >= 0 && (event->buttons() & Qt::LeftButton)) {
    SetColumnWidth(resizing_, p.x() - resizeStart_);
    return;
  }
  // The view tracks the mouse with no button down, so the cursor shows beforehand where a press
  // would start resizing.
  view_->viewport()->setCursor(ColumnBorderAt(p) >= 0 ? Qt::SplitHCursor : Qt::ArrowCursor);
}

void TDBGrid::GridExit() {
  // Only a move to another control of the same window leaves the grid; a message box or another
  // window taking the focus does not.
  QWidget* to = QApplication::focusWidget();
  if (to == nullptr || to == view_ || to == editor_ || to->window() != view_->window() ||
      !link_->Active())
    return;
  view_->viewport()->update();
  TDataSet* ds = link_->DataSet();
  // Storing comes before the test for an untouched new record. Otherwise a record whose only input
  // is still in the editor could count as unmodified and be cancelled.
  UpdateData();
  if (options_.Contains(dgCancelOnExit) && ds->State() == dsInsert && !ds->Modified()) ds->Cancel();
}

void TDBGrid::InsertRecord() {
  if (!CanEditModify()) return;
  LeaveEditor();
  link_->DataSet()->Insert();
}

void TDBGrid::DeleteRecord() {
  if (!link_->Active() || readOnly_ || !options_.Contains(dgEditing)) return;
  TDataSet* ds = link_->DataSet();
  if (!ds->CanModify() || ds->IsEmpty()) return;
  if (options_.Contains(dgConfirmDelete) && qx::MessageBox(nullptr, DeleteRecordQuestion, "Confirm",
                                                           MB_OKCANCEL | MB_ICONQUESTION) != IDOK)
    return;
  // The editor is hidden without storing, since its text belongs to the record about to go.
  HideEditor();
  ds->Delete();
}

void TDBGrid::Escape() {
  if (!link_->Active()) return;
  if (EditorMode() && editorModified_) {
    // The first Esc takes back what was typed in the cell, the next one the record's changes.
    editorModified_ = false;
    // ResetEditor works only on a visible editor, so it has to run before HideEditor.
    ResetEditor();
    HideEditor();
    return;
  }
  HideEditor();
  link_->DataSet()->Cancel();
}

// ---- The in-place editor.

bool TDBGrid::CanEditModify() {
  if (!link_->Active() || readOnly_ || !options_.Contains(dgEditing)) return false;
  TField* field = SelectedField();
  if (field == nullptr || !field->CanModify()) return false;
  // This is a request to begin editing and not a mere question, so it comes after the checks that
  // can refuse.
  return link_->Edit();
}

int TDBGrid::EditLimit() const {
  const TField* field = SelectedField();
  if (field == nullptr) return 0;
  switch (field->DataType()) {
    case ftString:
    case ftFixedChar:
    case ftWideString:
      return field->Size();
    default:
      return 0;
  }
}

bool TDBGrid::EditorMode() const {
  // Visibility is the only record of the mode. A toolkit widget counts as visible only when its
  // parents are shown too, so the mode stays off in a hidden window.
  return editor_->isVisible();
}

void TDBGrid::SetEditorMode(bool value) {
  if (value)
    ShowEditor();
  else
    HideEditor();
}

std::string TDBGrid::EditorText() const {
  return FromQString(editor_->text());
}

void TDBGrid::ShowEditor() {
  if (EditorMode() || !link_->Active() || readOnly_ || !options_.Contains(dgEditing) ||
      link_->RecordCount() == 0)
    return;
  TField* field = SelectedField();
  if (field == nullptr || !field->CanModify() || field->IsBlob()) return;
  // Opening the editor does not start an edit of the record; the editor asks for that at the first
  // changing key. Setting the text from code does not raise textEdited, so the flag stays false.
  editorModified_ = false;
  editor_->SetLimit(EditLimit());
  editor_->setText(ToQString(field->Text()));
  // The cell being edited comes into view, wherever the bar had scrolled the columns.
  MakeColumnVisible(selectedIndex_);
  editor_->show();
  editor_->setFocus(Qt::OtherFocusReason);
  editor_->selectAll();
}

void TDBGrid::HideEditor() {
  if (!EditorMode()) return;
  // Hiding takes the focus away, so it is asked for first. The view gets the focus only if the
  // editor had it, and a close from elsewhere does not steal it.
  bool hadFocus = editor_->hasFocus();
  editor_->hide();
  if (hadFocus) view_->setFocus(Qt::OtherFocusReason);
}

void TDBGrid::LeaveEditor() {
  if (!EditorMode()) return;
  UpdateData();
  HideEditor();
}

void TDBGrid::ResetEditor() {
  if (!EditorMode()) return;
  if (TField* field = SelectedField(); field != nullptr && link_->Active()) {
    editor_->SetLimit(EditLimit());
    // The same text stays as it is, with its selection.
    QString text = ToQString(field->Text());
    if (text != editor_->text()) {
      editor_->setText(text);
      editor_->selectAll();
    }
    editorModified_ = false;
  }
  PlaceEditor();
}

void TDBGrid::PlaceEditor() {
  // A column scrolled off to the left gets an empty rectangle and not a hidden editor, so the mode
  // and the typed text survive until it is scrolled back.
  if (columns_.empty() || selectedIndex_ < leftColumn_) {
    editor_->setGeometry(0, 0, 0, 0);
    return;
  }
  editor_->setGeometry(CellRect(link_->ActiveRecord(), selectedIndex_).adjusted(1, 1, -1, -1));
}

}  // namespace qx
