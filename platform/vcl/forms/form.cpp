/*
 * Carries a form from creation through its modal run to its answer. During ShowModal the
 * process-wide driver acts on the form, and whatever it clicks or closes leaves its answer in
 * modal_result_, which is read after the driver returns. The active control is a borrowed pointer:
 * Notification clears it when that component is removed, so the form does not keep a dangling
 * focus.
 */
#include "platform/vcl/forms/form.h"

#include <cstdio>
#include <mutex>
#include <utility>

#include "platform/vcl/forms/forms_consts.h"
#include "platform/vcl/forms/screen.h"
#include "platform/vcl/rtl/ansi.h"

namespace vcl {
namespace {

std::mutex& DriverMutex() {
  static std::mutex* mutex = new std::mutex;  // never destroyed
  return *mutex;
}

ModalDriver& Driver() {
  static ModalDriver* driver = new ModalDriver;  // never destroyed
  return *driver;
}

// Copies the driver under the lock and releases the lock before the driver runs, so a running
// driver can call SetModalDriver or show another form without deadlock.
ModalDriver CurrentDriver() {
  std::lock_guard lock(DriverMutex());
  return Driver();
}

}  // namespace

ModalDriver SetModalDriver(ModalDriver driver) {
  std::lock_guard lock(DriverMutex());
  return std::exchange(Driver(), std::move(driver));
}

void TCustomForm::Create(TComponent* owner) {
  inherited::Create(owner);
  SetVisible(false);
  Screen()->AddForm(this);
}

void TCustomForm::Destroy() {
  Screen()->RemoveForm(this);
  active_control_ = nullptr;
  inherited::Destroy();
}

void TCustomForm::SetActiveControl(TWinControl* control) {
  if (control != nullptr && GetParentForm(control) != this) {
    throw EInvalidOperation(SControlNotOnForm);
  }
  if (control != nullptr && Visible() && !control->CanFocus()) throw EInvalidOperation(SCannotFocus);
  active_control_ = control;
}

void TCustomForm::FocusControl(TWinControl* control) { active_control_ = control; }

TModalResult TCustomForm::ShowModal() {
  modal_result_ = mrNone;
  SetVisible(true);
  // SetActiveControl skips the CanFocus check while the form is hidden, so a disabled control can
  // get this far; it is dropped before OnShow sees it.
  if (active_control_ != nullptr && !active_control_->CanFocus()) active_control_ = nullptr;
  DoShow();
  ModalDriver driver = CurrentDriver();
  if (driver) {
    try {
      driver(*this);
    } catch (...) {
      // A driver that throws must not leave the form visible; the exception still reaches
      // ShowModal's caller.
      SetVisible(false);
      throw;
    }
  } else {
    std::fprintf(stderr, "ShowModal: no modal driver for form '%s' (%s): answering Cancel\n", ToAnsi(Name()).c_str(),
                 ToAnsi(Caption()).c_str());
  }
  SetVisible(false);
  return modal_result_ == mrNone ? mrCancel : modal_result_;
}

void TCustomForm::Close() { modal_result_ = mrCancel; }

void TCustomForm::DoShow() {
  if (OnShow.Assigned()) OnShow(this);
}

void TCustomForm::Notification(TComponent* component, TOperation operation) {
  inherited::Notification(component, operation);
  if (operation == opRemove && component == active_control_) active_control_ = nullptr;
}

}  // namespace vcl
