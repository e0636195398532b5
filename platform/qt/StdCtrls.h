// The standard controls the demo's forms use, in the shape the VCL gives them: labels, edits
// (masked), memo, buttons and the close button, check box, combo box, list box with item objects,
// radio group, panel and splitter, each over its Qt widget.
#pragma once

#include <QPointer>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/qt/Forms.h"

class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QCheckBox;
class QGroupBox;

namespace qx {

// The item list of a list control: lines, each with an object the program attaches. The control
// shows the lines again whenever the list changes.
class TItems {
 public:
  explicit TItems(std::function<void()> changed) : changed_(std::move(changed)) {}

  int Count() const { return static_cast<int>(items_.size()); }
  // An index outside the list raises EListError.
  const std::string& Strings(int index) const;
  TObject* Objects(int index) const;
  int Add(std::string s) { return AddObject(std::move(s), nullptr); }
  int AddObject(std::string s, TObject* object);
  void Delete(int index);
  void Clear();
  // Replaces the lines (without objects).
  void SetStrings(const std::vector<std::string>& lines);
  // The first line equal to s (Windows-1251 letters without case), or -1.
  int IndexOf(std::string_view s) const;

 private:
  void CheckIndex(int index) const;

  std::vector<std::pair<std::string, TObject*>> items_;
  std::function<void()> changed_;
};

// With AutoSize (the default) a label takes the size of its caption; a word-wrapping one keeps the
// width its bounds gave it and takes the height the wrapped caption needs.
class TLabel : public TControl {
 public:
  explicit TLabel(TComponent* owner);
  std::string Caption() const { return caption_; }
  void SetCaption(const std::string& value);
  bool WordWrap() const { return wordWrap_; }
  void SetWordWrap(bool value);
  bool AutoSize() const { return autoSize_; }
  void SetAutoSize(bool value);
  void SetBounds(int left, int top, int width, int height) override;

 private:
  void AdjustSize();
  QLabel* label_;
  std::string caption_;
  bool wordWrap_ = false;
  bool autoSize_ = true;
  int wrapWidth_ = 0;
};

class TEdit : public TControl {
 public:
  explicit TEdit(TComponent* owner);
  std::string Text() const;
  void SetText(const std::string& value);
  // A character other than NUL masks the input.
  char PasswordChar() const { return passwordChar_; }
  void SetPasswordChar(char value);
  bool ReadOnly() const;
  void SetReadOnly(bool value);
  void SelectAll();

  TNotifyEvent OnChange;

 private:
  QLineEdit* edit_;
  char passwordChar_ = 0;
};

// Multi-line text; lines are separated by CR LF on the program side.
class TMemo : public TControl {
 public:
  explicit TMemo(TComponent* owner);
  std::string Text() const;
  // The text as Text() gives it, where the program side can hold it as it stands; else
  // EConvertError naming each character Windows-1251 has no byte for and where it first stands,
  // so that such text is refused rather than read with "?" in its place.
  std::string ExactText() const;
  void SetText(const std::string& value);
  TStringList Lines() const;
  void SelectAll();
  // The selected text, as the program sees it.
  std::string SelText() const;

  TNotifyEvent OnChange;

 private:
  QPlainTextEdit* edit_;
};

class TButton : public TControl {
 public:
  explicit TButton(TComponent* owner);
  std::string Caption() const;
  void SetCaption(const std::string& value);
  // Clicking sets this result on the form the button is on.
  TModalResult ModalResult() const { return modalResult_; }
  void SetModalResult(TModalResult value) { modalResult_ = value; }
  // What a click does: the form's modal result, then OnClick.
  virtual void Click();

 protected:
  QPushButton* button_;

 private:
  TModalResult modalResult_ = mrNone;
};

enum TBitBtnKind : uint8_t { bkCustom, bkOK, bkCancel, bkClose };

// A button with a kind: the kinds bring their caption, glyph and modal result; a close button
// closes its form.
class TBitBtn : public TButton {
 public:
  explicit TBitBtn(TComponent* owner) : TButton(owner) {}
  TBitBtnKind Kind() const { return kind_; }
  void SetKind(TBitBtnKind value);
  void Click() override;

 private:
  TBitBtnKind kind_ = bkCustom;
};

// OnClick runs whenever Checked changes, by the user or by the program.
class TCheckBox : public TControl {
 public:
  explicit TCheckBox(TComponent* owner);
  std::string Caption() const;
  void SetCaption(const std::string& value);
  bool Checked() const;
  void SetChecked(bool value);

 private:
  QCheckBox* box_;
};

enum TComboBoxStyle : uint8_t { csDropDown, csDropDownList };

// OnChange runs when the user picks an item or types.
class TComboBox : public TControl {
 public:
  explicit TComboBox(TComponent* owner);
  TItems& Items() { return items_; }
  int ItemIndex() const;
  void SetItemIndex(int value);
  TComboBoxStyle Style() const { return style_; }
  void SetStyle(TComboBoxStyle value);
  std::string Text() const;
  void SetText(const std::string& value);

  TNotifyEvent OnChange;

 private:
  void ItemsChanged();
  QComboBox* combo_;
  TItems items_;
  TComboBoxStyle style_ = csDropDown;
};

// OnClick runs when the user selects an item, OnDblClick when an item is double-clicked.
class TListBox : public TControl {
 public:
  explicit TListBox(TComponent* owner);
  TItems& Items() { return items_; }
  // The selected item, or -1.
  int ItemIndex() const;
  void SetItemIndex(int value);

 private:
  void ItemsChanged();
  QListWidget* list_;
  TItems items_;
};

// A framed group of radio buttons, one per item. OnClick runs whenever ItemIndex changes, by the
// user or by the program (not while the form is being read).
class TRadioGroup : public TControl {
 public:
  explicit TRadioGroup(TComponent* owner);
  std::string Caption() const;
  void SetCaption(const std::string& value);
  TItems& Items() { return items_; }
  int ItemIndex() const { return itemIndex_; }
  void SetItemIndex(int value);

 private:
  void ItemsChanged();
  QGroupBox* group_;
  QButtonGroup* buttons_;
  TItems items_;
  int itemIndex_ = -1;
};

enum TBevelCut : uint8_t { bvNone, bvLowered, bvRaised };

class TPanel : public TWinControl {
 public:
  explicit TPanel(TComponent* owner);
  TBevelCut BevelOuter() const { return bevelOuter_; }
  void SetBevelOuter(TBevelCut value);

 private:
  TBevelCut bevelOuter_ = bvRaised;
};

// A bar between aligned controls: dragging it resizes the control aligned before it on the same
// edge. It aligns to the left unless told otherwise.
class TSplitter : public TControl {
 public:
  explicit TSplitter(TComponent* owner);
  int MinSize() const { return minSize_; }
  void SetMinSize(int value) { minSize_ = value; }
  // Turning from a side to the top or bottom (or back) keeps the bar's thickness.
  void SetAlign(TAlign value) override;
  // Moves the bar by `delta` pixels along its axis, resizing the control it splits off.
  void MoveBy(int delta);
  // The control the bar resizes: aligned on the bar's edge and touching it.
  TControl* FindControl() const;

 private:
  int minSize_ = 30;
};

}  // namespace qx
