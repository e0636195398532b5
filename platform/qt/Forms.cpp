// Forms, the control base, layout by Align and Anchors, message boxes, the application object
// and the timer, on Qt 6 Widgets.
#include "platform/qt/Forms.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QMessageBox>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/Cp1251.h"
#include "platform/SysUtils.h"
#include "platform/WinApi.h"

namespace qx {

TApplication* Application = nullptr;

void CallHandler(const std::function<void()>& f, TObject* sender) {
  if (Application != nullptr) {
    Application->Guarded(f, sender);
    return;
  }
  // Without an application object there is no display: the message goes to the error output.
  try {
    f();
  } catch (const EAbort&) {
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "Unknown exception\n");
  }
}

namespace {

// Calls AlignControls when the watched widget changes size.
class QxAlignFilter : public QObject {
 public:
  explicit QxAlignFilter(TWinControl* control) : control_(control) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Resize && watched == control_->Widget()) control_->AlignControls();
    return false;
  }

 private:
  TWinControl* control_;
};

// The frame that the window manager puts around a window: the window's own once it has been
// shown, else that of a shown window (the manager decorates them alike), else none.
QMargins FrameMargins(const QWidget* w) {
  const auto margins = [](const QWidget* v) {
    const QRect f = v->frameGeometry(), g = v->geometry();
    return QMargins(g.left() - f.left(), g.top() - f.top(), f.right() - g.right(),
                    f.bottom() - g.bottom());
  };
  if (QMargins own = margins(w); !own.isNull()) return own;
  for (const QWidget* other : QApplication::topLevelWidgets())
    if (other->isVisible() && !margins(other).isNull()) return margins(other);
  return {};
}

// The part of a window's screen that windows may take (the screen less its panels).
QRect AvailableArea(const QWidget* w) {
  QScreen* screen = w->screen() != nullptr ? w->screen() : QGuiApplication::primaryScreen();
  return screen != nullptr ? screen->availableGeometry() : QRect();
}

// A frame of `size` at `topLeft` moved into `area` where it leaves it; one larger than the area
// keeps to its top left, so that the title bar stays on the screen.
QPoint KeepOnScreen(QPoint topLeft, QSize size, const QRect& area) {
  if (!area.isValid()) return topLeft;
  return {std::max(area.left(), std::min(topLeft.x(), area.x() + area.width() - size.width())),
          std::max(area.top(), std::min(topLeft.y(), area.y() + area.height() - size.height()))};
}

// The window of the form that the system placed last: the next one is cascaded from it while it
// is shown.
QPointer<QWidget> g_lastDefaultPlaced;

}  // namespace

// The top-level widget of a form: the window's close button asks the form to close.
class QxFormWidget : public QWidget {
 public:
  QxFormWidget() : QWidget(nullptr) {}
  TForm* form = nullptr;

 protected:
  void closeEvent(QCloseEvent* event) override {
    if (form == nullptr) return;
    event->ignore();
    TForm* f = form;
    CallHandler([f] { f->Close(); }, f);
  }
  void showEvent(QShowEvent* event) override {
    QWidget::showEvent(event);
    if (form != nullptr && !event->spontaneous() && form->OnShow) {
      TForm* f = form;
      CallHandler([f] { f->OnShow(f); }, f);
    }
  }
};

// ---- Text.

QString ToQString(std::string_view cp1251) {
  return QString::fromStdString(Cp1251ToUtf8(cp1251));
}

std::string FromQString(const QString& text) {
  return Utf8ToCp1251(text.toStdString());
}

std::vector<TCharWithoutByte> CharsWithoutByte(const QString& text) {
  std::vector<TCharWithoutByte> found;
  int line = 1, column = 0;
  // Broken UTF-16 (a lone surrogate) reads as U+FFFD, which has no byte either.
  for (char32_t c : text.toUcs4()) {
    if (c == '\n') {
      ++line;
      column = 0;
      continue;
    }
    ++column;
    if (cp1251::ByteOf(c) >= 0) continue;
    if (std::ranges::none_of(found, [c](const TCharWithoutByte& f) { return f.code == c; }))
      found.push_back({c, line, column});
  }
  return found;
}

std::string CodePointName(char32_t code) {
  char name[16];
  std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(code));
  return name;
}

// ---- TControl.

TControl::TControl(TComponent* owner, QWidget* widget) : TComponent(owner), widget_(widget) {}

TControl::~TControl() {
  if (parent_ != nullptr) std::erase(parent_->controls_, this);
  delete widget_.data();
}

void TControl::Fire(const TNotifyEvent& event) {
  if (event) CallHandler([this, &event] { event(this); }, this);
}

void TControl::SetParent(TWinControl* parent) {
  if (parent == parent_) return;
  if (parent_ != nullptr) std::erase(parent_->controls_, this);
  parent_ = parent;
  if (widget_ == nullptr) return;
  widget_->setParent(parent != nullptr ? parent->ClientWidget() : nullptr);
  if (parent == nullptr) return;
  parent->controls_.push_back(this);
  widget_->setVisible(visible_);
  RecordAnchors();
  if (align_ != alNone) parent->AlignControls();
}

int TControl::Left() const {
  return widget_->x();
}
int TControl::Top() const {
  return widget_->y();
}
int TControl::Width() const {
  return widget_->width();
}
int TControl::Height() const {
  return widget_->height();
}

void TControl::SetBounds(int left, int top, int width, int height) {
  PlaceWidget(left, top, width, height);
  RecordAnchors();
  if (align_ != alNone && parent_ != nullptr) parent_->AlignControls();
}

void TControl::PlaceWidget(int left, int top, int width, int height) {
  widget_->setGeometry(left, top, std::max(0, width), std::max(0, height));
  // A hidden widget hears of its new size only when shown: arrange its children now.
  if (auto* container = dynamic_cast<TWinControl*>(this)) container->AlignControls();
}

void TControl::SetAlign(TAlign value) {
  if (align_ == value) return;
  align_ = value;
  if (parent_ != nullptr) parent_->AlignControls();
}

void TControl::SetAnchors(TAnchors value) {
  anchors_ = value;
  RecordAnchors();
}

void TControl::RecordAnchors() {
  anchorLeft_ = Left();
  anchorTop_ = Top();
  anchorWidth_ = Width();
  anchorHeight_ = Height();
  anchorParentWidth_ = parent_ != nullptr ? parent_->ClientWidth() : 0;
  anchorParentHeight_ = parent_ != nullptr ? parent_->ClientHeight() : 0;
}

void TControl::FollowAnchors(int parentWidth, int parentHeight) {
  if (anchors_ == TAnchors{akLeft, akTop}) return;
  int dw = parentWidth - anchorParentWidth_;
  int dh = parentHeight - anchorParentHeight_;
  int left = anchorLeft_, top = anchorTop_, width = anchorWidth_, height = anchorHeight_;
  if (anchors_.Contains(akRight)) {
    if (anchors_.Contains(akLeft))
      width += dw;
    else
      left += dw;
  }
  if (anchors_.Contains(akBottom)) {
    if (anchors_.Contains(akTop))
      height += dh;
    else
      top += dh;
  }
  PlaceWidget(left, top, width, height);
}

void TControl::SetVisible(bool value) {
  visible_ = value;
  if (parent_ != nullptr) {
    widget_->setVisible(value);
    if (align_ != alNone) parent_->AlignControls();
  }
}

bool TControl::Enabled() const {
  return !widget_->testAttribute(Qt::WA_ForceDisabled);
}

void TControl::SetEnabled(bool value) {
  widget_->setEnabled(value);
}

void TControl::SetFocus() {
  widget_->setFocus(Qt::OtherFocusReason);
}

bool TControl::Focused() const {
  return widget_->hasFocus();
}

// ---- TWinControl.

TWinControl::TWinControl(TComponent* owner, QWidget* widget) : TControl(owner, widget) {
  // The filter is a child of the widget, so it goes with it.
  auto* filter = new QxAlignFilter(this);
  filter->setParent(widget);
  widget->installEventFilter(filter);
}

TWinControl::~TWinControl() {
  for (TControl* c : controls_) c->parent_ = nullptr;
  if (Widget() != nullptr) {
    for (QObject* child : Widget()->children())
      if (auto* filter = dynamic_cast<QxAlignFilter*>(child)) Widget()->removeEventFilter(filter);
  }
}

int TWinControl::ClientWidth() const {
  return ClientWidget()->width();
}
int TWinControl::ClientHeight() const {
  return ClientWidget()->height();
}
void TWinControl::SetClientWidth(int value) {
  SetBounds(Left(), Top(), value, Height());
}
void TWinControl::SetClientHeight(int value) {
  SetBounds(Left(), Top(), Width(), value);
}

void TWinControl::AlignControls() {
  if (aligning_) return;
  aligning_ = true;
  int left = 0, top = 0, right = ClientWidth(), bottom = ClientHeight();
  for (TAlign align : {alTop, alBottom, alLeft, alRight, alClient}) {
    std::vector<TControl*> group;
    for (TControl* c : controls_)
      if (c->align_ == align && c->visible_) group.push_back(c);
    // Controls nearer the edge they align to come first.
    std::stable_sort(group.begin(), group.end(), [align](TControl* a, TControl* b) {
      switch (align) {
        case alTop:
          return a->Top() < b->Top();
        case alBottom:
          return a->Top() > b->Top();
        case alLeft:
          return a->Left() < b->Left();
        case alRight:
          return a->Left() > b->Left();
        default:
          return false;
      }
    });
    for (TControl* c : group) {
      int w = c->Width(), h = c->Height();
      switch (align) {
        case alTop:
          c->PlaceWidget(left, top, right - left, h);
          top += h;
          break;
        case alBottom:
          c->PlaceWidget(left, bottom - h, right - left, h);
          bottom -= h;
          break;
        case alLeft:
          c->PlaceWidget(left, top, w, bottom - top);
          left += w;
          break;
        case alRight:
          c->PlaceWidget(right - w, top, w, bottom - top);
          right -= w;
          break;
        default:
          c->PlaceWidget(left, top, right - left, bottom - top);
          break;
      }
    }
  }
  for (TControl* c : controls_)
    if (c->align_ == alNone) c->FollowAnchors(ClientWidth(), ClientHeight());
  aligning_ = false;
}

// ---- TForm.

TForm::TForm(TComponent* owner) : TWinControl(owner, new QxFormWidget) {
  static_cast<QxFormWidget*>(Widget())->form = this;
  // A form shows when the program shows it.
  TControl::SetVisible(false);
}

TForm::~TForm() {
  DoDestroy();
  if (modalLoop_ != nullptr) modalLoop_->exit();
  static_cast<QxFormWidget*>(Widget())->form = nullptr;
  // The controls go while the form is whole; their widgets then leave the form's widget.
  Destroying();
  DestroyComponents();
}

std::string TForm::Caption() const {
  return FromQString(Widget()->windowTitle());
}

void TForm::SetCaption(const std::string& value) {
  Widget()->setWindowTitle(ToQString(value));
}

void TForm::SetBorderStyle(TFormBorderStyle value) {
  borderStyle_ = value;
  Qt::WindowFlags flags = Qt::Window;
  if (value == bsDialog)
    flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
  else if (value == bsNone)
    flags = Qt::Window | Qt::FramelessWindowHint;
  bool shown = Widget()->isVisible();
  Widget()->setWindowFlags(flags);
  if (shown) Widget()->show();
}

void TForm::SetVisible(bool value) {
  TControl::SetVisible(value);
  if (value) {
    if (borderStyle_ == bsDialog) Widget()->setFixedSize(Widget()->size());
    ApplyPosition();
    Widget()->show();
    Widget()->raise();
    Widget()->activateWindow();
  } else {
    Widget()->hide();
  }
}

// A form is placed once, before its window first shows, by its Position. Positions given to the
// toolkit are the frame's top-left (the title bar included), as Left and Top are on Windows.
void TForm::ApplyPosition() {
  if (positioned_) return;
  positioned_ = true;
  QWidget* w = Widget();
  const QSize frame = w->size().grownBy(FrameMargins(w));
  const QRect area = AvailableArea(w);
  switch (position_) {
    case poDefault:
    case poDefaultPosOnly: {
      QWidget* last = g_lastDefaultPlaced;
      g_lastDefaultPlaced = w;
      if (last == nullptr || last == w || !last->isVisible()) {
        // The window manager chooses the place: the window asks for none.
        w->setAttribute(Qt::WA_Moved, false);
        return;
      }
      // As Windows cascades its windows: down and right of the last one by its title bar, back
      // to the top left of the screen where the window would leave it.
      const int step =
          std::max(FrameMargins(last).top(), w->style()->pixelMetric(QStyle::PM_TitleBarHeight));
      const QRect lastArea = AvailableArea(last);
      QPoint at = last->pos() + QPoint(step, step);
      if (!lastArea.contains(QRect(at, frame))) at = lastArea.topLeft();
      w->move(at);
      return;
    }
    case poScreenCenter:
    case poDesktopCenter:
    case poMainFormCenter:
    case poOwnerFormCenter: {
      QRect around = area;
      if (position_ == poDesktopCenter && w->screen() != nullptr)
        around = w->screen()->availableVirtualGeometry();
      if (position_ == poOwnerFormCenter || position_ == poMainFormCenter) {
        TComponent* anchor = position_ == poOwnerFormCenter ? Owner() : nullptr;
        if (anchor == nullptr && Application != nullptr) anchor = Application->MainForm();
        if (auto* f = dynamic_cast<TForm*>(anchor); f != nullptr && f != this && f->Visible())
          around = f->Widget()->frameGeometry();
      }
      const QPoint centred = around.topLeft() + QPoint((around.width() - frame.width()) / 2,
                                                       (around.height() - frame.height()) / 2);
      w->move(KeepOnScreen(centred, frame, area));
      return;
    }
    default:
      // The stored place.
      w->move(KeepOnScreen(w->pos(), frame, area));
      return;
  }
}

TModalResult TForm::ShowModal() {
  if (Modal() || Visible()) throw Exception("Cannot make a visible window modal");
  QPointer<QWidget> alive = Widget();
  modalResult_ = mrNone;
  Widget()->setWindowModality(Qt::ApplicationModal);
  QEventLoop loop;
  modalLoop_ = &loop;
  Show();
  for (;;) {
    if (modalResult_ != mrNone && CloseModal()) break;
    if (Application != nullptr && Application->Terminated()) {
      modalResult_ = mrCancel;
      break;
    }
    loop.exec();
    // The form went while it was shown (its owner was freed): nothing of it is left to touch.
    if (alive == nullptr) return mrCancel;
  }
  modalLoop_ = nullptr;
  Hide();
  Widget()->setWindowModality(Qt::NonModal);
  return modalResult_;
}

bool TForm::CloseModal() {
  if (!CloseQuery()) {
    modalResult_ = mrNone;
    return false;
  }
  TCloseAction action = caHide;
  if (OnClose) OnClose(this, action);
  if (action == caNone) {
    modalResult_ = mrNone;
    return false;
  }
  return true;
}

void TForm::SetModalResult(TModalResult value) {
  modalResult_ = value;
  if (value != mrNone && modalLoop_ != nullptr) modalLoop_->exit();
}

bool TForm::CloseQuery() {
  bool canClose = true;
  if (OnCloseQuery) OnCloseQuery(this, canClose);
  return canClose;
}

void TForm::Close() {
  if (Modal()) {
    SetModalResult(mrCancel);
    return;
  }
  if (!CloseQuery()) return;
  TCloseAction action = caHide;
  if (OnClose) OnClose(this, action);
  if (action == caNone) return;
  if (Application != nullptr && Application->MainForm() == this) {
    Application->Terminate();
    return;
  }
  switch (action) {
    case caHide:
      Hide();
      break;
    case caMinimize:
      Widget()->showMinimized();
      break;
    default:
      Release();
      break;
  }
}

void TForm::Release() {
  QPointer<QWidget> alive = Widget();
  QMetaObject::invokeMethod(
      qApp,
      [alive, this] {
        if (alive != nullptr) delete this;
      },
      Qt::QueuedConnection);
}

void TForm::DoCreate() {
  if (created_) return;
  created_ = true;
  if (OnCreate) OnCreate(this);
}

void TForm::DoDestroy() {
  if (destroyed_) return;
  destroyed_ = true;
  if (OnDestroy) CallHandler([this] { OnDestroy(this); }, this);
}

// ---- Message boxes.

int MessageBox(TForm* owner, const std::string& text, const std::string& caption, uint32_t flags) {
  QMessageBox box(owner != nullptr ? owner->Widget() : QApplication::activeWindow());
  std::string title = caption;
  if (title.empty() && Application != nullptr) title = Application->Title;
  box.setWindowTitle(ToQString(title));
  box.setText(ToQString(text));
  switch (flags & 0xF0) {
    case MB_ICONERROR:
      box.setIcon(QMessageBox::Critical);
      break;
    case MB_ICONQUESTION:
      box.setIcon(QMessageBox::Question);
      break;
    case MB_ICONWARNING:
      box.setIcon(QMessageBox::Warning);
      break;
    case MB_ICONINFORMATION:
      box.setIcon(QMessageBox::Information);
      break;
    default:
      break;
  }
  switch (flags & 0x0F) {
    case MB_OKCANCEL:
      box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
      box.setEscapeButton(QMessageBox::Cancel);
      break;
    case MB_YESNOCANCEL:
      box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
      box.setEscapeButton(QMessageBox::Cancel);
      break;
    case MB_YESNO:
      box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
      box.setEscapeButton(QMessageBox::No);
      break;
    default:
      box.setStandardButtons(QMessageBox::Ok);
      box.setEscapeButton(QMessageBox::Ok);
      break;
  }
  switch (box.exec()) {
    case QMessageBox::Ok:
      return IDOK;
    case QMessageBox::Yes:
      return IDYES;
    case QMessageBox::No:
      return IDNO;
    default:
      return IDCANCEL;
  }
}

void ShowMessage(const std::string& text) {
  MessageBox(nullptr, text, "", MB_OK);
}

// ---- TApplication.

namespace {

// The toolkit keeps per-user runtime files in $XDG_RUNTIME_DIR and, without it (a session that is
// not a desktop's: a terminal over ssh, a test run, a build), warns and makes a folder of its
// own. The program names the user's private runtime folder instead, so that the toolkit, and the
// SQL monitor channel, find one and nothing is reported.
void ProvideRuntimeFolder() {
  const char* given = std::getenv("XDG_RUNTIME_DIR");
  if (given != nullptr && *given != '\0') return;
  const std::string folder = UserRuntimeFolder();
  if (!folder.empty()) setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
}

}  // namespace

TApplication::TApplication(int& argc, char** argv) : TComponent(nullptr) {
  if (QApplication::instance() == nullptr) {
    ProvideRuntimeFolder();
    ownApp_ = std::make_unique<QApplication>(argc, argv);
  }
  // Closing the main form ends the application, not closing the last window.
  QApplication::setQuitOnLastWindowClosed(false);
  Title = FromQString(QCoreApplication::applicationName());
  previous_ = Application;
  Application = this;
}

TApplication::~TApplication() {
  Destroying();
  DestroyComponents();
  if (Application == this) Application = previous_;
}

void TApplication::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation == TOperation::opRemove && component == mainForm_) mainForm_ = nullptr;
}

void TApplication::Run() {
  if (terminated_) return;
  QApplication::exec();
}

void TApplication::Terminate() {
  terminated_ = true;
  QCoreApplication::exit(0);
}

void TApplication::ProcessMessages() {
  QCoreApplication::processEvents();
}

void TApplication::HandleException(TObject*) {
  try {
    throw;
  } catch (const EAbort&) {
  } catch (const std::exception& e) {
    ShowException(e);
  } catch (...) {
    ShowException(Exception("Unknown exception"));
  }
}

void TApplication::ShowException(const std::exception& e) {
  qx::MessageBox(nullptr, e.what(), Title, MB_OK | MB_ICONSTOP);
}

void TApplication::Guarded(const std::function<void()>& f, TObject* sender) {
  try {
    f();
  } catch (...) {
    try {
      HandleException(sender);
    } catch (...) {
    }
  }
}

int TApplication::MessageBox(const std::string& text, const std::string& caption, uint32_t flags) {
  return qx::MessageBox(nullptr, text, caption, flags);
}

// ---- TTimer.

TTimer::TTimer(TComponent* owner) : TComponent(owner), timer_(std::make_unique<QTimer>()) {
  // A coarse timer may fire up to 5% before its interval; the forms count on "not before".
  timer_->setTimerType(Qt::PreciseTimer);
  QObject::connect(timer_.get(), &QTimer::timeout, [this] {
    if (OnTimer) CallHandler([this] { OnTimer(this); }, this);
  });
  Update();
}

TTimer::~TTimer() = default;

void TTimer::SetEnabled(bool value) {
  if (enabled_ == value) return;
  enabled_ = value;
  Update();
}

void TTimer::SetInterval(int value) {
  if (interval_ == value) return;
  interval_ = value;
  Update();
}

void TTimer::Update() {
  timer_->stop();
  if (enabled_ && interval_ > 0) timer_->start(interval_);
}

}  // namespace qx
