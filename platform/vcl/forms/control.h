// TControl and TWinControl: the headless controls of a form. A control is data: its
// bounds, caption, enabled and visible state, its parent and, for a windowed control,
// its children and whether it has the focus. Nothing is drawn.
//
// A windowed control frees the controls it parents when it goes (as the framework
// does); a control that goes leaves its parent's list. The focus is the parent form's
// ActiveControl: SetFocus moves it there, and raises EInvalidOperation for a control
// that cannot take it (disabled or hidden, itself or a parent, or without a form).
// Not synchronised: controls belong to one thread.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/vcl/classes/component.h"
#include "platform/vcl/rtl/exception.h"

namespace vcl {

class EInvalidOperation : public ExceptionClass<EInvalidOperation, Exception> {
 public:
  using ExceptionClass::ExceptionClass;
};

class TWinControl;
class TCustomForm;

class TControl : public TComponent {
 public:
  using inherited = TComponent;

  void Destroy() override;

  int32_t Left() const { return left_; }
  int32_t Top() const { return top_; }
  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  void SetLeft(int32_t left) { SetBounds(left, top_, width_, height_); }
  void SetTop(int32_t top) { SetBounds(left_, top, width_, height_); }
  void SetWidth(int32_t width) { SetBounds(left_, top_, width, height_); }
  void SetHeight(int32_t height) { SetBounds(left_, top_, width_, height); }
  virtual void SetBounds(int32_t left, int32_t top, int32_t width, int32_t height);
  // The area inside the control's frame; without frames, the whole control.
  virtual int32_t ClientWidth() const { return width_; }
  virtual int32_t ClientHeight() const { return height_; }

  const String& Caption() const { return caption_; }
  virtual void SetCaption(const String& caption);
  bool Enabled() const { return enabled_; }
  virtual void SetEnabled(bool enabled);
  bool Visible() const { return visible_; }
  virtual void SetVisible(bool visible);

  TWinControl* Parent() const { return parent_; }
  virtual void SetParent(TWinControl* parent);

 private:
  int32_t left_ = 0;
  int32_t top_ = 0;
  int32_t width_ = 0;
  int32_t height_ = 0;
  String caption_;
  bool enabled_ = true;
  bool visible_ = true;
  TWinControl* parent_ = nullptr;
};

class TWinControl : public TControl {
 public:
  using inherited = TControl;

  void Destroy() override;

  int32_t ControlCount() const { return static_cast<int32_t>(controls_.size()); }
  TControl* Controls(int32_t index) const;

  // Enabled and visible, with every parent up to the form.
  virtual bool CanFocus() const;
  virtual void SetFocus();
  bool Focused() const;

 private:
  friend class TControl;

  std::vector<TControl*> controls_;
};

// The form that holds the control (the control itself when it is one); nil for a
// control outside any form.
TCustomForm* GetParentForm(const TControl* control);

}  // namespace vcl
