// The standard controls: TButton, TEdit, TLabel and TGroupBox, headless.
//
// TButton: Click runs only while the button is enabled; it sets its form's
// ModalResult to the button's ModalResult (when not mrNone), then runs OnClick.
// Default marks the button that Enter clicks, Cancel the one that Esc clicks.
//
// TEdit: SetText fires OnChange when the text changes. MaxLength (0: none) limits
// typing only, in characters; PasswordChar (0: none) is the character shown for each
// one typed.
//
// TLabel: with AutoSize (the default) its width follows its caption, 6 pixels a shown
// character ('&' marks the accelerator and is not shown; "&&" shows one '&') and its
// height is 13. FocusControl names the control that its accelerator focuses.
// Not synchronised.
#pragma once

#include <cstdint>

#include "platform/vcl/forms/control.h"
#include "platform/vcl/forms/form.h"

namespace vcl {

class TButton : public TWinControl {
 public:
  using inherited = TWinControl;

  void Create(TComponent* owner);

  bool Default() const { return default_; }
  void SetDefault(bool value) { default_ = value; }
  bool Cancel() const { return cancel_; }
  void SetCancel(bool value) { cancel_ = value; }
  TModalResult ModalResult() const { return modal_result_; }
  void SetModalResult(TModalResult result) { modal_result_ = result; }
  virtual void Click();

  Event<void(TObject* sender)> OnClick;

 private:
  bool default_ = false;
  bool cancel_ = false;
  TModalResult modal_result_ = mrNone;
};

class TEdit : public TWinControl {
 public:
  using inherited = TWinControl;

  void Create(TComponent* owner);

  const String& Text() const { return text_; }
  void SetText(const String& text);
  int32_t MaxLength() const { return max_length_; }
  void SetMaxLength(int32_t length) { max_length_ = length; }
  char16_t PasswordChar() const { return password_char_; }
  void SetPasswordChar(char16_t c) { password_char_ = c; }
  void Clear() { SetText(String()); }

  Event<void(TObject* sender)> OnChange;

 protected:
  virtual void Change();

 private:
  String text_;
  int32_t max_length_ = 0;
  char16_t password_char_ = 0;
};

class TLabel : public TControl {
 public:
  using inherited = TControl;

  void Create(TComponent* owner);

  void SetCaption(const String& caption) override;
  bool AutoSize() const { return auto_size_; }
  void SetAutoSize(bool value);
  TWinControl* FocusControl() const { return focus_control_; }
  void SetFocusControl(TWinControl* control) { focus_control_ = control; }

 protected:
  void Notification(TComponent* component, TOperation operation) override;

 private:
  void AdjustBounds();

  bool auto_size_ = true;
  TWinControl* focus_control_ = nullptr;
};

class TGroupBox : public TWinControl {
 public:
  using inherited = TWinControl;
};

// The caption as shown: '&' markers dropped, "&&" as one '&'.
String StripAccelerator(const String& caption);

}  // namespace vcl
