/*
 * Keeps borrowed pointers to the live forms and data modules in the order they were added. Nothing
 * here frees them, so each must be removed before it goes.
 */
#include "platform/vcl/forms/screen.h"

#include <algorithm>

#include "platform/vcl/classes/list.h"

namespace vcl {
namespace {

template <class T>
T* At(const std::vector<T*>& list, int32_t index) {
  // ListIndexError must not return, as the access below is unchecked.
  if (index < 0 || index >= static_cast<int32_t>(list.size())) ListIndexError(index);
  return list[index];
}

}  // namespace

TCustomForm* TScreen::Forms(int32_t index) const { return At(forms_, index); }

TDataModule* TScreen::DataModules(int32_t index) const { return At(data_modules_, index); }

void TScreen::AddForm(TCustomForm* form) { forms_.push_back(form); }

// Erasing a form that is not listed does nothing.
void TScreen::RemoveForm(TCustomForm* form) { std::erase(forms_, form); }

void TScreen::AddDataModule(TDataModule* module) { data_modules_.push_back(module); }

void TScreen::RemoveDataModule(TDataModule* module) { std::erase(data_modules_, module); }

TScreen* Screen() {
  static TScreen* screen = New<TScreen>(nullptr);  // never destroyed
  return screen;
}

}  // namespace vcl
