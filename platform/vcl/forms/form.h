// TCustomForm and TForm: headless forms, and the modal driver that stands in for the
// user while a form is shown modally.
//
// A form is its controls' data: caption, client size, border style, position, colour,
// the active control (the focus) and the modal result. It is listed in Screen()'s
// forms while it lives; forms are usually owned by Application().
//
// ShowModal: ModalResult := 0, the form becomes visible, ActiveControl takes the
// focus, OnShow runs, then the process's modal driver gets the form (it types, clicks
// and closes as a user would); the answer is ModalResult, 0 counting as mrCancel, and
// the form is hidden again. Without a driver the answer is mrCancel, with one line on
// standard error. The driver is process-wide (SetModalDriver is thread-safe); a form
// itself is not synchronised.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/vcl/forms/control.h"

namespace vcl {

using TModalResult = int32_t;
constexpr TModalResult mrNone = 0;
constexpr TModalResult mrOk = 1;
constexpr TModalResult mrCancel = 2;
constexpr TModalResult mrAbort = 3;
constexpr TModalResult mrRetry = 4;
constexpr TModalResult mrIgnore = 5;
constexpr TModalResult mrYes = 6;
constexpr TModalResult mrNo = 7;

using TColor = int32_t;
constexpr TColor clBtnFace = static_cast<TColor>(0xFF00000F);
constexpr TColor clWindow = static_cast<TColor>(0xFF000005);

enum TFormBorderStyle : uint8_t { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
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

class TCustomForm : public TWinControl {
 public:
  using inherited = TWinControl;

  void Create(TComponent* owner);
  void Destroy() override;

  // Without a frame the client area is the whole form.
  void SetClientWidth(int32_t width) { SetWidth(width); }
  void SetClientHeight(int32_t height) { SetHeight(height); }

  TFormBorderStyle BorderStyle() const { return border_style_; }
  void SetBorderStyle(TFormBorderStyle style) { border_style_ = style; }
  TPosition Position() const { return position_; }
  void SetPosition(TPosition position) { position_ = position; }
  TColor Color() const { return color_; }
  void SetColor(TColor color) { color_ = color; }

  // The control that has, or will have when shown, the focus.
  TWinControl* ActiveControl() const { return active_control_; }
  void SetActiveControl(TWinControl* control);
  // Moves the focus (TWinControl::SetFocus comes here).
  void FocusControl(TWinControl* control);

  TModalResult ModalResult() const { return modal_result_; }
  void SetModalResult(TModalResult result) { modal_result_ = result; }
  virtual TModalResult ShowModal();
  // Closing a modal form answers mrCancel.
  void Close();

  Event<void(TObject* sender)> OnShow;

 protected:
  virtual void DoShow();
  void Notification(TComponent* component, TOperation operation) override;

 private:
  TFormBorderStyle border_style_ = bsSizeable;
  TPosition position_ = poDesigned;
  TColor color_ = clBtnFace;
  TWinControl* active_control_ = nullptr;
  TModalResult modal_result_ = mrNone;
};

class TForm : public TCustomForm {
 public:
  using inherited = TCustomForm;
};

using ModalDriver = std::function<void(TCustomForm& form)>;

// Puts `driver` in place (empty: none) and answers the one it replaced.
ModalDriver SetModalDriver(ModalDriver driver);

}  // namespace vcl
