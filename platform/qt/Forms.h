// Forms and controls of the demo's GUI toolkit (Qt 6 Widgets) in the shape the VCL gives them:
// the application object with its default error display, the control base with bounds, Align and
// Anchors, the container control, forms with modal results, message boxes and the timer.
//
// Every control is a TComponent that owns one widget. Program-side text is Windows-1251; it
// crosses into the toolkit through ToQString and comes back through FromQString. Every handler
// the toolkit calls runs under TApplication::Guarded: an exception that leaves it is shown by the
// application's default error display, and the application goes on.
//
// A form lays out its controls the VCL way: each control has bounds in its parent's client area;
// aligned controls fill the edges (top, bottom, left, right, then the rest), anchored controls
// keep their distances to the anchored edges when the parent is resized. A form's class sets its
// own client size before it places its controls, so that anchors measure from that size.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <exception>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Classes.h"

class QApplication;
class QEventLoop;
class QTimer;

namespace qx {

// ---- Text at the toolkit boundary.
QString ToQString(std::string_view cp1251);
// A character that Windows-1251 has no byte for comes back as "?": text that must stay as the
// user gave it is checked with CharsWithoutByte first.
std::string FromQString(const QString& text);

// A character that Windows-1251 has no byte for, and where it first stands in a text: its line
// and its column in that line, both from 1, counted in characters.
struct TCharWithoutByte {
  char32_t code;
  int line;
  int column;
};
// The characters of `text` that Windows-1251 has no byte for, each once, in the order in which
// they first stand there; empty when the program side can hold the text as it is.
std::vector<TCharWithoutByte> CharsWithoutByte(const QString& text);
// A character's name in a message: "U+014D".
std::string CodePointName(char32_t code);

// Runs a handler the toolkit calls, under the application's default error display: no exception
// travels back into the toolkit.
void CallHandler(const std::function<void()>& f, TObject* sender);

// ---- Modal results (the values buttons and message boxes answer with).
using TModalResult = int;
constexpr TModalResult mrNone = 0;
constexpr TModalResult mrOk = 1;
constexpr TModalResult mrCancel = 2;
constexpr TModalResult mrAbort = 3;
constexpr TModalResult mrRetry = 4;
constexpr TModalResult mrIgnore = 5;
constexpr TModalResult mrYes = 6;
constexpr TModalResult mrNo = 7;
constexpr TModalResult mrClose = 8;

// ---- Message boxes: buttons and icon in the flags; the answer is the button's modal result
// (IDOK 1, IDCANCEL 2, IDYES 6, IDNO 7).
constexpr uint32_t MB_OK = 0x00;
constexpr uint32_t MB_OKCANCEL = 0x01;
constexpr uint32_t MB_YESNOCANCEL = 0x03;
constexpr uint32_t MB_YESNO = 0x04;
constexpr uint32_t MB_ICONERROR = 0x10;
constexpr uint32_t MB_ICONSTOP = MB_ICONERROR;
constexpr uint32_t MB_ICONQUESTION = 0x20;
constexpr uint32_t MB_ICONWARNING = 0x30;
constexpr uint32_t MB_ICONINFORMATION = 0x40;
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

class TForm;

// Shows a message box above `owner` (null: above the active window) and waits for the answer in
// a nested event loop. An empty caption shows the application's title.
int MessageBox(TForm* owner, const std::string& text, const std::string& caption, uint32_t flags);
// A message box with the application's title and an OK button.
void ShowMessage(const std::string& text);

// ---- Layout.
enum TAlign : uint8_t { alNone, alTop, alBottom, alLeft, alRight, alClient };
enum TAnchorKind : uint8_t { akLeft, akTop, akRight, akBottom };
class TAnchors {
 public:
  constexpr TAnchors() = default;
  constexpr TAnchors(std::initializer_list<TAnchorKind> kinds) {
    for (TAnchorKind k : kinds) bits_ = static_cast<uint8_t>(bits_ | (1u << k));
  }
  constexpr bool Contains(TAnchorKind k) const { return (bits_ & (1u << k)) != 0; }
  constexpr bool operator==(const TAnchors&) const = default;

 private:
  uint8_t bits_ = 0;
};

class TWinControl;

// A control: one widget placed in its parent's client area.
class TControl : public TComponent {
 public:
  ~TControl() override;

  QWidget* Widget() const { return widget_; }
  TWinControl* Parent() const { return parent_; }
  // Puts the control's widget into the parent's client area (null takes it out).
  virtual void SetParent(TWinControl* parent);

  int Left() const;
  int Top() const;
  int Width() const;
  int Height() const;
  void SetLeft(int value) { SetBounds(value, Top(), Width(), Height()); }
  void SetTop(int value) { SetBounds(Left(), value, Width(), Height()); }
  void SetWidth(int value) { SetBounds(Left(), Top(), value, Height()); }
  void SetHeight(int value) { SetBounds(Left(), Top(), Width(), value); }
  virtual void SetBounds(int left, int top, int width, int height);

  TAlign Align() const { return align_; }
  virtual void SetAlign(TAlign value);
  TAnchors Anchors() const { return anchors_; }
  void SetAnchors(TAnchors value);

  bool Visible() const { return visible_; }
  virtual void SetVisible(bool value);
  void Show() { SetVisible(true); }
  void Hide() { SetVisible(false); }
  bool Enabled() const;
  void SetEnabled(bool value);
  void SetFocus();
  bool Focused() const;

  TNotifyEvent OnClick;
  TNotifyEvent OnDblClick;

 protected:
  // The control takes the widget; it is deleted with the control.
  TControl(TComponent* owner, QWidget* widget);
  // Runs a handler of this control under the application's error display.
  void Fire(const TNotifyEvent& event);

 private:
  friend class TWinControl;
  void PlaceWidget(int left, int top, int width, int height);
  void RecordAnchors();
  void FollowAnchors(int parentWidth, int parentHeight);

  QPointer<QWidget> widget_;
  TWinControl* parent_ = nullptr;
  TAlign align_ = alNone;
  TAnchors anchors_{akLeft, akTop};
  bool visible_ = true;
  // Bounds and parent client size when the bounds were last set by hand: anchors keep the
  // distances measured then.
  int anchorLeft_ = 0, anchorTop_ = 0, anchorWidth_ = 0, anchorHeight_ = 0;
  int anchorParentWidth_ = 0, anchorParentHeight_ = 0;
};

// A control that holds other controls in its client area and arranges the aligned and anchored
// ones whenever the area changes size.
class TWinControl : public TControl {
 public:
  ~TWinControl() override;

  int ControlCount() const { return static_cast<int>(controls_.size()); }
  TControl* Controls(int index) const { return controls_.at(index); }
  // The widget the children live in.
  QWidget* ClientWidget() const { return Widget(); }
  int ClientWidth() const;
  int ClientHeight() const;
  void SetClientWidth(int value);
  void SetClientHeight(int value);
  // Places the aligned children, then the anchored ones.
  void AlignControls();

 protected:
  TWinControl(TComponent* owner, QWidget* widget);

 private:
  friend class TControl;
  std::vector<TControl*> controls_;
  bool aligning_ = false;
};

// ---- Forms.
enum TCloseAction : uint8_t { caNone, caHide, caFree, caMinimize };
enum TPosition : uint8_t {
  poDesigned,
  poDefault,
  poDefaultPosOnly,
  poDefaultSizeOnly,
  poScreenCenter,
  poDesktopCenter,
  poMainFormCenter,
  poOwnerFormCenter,
};
enum TFormBorderStyle : uint8_t { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow };
using TCloseEvent = std::function<void(TObject* sender, TCloseAction& action)>;
using TCloseQueryEvent = std::function<void(TObject* sender, bool& canClose)>;

// A top-level window. A form owned by another form is a window of its own that is destroyed with
// its owner. A form's class builds its controls in its constructor, then calls DoCreate; its
// destructor calls DoDestroy first.
class TForm : public TWinControl {
 public:
  explicit TForm(TComponent* owner);
  ~TForm() override;

  std::string Caption() const;
  void SetCaption(const std::string& value);
  // Where the window first shows: poDefault and poDefaultPosOnly leave the place to the window
  // manager, or cascade the window from the last one so placed while that is shown;
  // poScreenCenter, poDesktopCenter, poMainFormCenter and poOwnerFormCenter centre it;
  // poDesigned and poDefaultSizeOnly keep Left and Top. Left and Top are the frame's top left,
  // and the title bar is kept on the screen.
  TPosition Position() const { return position_; }
  void SetPosition(TPosition value) { position_ = value; }
  TFormBorderStyle BorderStyle() const { return borderStyle_; }
  void SetBorderStyle(TFormBorderStyle value);

  void SetVisible(bool value) override;
  // Shows the form and waits in a nested event loop until its ModalResult is set; answers it.
  TModalResult ShowModal();
  bool Modal() const { return modalLoop_ != nullptr; }
  TModalResult ModalResult() const { return modalResult_; }
  // Setting a result other than mrNone ends a modal showing (once the form agrees to close).
  void SetModalResult(TModalResult value);
  // A modal form answers mrCancel. Otherwise OnCloseQuery may refuse; OnClose chooses the action
  // (hide by default); closing the application's main form ends the application.
  void Close();
  bool CloseQuery();
  // Frees the form once the current event is done.
  void Release();

  void DoCreate();
  void DoDestroy();

  TNotifyEvent OnCreate;
  TNotifyEvent OnDestroy;
  TNotifyEvent OnShow;
  TCloseEvent OnClose;
  TCloseQueryEvent OnCloseQuery;

 private:
  void ApplyPosition();
  bool CloseModal();

  TPosition position_ = poDefaultPosOnly;
  TFormBorderStyle borderStyle_ = bsSizeable;
  TModalResult modalResult_ = mrNone;
  QEventLoop* modalLoop_ = nullptr;
  bool positioned_ = false;
  bool created_ = false;
  bool destroyed_ = false;
};

// ---- The application object: the toolkit's application, the forms it owns, the main form and
// the default error display.
class TApplication : public TComponent {
 public:
  // Makes the toolkit's application unless one exists. Without $XDG_RUNTIME_DIR the toolkit is
  // given the user's private runtime folder first, as a desktop session gives it one.
  TApplication(int& argc, char** argv);
  ~TApplication() override;

  void Initialize() {}
  // Creates a form owned by the application; the first becomes the main form.
  template <class F>
  F* CreateForm() {
    F* form = new F(this);
    if (mainForm_ == nullptr) mainForm_ = form;
    return form;
  }
  TForm* MainForm() const { return mainForm_; }
  // Runs the event loop until Terminate (at once when it was already called).
  void Run();
  void Terminate();
  bool Terminated() const { return terminated_; }
  void ProcessMessages();

  // The default error display for the exception being handled: EAbort shows nothing, anything
  // else a message box with the exception's message.
  void HandleException(TObject* sender);
  void ShowException(const std::exception& e);
  // Runs f; an exception that leaves it goes to HandleException.
  void Guarded(const std::function<void()>& f, TObject* sender = nullptr);
  int MessageBox(const std::string& text, const std::string& caption, uint32_t flags);

  std::string Title;

 protected:
  void Notification(TComponent* component, TOperation operation) override;

 private:
  std::unique_ptr<QApplication> ownApp_;
  TApplication* previous_ = nullptr;
  TForm* mainForm_ = nullptr;
  bool terminated_ = false;
};

// The application object, set by its constructor (a later one stands in for the earlier until it
// goes).
extern TApplication* Application;

// ---- The timer: OnTimer every Interval milliseconds while Enabled, never before the interval has
// passed. Disabling and enabling it again starts the interval anew.
class TTimer : public TComponent {
 public:
  explicit TTimer(TComponent* owner);
  ~TTimer() override;

  bool Enabled() const { return enabled_; }
  void SetEnabled(bool value);
  int Interval() const { return interval_; }
  void SetInterval(int value);

  TNotifyEvent OnTimer;

 private:
  void Update();

  std::unique_ptr<QTimer> timer_;
  bool enabled_ = true;
  int interval_ = 1000;
};

}  // namespace qx
