// The standard controls over their Qt widgets.
#include "platform/qt/StdCtrls.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/SysUtils.h"

namespace qx {

namespace {

TForm* ParentForm(TControl* control) {
  for (TControl* c = control; c != nullptr; c = c->Parent())
    if (auto* form = dynamic_cast<TForm*>(c)) return form;
  return nullptr;
}

// The program's CR LF line breaks and the toolkit's LF.
QString ToQLines(const std::string& text) {
  std::string lf;
  lf.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) lf += text[i];
  return ToQString(lf);
}

std::string FromQLines(const QString& text) {
  std::string lf = FromQString(text), crlf;
  crlf.reserve(lf.size());
  for (char c : lf) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  return crlf;
}

QStringList ToQStringList(const TItems& items) {
  QStringList list;
  for (int i = 0; i < items.Count(); ++i) list << ToQString(items.Strings(i));
  return list;
}

}  // namespace

// ---- TItems.

void TItems::CheckIndex(int index) const {
  if (index < 0 || index >= Count())
    throw EListError("List index out of bounds (" + IntToStr(index) + ")");
}

const std::string& TItems::Strings(int index) const {
  CheckIndex(index);
  return items_[index].first;
}

TObject* TItems::Objects(int index) const {
  CheckIndex(index);
  return items_[index].second;
}

int TItems::AddObject(std::string s, TObject* object) {
  items_.emplace_back(std::move(s), object);
  changed_();
  return Count() - 1;
}

void TItems::Delete(int index) {
  CheckIndex(index);
  items_.erase(items_.begin() + index);
  changed_();
}

void TItems::Clear() {
  items_.clear();
  changed_();
}

void TItems::SetStrings(const std::vector<std::string>& lines) {
  items_.clear();
  for (const std::string& s : lines) items_.emplace_back(s, nullptr);
  changed_();
}

int TItems::IndexOf(std::string_view s) const {
  for (int i = 0; i < Count(); ++i)
    if (AnsiSameText(items_[i].first, s)) return i;
  return -1;
}

// ---- TLabel.

TLabel::TLabel(TComponent* owner)
    : TControl(owner, new QLabel), label_(static_cast<QLabel*>(Widget())) {
  label_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  label_->setTextFormat(Qt::PlainText);
}

void TLabel::SetCaption(const std::string& value) {
  caption_ = value;
  label_->setText(ToQString(value));
  AdjustSize();
}

void TLabel::SetWordWrap(bool value) {
  wordWrap_ = value;
  label_->setWordWrap(value);
  AdjustSize();
}

void TLabel::SetAutoSize(bool value) {
  autoSize_ = value;
  AdjustSize();
}

void TLabel::SetBounds(int left, int top, int width, int height) {
  wrapWidth_ = width;
  TControl::SetBounds(left, top, width, height);
  AdjustSize();
}

void TLabel::AdjustSize() {
  if (!autoSize_ || Align() != alNone) return;
  QSize hint = label_->sizeHint();
  int width = wordWrap_ ? wrapWidth_ : hint.width();
  int height = wordWrap_ ? label_->heightForWidth(width) : hint.height();
  if (width != Width() || height != Height()) TControl::SetBounds(Left(), Top(), width, height);
}

// ---- TEdit.

TEdit::TEdit(TComponent* owner)
    : TControl(owner, new QLineEdit), edit_(static_cast<QLineEdit*>(Widget())) {
  edit_->resize(121, edit_->sizeHint().height());
  QObject::connect(edit_, &QLineEdit::textChanged, edit_, [this] { Fire(OnChange); });
}

std::string TEdit::Text() const {
  return FromQString(edit_->text());
}

void TEdit::SetText(const std::string& value) {
  edit_->setText(ToQString(value));
}

void TEdit::SetPasswordChar(char value) {
  passwordChar_ = value;
  edit_->setEchoMode(value != 0 ? QLineEdit::Password : QLineEdit::Normal);
}

bool TEdit::ReadOnly() const {
  return edit_->isReadOnly();
}

void TEdit::SetReadOnly(bool value) {
  edit_->setReadOnly(value);
}

void TEdit::SelectAll() {
  edit_->selectAll();
}

// ---- TMemo.

TMemo::TMemo(TComponent* owner)
    : TControl(owner, new QPlainTextEdit), edit_(static_cast<QPlainTextEdit*>(Widget())) {
  edit_->resize(185, 89);
  QObject::connect(edit_, &QPlainTextEdit::textChanged, edit_, [this] { Fire(OnChange); });
}

std::string TMemo::Text() const {
  return FromQLines(edit_->toPlainText());
}

std::string TMemo::ExactText() const {
  const QString text = edit_->toPlainText();
  const std::vector<TCharWithoutByte> refused = CharsWithoutByte(text);
  if (refused.empty()) return FromQLines(text);
  std::string places;
  for (const TCharWithoutByte& c : refused) {
    places += places.empty() ? " " : "; ";
    places += CodePointName(c.code) + " at line " + std::to_string(c.line) + ", column " +
              std::to_string(c.column);
  }
  throw EConvertError("The text holds characters that Windows-1251 has no byte for:" + places +
                      ".");
}

void TMemo::SetText(const std::string& value) {
  edit_->setPlainText(ToQLines(value));
}

TStringList TMemo::Lines() const {
  TStringList lines;
  lines.SetText(Text());
  return lines;
}

void TMemo::SelectAll() {
  edit_->selectAll();
}

std::string TMemo::SelText() const {
  // The document marks line breaks in a selection with the paragraph separator.
  return FromQLines(edit_->textCursor().selectedText().replace(QChar::ParagraphSeparator, '\n'));
}

// ---- TButton, TBitBtn.

TButton::TButton(TComponent* owner)
    : TControl(owner, new QPushButton), button_(static_cast<QPushButton*>(Widget())) {
  button_->resize(75, 25);
  button_->setAutoDefault(false);
  QObject::connect(button_, &QPushButton::clicked, button_,
                   [this] { CallHandler([this] { Click(); }, this); });
}

std::string TButton::Caption() const {
  return FromQString(button_->text());
}

void TButton::SetCaption(const std::string& value) {
  button_->setText(ToQString(value));
}

void TButton::Click() {
  if (TForm* form = ParentForm(this)) form->SetModalResult(modalResult_);
  if (OnClick) OnClick(this);
}

void TBitBtn::SetKind(TBitBtnKind value) {
  kind_ = value;
  QStyle* style = button_->style();
  switch (value) {
    case bkOK:
      SetCaption("OK");
      SetModalResult(mrOk);
      button_->setIcon(style->standardIcon(QStyle::SP_DialogOkButton));
      break;
    case bkCancel:
      SetCaption("Cancel");
      SetModalResult(mrCancel);
      button_->setIcon(style->standardIcon(QStyle::SP_DialogCancelButton));
      break;
    case bkClose:
      SetCaption("&Close");
      SetModalResult(mrNone);
      button_->setIcon(style->standardIcon(QStyle::SP_DialogCloseButton));
      break;
    default:
      button_->setIcon(QIcon());
      break;
  }
}

void TBitBtn::Click() {
  if (kind_ == bkClose) {
    if (TForm* form = ParentForm(this)) {
      form->Close();
      return;
    }
  }
  TButton::Click();
}

// ---- TCheckBox.

TCheckBox::TCheckBox(TComponent* owner)
    : TControl(owner, new QCheckBox), box_(static_cast<QCheckBox*>(Widget())) {
  box_->resize(97, box_->sizeHint().height());
  QObject::connect(box_, &QCheckBox::toggled, box_, [this] { Fire(OnClick); });
}

std::string TCheckBox::Caption() const {
  return FromQString(box_->text());
}

void TCheckBox::SetCaption(const std::string& value) {
  box_->setText(ToQString(value));
}

bool TCheckBox::Checked() const {
  return box_->isChecked();
}

void TCheckBox::SetChecked(bool value) {
  box_->setChecked(value);
}

// ---- TComboBox.

TComboBox::TComboBox(TComponent* owner)
    : TControl(owner, new QComboBox),
      combo_(static_cast<QComboBox*>(Widget())),
      items_([this] { ItemsChanged(); }) {
  combo_->setEditable(true);
  combo_->resize(145, combo_->sizeHint().height());
  QObject::connect(combo_, &QComboBox::activated, combo_, [this] { Fire(OnChange); });
  QObject::connect(combo_->lineEdit(), &QLineEdit::textEdited, combo_, [this] { Fire(OnChange); });
}

void TComboBox::ItemsChanged() {
  int index = combo_->currentIndex();
  QString text = combo_->currentText();
  combo_->clear();
  combo_->addItems(ToQStringList(items_));
  combo_->setCurrentIndex(index < items_.Count() ? index : -1);
  if (style_ == csDropDown && index < 0) combo_->setEditText(text);
}

int TComboBox::ItemIndex() const {
  return combo_->currentIndex();
}

void TComboBox::SetItemIndex(int value) {
  combo_->setCurrentIndex(value >= 0 && value < items_.Count() ? value : -1);
}

void TComboBox::SetStyle(TComboBoxStyle value) {
  if (value == style_) return;
  style_ = value;
  int index = combo_->currentIndex();
  combo_->setEditable(value == csDropDown);
  combo_->setCurrentIndex(index);
  if (QLineEdit* edit = combo_->lineEdit())
    QObject::connect(edit, &QLineEdit::textEdited, combo_, [this] { Fire(OnChange); });
}

std::string TComboBox::Text() const {
  return FromQString(combo_->currentText());
}

void TComboBox::SetText(const std::string& value) {
  int index = items_.IndexOf(value);
  if (style_ == csDropDownList || index >= 0)
    combo_->setCurrentIndex(index);
  else
    combo_->setEditText(ToQString(value));
}

// ---- TListBox.

TListBox::TListBox(TComponent* owner)
    : TControl(owner, new QListWidget),
      list_(static_cast<QListWidget*>(Widget())),
      items_([this] { ItemsChanged(); }) {
  list_->resize(121, 97);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  QObject::connect(list_, &QListWidget::itemClicked, list_, [this] { Fire(OnClick); });
  QObject::connect(list_, &QListWidget::itemDoubleClicked, list_, [this] { Fire(OnDblClick); });
}

void TListBox::ItemsChanged() {
  int index = ItemIndex();
  list_->clear();
  list_->addItems(ToQStringList(items_));
  SetItemIndex(index < items_.Count() ? index : -1);
}

int TListBox::ItemIndex() const {
  QList<QListWidgetItem*> selected = list_->selectedItems();
  return selected.isEmpty() ? -1 : list_->row(selected.front());
}

void TListBox::SetItemIndex(int value) {
  if (value < 0 || value >= items_.Count()) {
    list_->clearSelection();
    return;
  }
  list_->setCurrentRow(value, QItemSelectionModel::ClearAndSelect);
}

// ---- TRadioGroup.

TRadioGroup::TRadioGroup(TComponent* owner)
    : TControl(owner, new QGroupBox),
      group_(static_cast<QGroupBox*>(Widget())),
      buttons_(new QButtonGroup(group_)),
      items_([this] { ItemsChanged(); }) {
  group_->resize(185, 105);
  new QVBoxLayout(group_);
  QObject::connect(buttons_, &QButtonGroup::idToggled, group_, [this](int id, bool checked) {
    if (!checked || id == itemIndex_) return;
    itemIndex_ = id;
    if (!HasState(csLoading)) Fire(OnClick);
  });
}

std::string TRadioGroup::Caption() const {
  return FromQString(group_->title());
}

void TRadioGroup::SetCaption(const std::string& value) {
  group_->setTitle(ToQString(value));
}

void TRadioGroup::ItemsChanged() {
  for (QAbstractButton* b : buttons_->buttons()) {
    buttons_->removeButton(b);
    delete b;
  }
  for (int i = 0; i < items_.Count(); ++i) {
    auto* button = new QRadioButton(ToQString(items_.Strings(i)), group_);
    group_->layout()->addWidget(button);
    buttons_->addButton(button, i);
  }
  if (itemIndex_ >= items_.Count()) itemIndex_ = -1;
  if (itemIndex_ >= 0) {
    QSignalBlocker block(buttons_);
    buttons_->button(itemIndex_)->setChecked(true);
  }
}

void TRadioGroup::SetItemIndex(int value) {
  if (value < 0 || value >= items_.Count()) {
    if (itemIndex_ < 0) return;
    QAbstractButton* checked = buttons_->button(itemIndex_);
    buttons_->setExclusive(false);
    checked->setChecked(false);
    buttons_->setExclusive(true);
    itemIndex_ = -1;
    return;
  }
  buttons_->button(value)->setChecked(true);
}

// ---- TPanel.

TPanel::TPanel(TComponent* owner) : TWinControl(owner, new QFrame) {
  Widget()->resize(185, 41);
  SetBevelOuter(bvRaised);
}

void TPanel::SetBevelOuter(TBevelCut value) {
  bevelOuter_ = value;
  auto* frame = static_cast<QFrame*>(Widget());
  switch (value) {
    case bvNone:
      frame->setFrameStyle(QFrame::NoFrame);
      break;
    case bvLowered:
      frame->setFrameStyle(QFrame::Panel | QFrame::Sunken);
      break;
    case bvRaised:
      frame->setFrameStyle(QFrame::Panel | QFrame::Raised);
      break;
  }
}

// ---- TSplitter.

namespace {

// The bar's widget: the split cursor, and dragging it moves the bar.
class QxSplitterWidget : public QWidget {
 public:
  explicit QxSplitterWidget(TSplitter* splitter) : splitter_(splitter) {}
  TSplitter* splitter_;

 protected:
  bool Horizontal() const { return splitter_->Align() == alTop || splitter_->Align() == alBottom; }
  void enterEvent(QEnterEvent*) override {
    setCursor(Horizontal() ? Qt::SplitVCursor : Qt::SplitHCursor);
  }
  void mousePressEvent(QMouseEvent* event) override {
    QPoint p = event->globalPosition().toPoint();
    last_ = Horizontal() ? p.y() : p.x();
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    if (!(event->buttons() & Qt::LeftButton)) return;
    QPoint p = event->globalPosition().toPoint();
    int pos = Horizontal() ? p.y() : p.x();
    TSplitter* s = splitter_;
    int delta = pos - last_;
    last_ = pos;
    CallHandler([s, delta] { s->MoveBy(delta); }, s);
  }

 private:
  int last_ = 0;
};

}  // namespace

TSplitter::TSplitter(TComponent* owner) : TControl(owner, new QxSplitterWidget(this)) {
  // Three pixels across whichever edge it aligns to; the other side is stretched.
  Widget()->resize(3, 3);
  SetAlign(alLeft);
}

void TSplitter::SetAlign(TAlign value) {
  auto across = [](TAlign a) { return a == alTop || a == alBottom; };
  if (across(value) != across(Align())) {
    int width = Width(), height = Height();
    TControl::SetAlign(alNone);
    SetBounds(Left(), Top(), height, width);
  }
  TControl::SetAlign(value);
}

TControl* TSplitter::FindControl() const {
  TWinControl* parent = Parent();
  if (parent == nullptr) return nullptr;
  for (int i = 0; i < parent->ControlCount(); ++i) {
    TControl* c = parent->Controls(i);
    if (c == this || !c->Visible() || c->Align() != Align()) continue;
    bool touches = false;
    switch (Align()) {
      case alLeft:
        touches = c->Left() + c->Width() == Left();
        break;
      case alRight:
        touches = c->Left() == Left() + Width();
        break;
      case alTop:
        touches = c->Top() + c->Height() == Top();
        break;
      case alBottom:
        touches = c->Top() == Top() + Height();
        break;
      default:
        break;
    }
    if (touches) return c;
  }
  return nullptr;
}

void TSplitter::MoveBy(int delta) {
  TControl* c = FindControl();
  if (c == nullptr || delta == 0) return;
  TWinControl* parent = Parent();
  bool vertical = Align() == alLeft || Align() == alRight;
  // Moving the bar right or down grows a control on the left or top and shrinks one on the
  // right or bottom.
  if (Align() == alRight || Align() == alBottom) delta = -delta;
  int size = (vertical ? c->Width() : c->Height()) + delta;
  // The control keeps MinSize, and so does what is left beside it.
  int room = vertical ? parent->ClientWidth() : parent->ClientHeight();
  int others = 0;
  for (int i = 0; i < parent->ControlCount(); ++i) {
    TControl* o = parent->Controls(i);
    if (o != c && o->Visible() && o->Align() != alClient && o->Align() != alNone &&
        (o->Align() == alLeft || o->Align() == alRight) == vertical)
      others += vertical ? o->Width() : o->Height();
  }
  size = std::min(size, room - others - minSize_);
  size = std::max(size, minSize_);
  if (vertical)
    c->SetWidth(size);
  else
    c->SetHeight(size);
}

}  // namespace qx
