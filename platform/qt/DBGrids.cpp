// The data-aware grid: its columns from the dataset's fields, following the dataset through the
// data link, its geometry, the scroll bars driven by the dataset's position, and painting the rows
// the data link holds. Keys, mouse and the in-place editor are in DBGridInput.cpp.
#include "platform/qt/DBGrids.h"

#include <QPainterPath>
#include <QScrollBar>
#include <algorithm>

#include "platform/qt/DBGridWidgets.h"

namespace qx {

namespace {

// Paint aligns these types to the right and the others, dates included, to the left.
bool IsNumeric(TFieldType type) {
  switch (type) {
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftFloat:
    case ftCurrency:
    case ftBCD:
    case ftAutoInc:
    case ftLargeint:
    case ftFMTBcd:
      return true;
    default:
      return false;
  }
}

// Puts the link's active record back however the caller leaves.
class ActiveRecordKeeper {
 public:
  explicit ActiveRecordKeeper(TDataLink& link) : link_(link), saved_(link.ActiveRecord()) {}
  // The destructor also runs when reading a field throws, which Paint catches for each cell.
  // Without it the link would stay on the row last read, and the current row would change by being
  // painted.
  ~ActiveRecordKeeper() { link_.SetActiveRecord(saved_); }
  ActiveRecordKeeper(const ActiveRecordKeeper&) = delete;
  ActiveRecordKeeper& operator=(const ActiveRecordKeeper&) = delete;

 private:
  TDataLink& link_;
  int saved_;
};

}  // namespace

// ---- TDBGrid.

TDBGrid::TDBGrid(TComponent* owner)
    : TControl(owner, new QxGridView(this)), link_(std::make_unique<TGridDataLink>(*this)) {
  view_ = static_cast<QxGridView*>(Widget());
  // As a child of the viewport the editor uses the same coordinates as CellRect, and the toolkit
  // deletes it together with the viewport.
  editor_ = new QxCellEditor(this, view_->viewport());
  view_->resize(320, 120);
  // This signal comes from user actions on the bar and not from setValue, so the grid's own
  // updates do not come back as moves.
  QObject::connect(
      view_->verticalScrollBar(), &QScrollBar::actionTriggered, view_,
      [this](int action) { CallHandler([this, action] { ScrollAction(action); }, this); });
  QObject::connect(view_->verticalScrollBar(), &QScrollBar::sliderReleased, view_, [this] {
    int position = view_->verticalScrollBar()->sliderPosition();
    CallHandler([this, position] { JumpTo(position); }, this);
  });
  // The value is the index of the first column shown, not a distance in pixels.
  QObject::connect(view_->horizontalScrollBar(), &QScrollBar::valueChanged, view_, [this](int v) {
    leftColumn_ = v;
    PlaceEditor();
    view_->viewport()->update();
  });
  UpdateScrollBars();
}

TDBGrid::~TDBGrid() {
  // Events can still reach the widgets while they are being taken down, and their handlers test
  // this pointer before they use the grid.
  view_->grid_ = nullptr;
  editor_->grid_ = nullptr;
  link_.reset();
}

TDataSource* TDBGrid::DataSource() const {
  return link_->DataSource();
}

void TDBGrid::SetDataSource(TDataSource* source) {
  link_->SetDataSource(source);
  UpdateBufferCount();
  LayoutChanged();
}

void TDBGrid::SetReadOnly(bool value) {
  readOnly_ = value;
  // Text typed but not yet stored is dropped here, as HideEditor does not write it to the field.
  if (value) HideEditor();
}

void TDBGrid::SetOptions(TDBGridOptions value) {
  options_ = value;
  if (!value.Contains(dgEditing)) HideEditor();
  // Titles take up a row's height, so switching them changes how many rows fit. With a viewport of
  // 120 and rows of 20 it is 5 rows with titles and 6 without.
  UpdateBufferCount();
  view_->viewport()->update();
}

void TDBGrid::SetColumnWidth(int column, int width) {
  // The lower bound keeps a column from vanishing when its border is dragged past its left edge: a
  // width of -30 becomes 4. An index out of range throws.
  columns_.at(column).width = std::max(4, width);
  UpdateScrollBars();
  PlaceEditor();
  view_->viewport()->update();
}

void TDBGrid::SetSelectedIndex(int column) {
  if (columns_.empty()) return;
  column = std::clamp(column, 0, ColumnCount() - 1);
  // Selecting the same column again returns before HideEditor, so an open editor stays open.
  if (column == selectedIndex_) return;
  // The editor is tied to the selected column and must close before the index changes. Callers
  // that want the text kept store it first, as MoveColumn does.
  HideEditor();
  selectedIndex_ = column;
  MakeColumnVisible(column);
  view_->viewport()->update();
}

TField* TDBGrid::SelectedField() const {
  if (columns_.empty()) return nullptr;
  return columns_[std::clamp(selectedIndex_, 0, ColumnCount() - 1)].field;
}

const TDataLink& TDBGrid::DataLink() const {
  return *link_;
}

QScrollBar* TDBGrid::VerticalScrollBar() const {
  return view_->verticalScrollBar();
}

// ---- Following the dataset.

void TDBGrid::LinkActive() {
  // The editor closes without storing, because the field it was opened on may no longer be there.
  HideEditor();
  LayoutChanged();
}

void TDBGrid::LayoutChanged() {
  // The new list is built beside the old one, which is still needed to look up the widths.
  std::vector<Column> columns;
  if (link_->Active()) {
    TFields& fields = link_->DataSet()->Fields();
    for (int i = 0; i < fields.Count(); ++i) {
      TField* f = fields[i];
      if (!f->Visible()) continue;
      // A column keeps the width the user gave it while its field stays.
      auto same = std::find_if(columns_.begin(), columns_.end(),
                               [f](const Column& c) { return c.field == f; });
      columns.push_back({f, same != columns_.end() ? same->width : DefaultWidth(f)});
    }
  }
  columns_ = std::move(columns);
  // When 6 columns shrink to 3, a selection of 5 becomes 2. With no columns the index rests at 0,
  // and users of it test for an empty list.
  selectedIndex_ = std::clamp(selectedIndex_, 0, std::max(0, ColumnCount() - 1));
  leftColumn_ = std::min(leftColumn_, std::max(0, ColumnCount() - 1));
  // This can lower leftColumn_, so it runs before ResetEditor, which places the editor by that
  // column.
  UpdateScrollBars();
  ResetEditor();
  view_->viewport()->update();
}

void TDBGrid::DataChanged() {
  UpdateScrollBars();
  ResetEditor();
  view_->viewport()->update();
}

void TDBGrid::EditingChanged() {
  // Once editing has ended there is nothing left to store; a flag still set would let a later
  // UpdateData write old text into the field.
  if (!link_->Editing()) editorModified_ = false;
  view_->viewport()->update();
}

void TDBGrid::UpdateData() {
  if (!EditorMode() || !editorModified_) return;
  TField* field = SelectedField();
  if (field == nullptr) return;
  // The flag is cleared only after SetText returns. If the field rejects the text with an
  // exception, the text still counts as not stored.
  field->SetText(FromQString(editor_->text()));
  editorModified_ = false;
}

// ---- Geometry.

int TDBGrid::RowHeight() const {
  return view_->fontMetrics().height() + 6;
}

int TDBGrid::TitleHeight() const {
  return options_.Contains(dgTitles) ? RowHeight() : 0;
}

int TDBGrid::IndicatorWidth() const {
  return options_.Contains(dgIndicator) ? 12 : 0;
}

int TDBGrid::ColumnLeft(int column) const {
  // Counting starts at the first column shown. With an indicator of 12, widths 50, 80 and 60 and
  // leftColumn_ 1, column 2 starts at 92. A column before leftColumn_ also gives 12, so callers
  // must rule that case out.
  int x = IndicatorWidth();
  for (int c = leftColumn_; c < column; ++c) x += columns_[c].width;
  return x;
}

int TDBGrid::VisibleRowCount() const {
  // Only whole rows count, and there is at least one, so the link's buffer is never set to zero
  // and a page step always asks for a move.
  return std::max(1, (view_->viewport()->height() - TitleHeight()) / RowHeight());
}

QRect TDBGrid::CellRect(int row, int column) const {
  return QRect(ColumnLeft(column), TitleHeight() + row * RowHeight(), columns_.at(column).width,
               RowHeight());
}

bool TDBGrid::CellAt(QPoint p, int& row, int& column) const {
  // Row -1 stands for the titles. With a title and rows of 20, a y of 65 gives row 2.
  row = p.y() < TitleHeight() ? -1 : (p.y() - TitleHeight()) / RowHeight();
  column = -1;
  if (p.x() < IndicatorWidth()) return false;
  int x = IndicatorWidth();
  for (int c = leftColumn_; c < ColumnCount(); ++c) {
    x += columns_[c].width;
    // At this point x is the right edge of column c, so the first edge beyond the point names the
    // column.
    if (p.x() < x) {
      column = c;
      break;
    }
  }
  // A title needs no record behind it, but a data row must be one the link holds; the blank space
  // below the last record is no cell.
  return column >= 0 && (row < 0 || row < link_->RecordCount());
}

int TDBGrid::ColumnBorderAt(QPoint p) const {
  if (!options_.Contains(dgColumnResize) || p.y() >= TitleHeight()) return -1;
  for (int c = leftColumn_; c < ColumnCount(); ++c) {
    int right = ColumnLeft(c) + columns_[c].width;
    // The border can be caught from either side: a right edge at 92 answers to x from 89 to 95.
    // Where two borders are that close, the left one wins.
    if (std::abs(p.x() - right) <= 3) return c;
  }
  return -1;
}

void TDBGrid::MakeColumnVisible(int column) {
  if (column < leftColumn_) {
    leftColumn_ = column;
  } else {
    int room = view_->viewport()->width() - IndicatorWidth();
    // The edge is measured from leftColumn_, so it shrinks as columns are scrolled off. With four
    // columns of 100 and room for 250, showing column 3 from 0 gives 400, 300, then 200, and
    // leftColumn_ ends at 2. A column wider than the room ends up at the left edge.
    auto right = [&] { return ColumnLeft(column) - IndicatorWidth() + columns_[column].width; };
    while (leftColumn_ < column && right() > room) ++leftColumn_;
  }
  UpdateScrollBars();
  PlaceEditor();
  view_->viewport()->update();
}

int TDBGrid::DefaultWidth(const TField* field) const {
  int chars = 10;
  switch (field->DataType()) {
    case ftString:
    case ftFixedChar:
    case ftWideString:
      chars = field->Size();
      break;
    case ftSmallint:
    case ftWord:
      chars = 6;
      break;
    case ftInteger:
    case ftAutoInc:
      chars = 11;
      break;
    case ftLargeint:
      chars = 15;
      break;
    case ftBoolean:
      chars = 5;
      break;
    case ftDateTime:
    case ftTimeStamp:
      chars = 18;
      break;
    case ftVarBytes:
    case ftBytes:
      chars = std::min(field->Size(), 16);
      break;
    default:
      break;
  }
  // A string field of size 1 gets room for 4 characters, one of size 255 for 40.
  chars = std::clamp(chars, 4, 40);
  // Text counts at the font's average character; numbers and dates at the width of a digit,
  // which is wider.
  QFontMetrics m = view_->fontMetrics();
  bool isText = field->DataType() == ftString || field->DataType() == ftFixedChar ||
                field->DataType() == ftWideString;
  int text = (isText ? m.averageCharWidth() : m.horizontalAdvance(QLatin1Char('0'))) * chars;
  int title = m.horizontalAdvance(ToQString(field->DisplayName()));
  // The title counts in full, so a long one can make the column wider than the limit on
  // characters. With 70 for the text and 82 for the title the width is 90.
  return std::max(text, title) + 8;
}

void TDBGrid::UpdateBufferCount() {
  // The link holds as many rows as fit, so this must run whenever the view's height or the title
  // row changes.
  link_->SetBufferCount(VisibleRowCount());
  UpdateScrollBars();
  view_->viewport()->update();
}

void TDBGrid::UpdateScrollBars() {
  QScrollBar* bar = view_->verticalScrollBar();
  QSignalBlocker blockV(bar);
  TDataSet* ds = link_->Active() ? link_->DataSet() : nullptr;
  if (ds == nullptr) {
    bar->setRange(0, 0);
  } else if (int count = ds->IsSequenced() ? ds->RecordCount() : -1; count > 0) {
    // Record 10 of 100 gives a range of 0 to 99 and the value 9. A record number outside the count
    // is held at the nearer end.
    bar->setRange(0, count - 1);
    bar->setPageStep(VisibleRowCount());
    bar->setValue(std::clamp(ds->RecNo() - 1, 0, count - 1));
  } else {
    // Without a usable count the bar has three resting places: 0 at the start, 4 at the end and 2
    // for anywhere between. JumpTo relies on this maximum of 4.
    bar->setRange(0, 4);
    bar->setPageStep(1);
    bar->setValue(ds->Bof() ? 0 : ds->Eof() ? 4 : 2);
  }
  // Columns scroll one at a time, as far as the last one fitting at the right.
  QScrollBar* hbar = view_->horizontalScrollBar();
  int room = view_->viewport()->width() - IndicatorWidth();
  int last = ColumnCount();
  // Columns are added up from the right while they fit. Five columns of 100 in a room of 250 leave
  // last at 3, so the bar goes up to 3 and columns 3 and 4 are then in view.
  for (int width = 0; last > 0 && width + columns_[last - 1].width <= room; --last)
    width += columns_[last - 1].width;
  // If not even the last column fits, last is still the column count; the bound makes it the last
  // column's index.
  int maxLeft = std::max(0, std::min(last, ColumnCount() - 1));
  int left = std::min(leftColumn_, maxLeft);
  {
    // The range goes through unblocked: the scroll area shows or hides the bar on its signal.
    // The value the range clamps to is not the grid's, which comes next.
    QSignalBlocker blockValue(hbar);
    hbar->setValue(std::min(hbar->value(), maxLeft));
  }
  hbar->setRange(0, maxLeft);
  hbar->setPageStep(1);
  QSignalBlocker blockH(hbar);
  // A wider view can bring this down: with a limit of 1, a first column of 3 goes back to 1.
  leftColumn_ = left;
  hbar->setValue(leftColumn_);
}

// ---- Painting.

void TDBGrid::PaintIndicator(QPainter& p, QRect r, TDataSetState state) const {
  QColor ink = view_->palette().color(QPalette::ButtonText);
  QPoint c = r.center();
  // The pen and the antialiasing are for the mark alone; the grid lines drawn next with the same
  // painter must not inherit them.
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(ink, 1.2));
  if (state == dsEdit) {
    // A text cursor: the record is being edited.
    p.drawLine(c.x(), c.y() - 5, c.x(), c.y() + 5);
    p.drawLine(c.x() - 2, c.y() - 5, c.x() + 2, c.y() - 5);
    p.drawLine(c.x() - 2, c.y() + 5, c.x() + 2, c.y() + 5);
  } else if (state == dsInsert) {
    p.drawLine(c.x() - 3, c.y(), c.x() + 3, c.y());
    p.drawLine(c.x(), c.y() - 3, c.x(), c.y() + 3);
    p.drawLine(c.x() - 2, c.y() - 2, c.x() + 2, c.y() + 2);
    p.drawLine(c.x() - 2, c.y() + 2, c.x() + 2, c.y() - 2);
  } else {
    // States other than edit and insert get the plain arrow.
    QPainterPath arrow;
    arrow.moveTo(c.x() - 2, c.y() - 4);
    arrow.lineTo(c.x() + 3, c.y());
    arrow.lineTo(c.x() - 2, c.y() + 4);
    arrow.closeSubpath();
    p.fillPath(arrow, ink);
  }
  p.restore();
}

std::string TDBGrid::CellText(int row, int column) const {
  if (!link_->Active() || row < 0 || row >= link_->RecordCount()) return {};
  // A field gives the text of the link's active record, so that record is switched to the wanted
  // row for the read. The text is complete before the keeper switches back.
  ActiveRecordKeeper keep(*link_);
  link_->SetActiveRecord(row);
  return columns_.at(column).field->DisplayText();
}

void TDBGrid::Paint(QPainter& p) {
  const QPalette& pal = view_->palette();
  QRect area = view_->viewport()->rect();
  p.fillRect(area, pal.color(QPalette::Base));
  int rowH = RowHeight(), titleH = TitleHeight(), indW = IndicatorWidth();
  int rows = link_->RecordCount();
  int active = link_->ActiveRecord();
  QColor lines = pal.color(QPalette::Mid);
  bool focused = view_->hasFocus() || editor_->hasFocus();
  // The selected cell is highlighted while the grid has the focus, or always with
  // dgAlwaysShowSelection; elsewhere only the indicator marks the current row.
  bool highlight = focused || options_.Contains(dgAlwaysShowSelection);

  auto fixedCell = [&](QRect r) {
    // Lines go on the right and bottom only, so neighbouring cells share one line.
    p.fillRect(r, pal.color(QPalette::Button));
    p.setPen(lines);
    p.drawLine(r.topRight(), r.bottomRight());
    p.drawLine(r.bottomLeft(), r.bottomRight());
  };
  int right = indW;
  for (int c = leftColumn_; c < ColumnCount() && right < area.width(); ++c) {
    QRect cell(right, 0, columns_[c].width, titleH);
    if (titleH > 0) {
      fixedCell(cell);
      p.setPen(pal.color(QPalette::ButtonText));
      p.drawText(cell.adjusted(4, 0, -4, 0), Qt::AlignVCenter | Qt::AlignLeft,
                 ToQString(columns_[c].field->DisplayName()));
    }
    for (int r = 0; r < rows; ++r) {
      QRect rc(right, titleH + r * rowH, columns_[c].width, rowH);
      bool current =
          highlight && r == active && (c == selectedIndex_ || options_.Contains(dgRowSelect));
      if (current) {
        p.fillRect(rc, focused ? pal.color(QPalette::Highlight)
                               : pal.color(QPalette::Inactive, QPalette::Highlight));
      }
      std::string text;
      try {
        text = CellText(r, c);
      } catch (const std::exception&) {
        // A value that cannot be shown leaves its cell blank; the dataset reports the fault
        // when the program touches the field.
      }
      // The text colour follows the same choice as the fill above, so it stays readable on the
      // highlight.
      p.setPen(current ? pal.color(focused ? QPalette::Active : QPalette::Inactive,
                                   QPalette::HighlightedText)
                       : pal.color(QPalette::Text));
      Qt::Alignment align =
          Qt::AlignVCenter |
          (IsNumeric(columns_[c].field->DataType()) ? Qt::AlignRight : Qt::AlignLeft);
      p.drawText(rc.adjusted(3, 0, -3, 0), align, ToQString(text));
      p.setPen(lines);
      // The lines come after the fill and the text, so neither covers them.
      if (options_.Contains(dgColLines)) p.drawLine(rc.topRight(), rc.bottomRight());
      if (options_.Contains(dgRowLines)) p.drawLine(rc.bottomLeft(), rc.bottomRight());
    }
    right += columns_[c].width;
  }
  if (indW > 0) {
    if (titleH > 0) fixedCell(QRect(0, 0, indW, titleH));
    // An empty grid still gets one indicator cell, but the mark needs a real record.
    for (int r = 0; r < std::max(rows, 1) && titleH + r * rowH < area.height(); ++r) {
      QRect rc(0, titleH + r * rowH, indW, rowH);
      fixedCell(rc);
      if (r == active && link_->Active() && rows > 0)
        PaintIndicator(p, rc, link_->DataSet()->State());
    }
  }
}

}  // namespace qx
