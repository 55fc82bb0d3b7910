// ScriptedModalDriver: the user of the forms in tests. Made, it becomes the process's
// modal driver and runs its script on every form shown modally; gone, it puts the
// previous driver back.
//
// The script gets a ModalScript over the form being shown, which acts as a user
// would: Type into an edit (focusing it; nothing for a disabled one; characters past
// MaxLength are not taken), Click a control (a disabled button runs nothing), Enter
// (clicks the enabled default button), Escape (clicks the enabled cancel button), and
// inspects the form's controls by name. Not synchronised: one test thread.
#pragma once

#include <functional>
#include <string_view>

#include "platform/vcl/forms/form.h"
#include "platform/vcl/forms/std_controls.h"

namespace vcl::testing {

class ModalScript {
 public:
  explicit ModalScript(TCustomForm& form) : form_(form) {}

  TCustomForm& Form() const { return form_; }
  // The form's control of that name and class; EInvalidOperation when it has none.
  template <class T = TControl>
  T& Control(std::u16string_view name) const {
    T* control = dynamic_cast<T*>(form_.FindComponent(name));
    if (control == nullptr) Missing(name);
    return *control;
  }
  TWinControl* Focused() const { return form_.ActiveControl(); }

  void Type(std::u16string_view edit, std::u16string_view text) const;
  void Click(std::u16string_view button) const;
  void Enter() const;
  void Escape() const;

 private:
  [[noreturn]] static void Missing(std::u16string_view name);
  TButton* FindButton(bool (TButton::*flag)() const) const;

  TCustomForm& form_;
};

class ScriptedModalDriver {
 public:
  explicit ScriptedModalDriver(std::function<void(ModalScript&)> script);
  ~ScriptedModalDriver();
  ScriptedModalDriver(const ScriptedModalDriver&) = delete;
  ScriptedModalDriver& operator=(const ScriptedModalDriver&) = delete;

  int ShowCount() const { return shows_; }

 private:
  std::function<void(ModalScript&)> script_;
  ModalDriver previous_;
  int shows_ = 0;
};

}  // namespace vcl::testing
