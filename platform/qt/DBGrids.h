// The data-aware grid: the rows of a data source's dataset under a title row, with an indicator
// column for the current row's state, read-only or editable.
//
// The grid follows its dataset through a data link whose buffer count is the number of rows the
// grid can show, so the dataset holds only those rows in its ring; a table of any size opens and
// scrolls without reading all its rows. The vertical scroll bar shows the dataset's position:
// RecNo among RecordCount when the dataset is sequenced and knows its count, else only whether it
// stands at the start, in the middle or at the end.
//
// Editing goes through the fields: an in-place editor shows the selected field's Text and writes
// it back with SetText when the cell is left; it takes no more characters than a string field
// holds (its Size, one Windows-1251 byte per character), so what is typed is what is stored;
// leaving the row posts the record (the dataset's own check of its browse mode), Esc first undoes
// the editor's change and then cancels the record, Insert inserts a record and Delete (or
// Ctrl+Delete) deletes the current one, after asking when dgConfirmDelete is set.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "platform/DB.h"
#include "platform/qt/Forms.h"

class QKeyEvent;
class QLineEdit;
class QMouseEvent;
class QPainter;
class QRect;
class QScrollBar;

namespace qx {

enum TDBGridOption : uint8_t {
  dgEditing,
  dgAlwaysShowEditor,
  dgTitles,
  dgIndicator,
  dgColumnResize,
  dgColLines,
  dgRowLines,
  dgTabs,
  dgRowSelect,
  dgAlwaysShowSelection,
  dgConfirmDelete,
  dgCancelOnExit,
};

class TDBGridOptions {
 public:
  constexpr TDBGridOptions() = default;
  constexpr TDBGridOptions(std::initializer_list<TDBGridOption> options) {
    for (TDBGridOption o : options) bits_ = static_cast<uint16_t>(bits_ | (1u << o));
  }
  constexpr bool Contains(TDBGridOption o) const { return (bits_ & (1u << o)) != 0; }
  constexpr bool operator==(const TDBGridOptions&) const = default;

 private:
  uint16_t bits_ = 0;
};

// The options a new grid has.
inline constexpr TDBGridOptions DefaultDBGridOptions{
    dgEditing,  dgTitles, dgIndicator,     dgColumnResize, dgColLines,
    dgRowLines, dgTabs,   dgConfirmDelete, dgCancelOnExit};

// The confirmation asked before a record is deleted.
inline constexpr const char* DeleteRecordQuestion = "Delete record?";

class QxGridView;
class QxCellEditor;
class TGridDataLink;

class TDBGrid : public TControl {
 public:
  explicit TDBGrid(TComponent* owner);
  ~TDBGrid() override;

  TDataSource* DataSource() const;
  void SetDataSource(TDataSource* source);
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool value);
  TDBGridOptions Options() const { return options_; }
  void SetOptions(TDBGridOptions value);

  // The columns: the dataset's visible fields, in field order.
  int ColumnCount() const { return static_cast<int>(columns_.size()); }
  TField* ColumnField(int column) const { return columns_.at(column).field; }
  int ColumnWidth(int column) const { return columns_.at(column).width; }
  void SetColumnWidth(int column, int width);
  // The selected column, and its field (null without columns).
  int SelectedIndex() const { return selectedIndex_; }
  void SetSelectedIndex(int column);
  TField* SelectedField() const;

  // Data rows that fit in the grid: the data link's buffer count.
  int VisibleRowCount() const;
  // The text the grid shows in a cell; rows count from the first row shown.
  std::string CellText(int row, int column) const;
  // Where a cell is in the grid's view; rows count from the first row shown.
  QRect CellRect(int row, int column) const;
  // The in-place editor: shown or not, and its text.
  bool EditorMode() const;
  void SetEditorMode(bool value);
  std::string EditorText() const;
  const TDataLink& DataLink() const;
  QScrollBar* VerticalScrollBar() const;

 private:
  friend class QxGridView;
  friend class QxCellEditor;
  friend class TGridDataLink;
  struct Column {
    TField* field;
    int width;
  };

  // From the data link.
  void LinkActive();
  void LayoutChanged();
  void DataChanged();
  void EditingChanged();
  void UpdateData();

  // Geometry.
  int TitleHeight() const;
  int RowHeight() const;
  int IndicatorWidth() const;
  int ColumnLeft(int column) const;
  // The row and column at a point of the view, -1 when none; row -1 for the titles.
  bool CellAt(QPoint p, int& row, int& column) const;
  int ColumnBorderAt(QPoint p) const;
  void MakeColumnVisible(int column);
  void UpdateBufferCount();
  void UpdateScrollBars();
  void Paint(QPainter& p);
  void PaintIndicator(QPainter& p, QRect r, TDataSetState state) const;
  int DefaultWidth(const TField* field) const;

  // Input.
  bool KeyDown(QKeyEvent* event);
  void MousePress(QMouseEvent* event);
  void MouseMove(QMouseEvent* event);
  void ScrollAction(int action);
  void GridExit();
  // Moves the current row by `distance`, or to the first or the last.
  void MoveRows(int distance);
  void MoveColumn(int column);
  void JumpTo(int position);
  void InsertRecord();
  void DeleteRecord();
  void Escape();

  // The in-place editor.
  bool CanEditModify();
  // The most characters the selected field takes from the editor: a string field's Size, 0 for
  // no limit.
  int EditLimit() const;
  void ShowEditor();
  void HideEditor();
  // Writes the editor's text to its field, then hides it.
  void LeaveEditor();
  void ResetEditor();
  void PlaceEditor();

  std::unique_ptr<TGridDataLink> link_;
  QxGridView* view_;
  QxCellEditor* editor_;
  std::vector<Column> columns_;
  TDBGridOptions options_ = DefaultDBGridOptions;
  bool readOnly_ = false;
  int selectedIndex_ = 0;
  int leftColumn_ = 0;
  bool editorModified_ = false;
  int resizing_ = -1;
  int resizeStart_ = 0;
};

}  // namespace qx
