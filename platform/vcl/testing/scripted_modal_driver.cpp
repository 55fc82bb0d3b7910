/*
 * Plays the user's part on forms shown modally. The constructor puts a lambda in place as modal
 * driver, which wraps the shown form in a ModalScript and hands it to the script. Since the
 * destructor restores whatever driver was found at construction, nested drivers must go in reverse
 * order.
 */
#include "platform/vcl/testing/scripted_modal_driver.h"

#include <utility>

namespace vcl::testing {

void ModalScript::Type(std::u16string_view edit, std::u16string_view text) const {
  TEdit& target = Control<TEdit>(edit);
  if (!target.CanFocus()) return;
  target.SetFocus();
  for (char16_t c : text) {
    // Text already in the edit counts towards the limit, and 0 means none: "abc" with a limit of 5
    // takes only "de" of "defg".
    if (target.MaxLength() > 0 && static_cast<int32_t>(target.Text().size()) >= target.MaxLength()) break;
    target.SetText(target.Text() + c);
  }
}

void ModalScript::Click(std::u16string_view button) const { Control<TButton>(button).Click(); }

TButton* ModalScript::FindButton(bool (TButton::*flag)() const) const {
  for (int32_t i = 0; i < form_.ComponentCount(); ++i) {
    auto* button = dynamic_cast<TButton*>(form_.Components(i));
    if (button != nullptr && (button->*flag)() && button->CanFocus()) return button;
  }
  return nullptr;
}

void ModalScript::Enter() const {
  if (TButton* button = FindButton(&TButton::Default)) button->Click();
}

void ModalScript::Escape() const {
  if (TButton* button = FindButton(&TButton::Cancel)) button->Click();
}

void ModalScript::Missing(std::u16string_view name) {
  throw EInvalidOperation(u"The form has no control %s of that class", {String(name)});
}

ScriptedModalDriver::ScriptedModalDriver(std::function<void(ModalScript&)> script) : script_(std::move(script)) {
  // Counted before the script runs, so a script that throws still counts.
  previous_ = SetModalDriver([this](TCustomForm& form) {
    ++shows_;
    ModalScript session(form);
    script_(session);
  });
}

ScriptedModalDriver::~ScriptedModalDriver() { SetModalDriver(std::move(previous_)); }

}  // namespace vcl::testing
