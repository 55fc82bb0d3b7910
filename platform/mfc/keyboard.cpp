/*
 * Answers modifier queries from the key message being handled, or from the live keyboard when
 * there is none, and maps toolkit keys to Windows codes. Each scope remembers the one it replaced,
 * so nested scopes form a per-thread stack and must end in reverse order of their start.
 */
#include "platform/mfc/keyboard.h"

#include <wx/defs.h>
#include <wx/utils.h>

namespace {
thread_local const vqmfc::KeyMessageScope* current_key_message = nullptr;
}  // namespace

vqmfc::KeyMessageScope::KeyMessageScope(bool shift, bool control, bool alt)
    : outer_(current_key_message), shift_(shift), control_(control), alt_(alt) {
  current_key_message = this;
}

vqmfc::KeyMessageScope::~KeyMessageScope() { current_key_message = outer_; }

short GetKeyState(int key) {
  // Just the top bit of a short is set (0x8000), which makes the answer negative.
  constexpr short kHeld = -32768;
  if (const vqmfc::KeyMessageScope* message = current_key_message) {
    // A key other than the three modifiers ends up false here, matching the default case below.
    bool held = key == VK_SHIFT ? message->shift_ : key == VK_CONTROL ? message->control_ : key == VK_MENU && message->alt_;
    return held ? kHeld : 0;
  }
  wxKeyCode code;
  switch (key) {
    case VK_SHIFT:
      code = WXK_SHIFT;
      break;
    case VK_CONTROL:
      code = WXK_CONTROL;
      break;
    case VK_MENU:
      code = WXK_ALT;
      break;
    default:
      return 0;
  }
  return wxGetKeyState(code) ? kHeld : 0;
}

namespace vqmfc {

UINT windows_key(int toolkit_key) {
  switch (toolkit_key) {
    case WXK_TAB:
      return VK_TAB;
    case WXK_RETURN:
    case WXK_NUMPAD_ENTER:
      return VK_RETURN;
    case WXK_ESCAPE:
      return VK_ESCAPE;
    default:
      // Letters and digits are their own codes, as on Windows.
      if ((toolkit_key >= '0' && toolkit_key <= '9') || (toolkit_key >= 'A' && toolkit_key <= 'Z')) {
        return static_cast<UINT>(toolkit_key);
      }
      return 0;
  }
}

}  // namespace vqmfc
