// Building the package's dialogs as their form designer laid them out: each control
// made with the form as its owner, named, put in its parent at its place and size.
#pragma once

#include <cstdint>

#include "platform/vcl/forms/control.h"
#include "platform/vcl/forms/form.h"

namespace vl {

template <class Control>
Control* LayOut(vcl::TCustomForm* form, vcl::TWinControl* parent, const char16_t* name, int32_t left, int32_t top,
                int32_t width = 0, int32_t height = 0) {
  Control* control = vcl::New<Control>(form);
  control->SetName(name);
  control->SetParent(parent);
  control->SetBounds(left, top, width, height);
  return control;
}

}  // namespace vl
