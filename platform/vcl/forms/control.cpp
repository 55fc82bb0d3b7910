/*
 * Keeps the parent and child links of controls and works out focus from them. SetParent maintains
 * both sides of a link, and GetParentForm climbs the links to find the form that holds the active
 * control.
 */
#include "platform/vcl/forms/control.h"

#include <algorithm>

#include "platform/vcl/classes/list.h"
#include "platform/vcl/forms/form.h"
#include "platform/vcl/forms/forms_consts.h"

namespace vcl {

void TControl::Destroy() {
  // Leaves the parent's list before the object goes; the loop in TWinControl::Destroy relies on
  // this to end.
  SetParent(nullptr);
  inherited::Destroy();
}

void TControl::SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) {
  left_ = left;
  top_ = top;
  width_ = width;
  height_ = height;
}

void TControl::SetCaption(const String& caption) { caption_ = caption; }

void TControl::SetEnabled(bool enabled) { enabled_ = enabled; }

void TControl::SetVisible(bool visible) { visible_ = visible; }

void TControl::SetParent(TWinControl* parent) {
  if (parent == parent_) return;
  if (parent_ != nullptr) std::erase(parent_->controls_, this);
  parent_ = parent;
  if (parent_ != nullptr) parent_->controls_.push_back(this);
}

void TWinControl::Destroy() {
  TCustomForm* form = GetParentForm(this);
  // Gives up the focus while the parent links still lead to the form; afterwards the form could
  // not be found.
  if (form != nullptr && form != this && form->ActiveControl() == this) form->FocusControl(nullptr);
  while (!controls_.empty()) Free(controls_.back());  // each leaves the list as it goes
  inherited::Destroy();
}

TControl* TWinControl::Controls(int32_t index) const {
  if (index < 0 || index >= ControlCount()) ListIndexError(index);
  return controls_[index];
}

bool TWinControl::CanFocus() const {
  TCustomForm* form = GetParentForm(this);
  if (form == nullptr) return false;
  // The walk stops before the form, so the form's own state is not tested and a form asked about
  // itself answers true.
  for (const TControl* c = this; c != nullptr && c != form; c = c->Parent()) {
    if (!c->Enabled() || !c->Visible()) return false;
  }
  return true;
}

void TWinControl::SetFocus() {
  TCustomForm* form = GetParentForm(this);
  if (!CanFocus()) throw EInvalidOperation(SCannotFocus);
  form->FocusControl(this);
}

bool TWinControl::Focused() const {
  TCustomForm* form = GetParentForm(this);
  return form != nullptr && form->ActiveControl() == this;
}

TCustomForm* GetParentForm(const TControl* control) {
  while (control != nullptr && control->Parent() != nullptr) control = control->Parent();
  // The cast gives nil when the topmost control is not a form.
  return dynamic_cast<TCustomForm*>(const_cast<TControl*>(control));
}

}  // namespace vcl
