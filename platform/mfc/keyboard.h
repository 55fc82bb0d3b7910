// Keys as Windows names them: the key codes the layer reports, and the state of the
// modifier keys.
#pragma once

#include "platform/mfc/afx_types.h"

constexpr UINT VK_TAB = 0x09;
constexpr UINT VK_RETURN = 0x0D;
constexpr UINT VK_SHIFT = 0x10;
constexpr UINT VK_CONTROL = 0x11;
constexpr UINT VK_MENU = 0x12;
constexpr UINT VK_ESCAPE = 0x1B;

// Negative while the key is held: VK_SHIFT, VK_CONTROL and VK_MENU (Alt); 0 for any
// other key. While a key message is handled, as Windows does, the state that came
// with that key, not the keyboard's now. On the toolkit's thread only.
short GetKeyState(int key);

namespace vqmfc {

// While it lives, GetKeyState answers the modifiers of the key being handled.
class KeyMessageScope {
 public:
  KeyMessageScope(bool shift, bool control, bool alt);
  ~KeyMessageScope();
  KeyMessageScope(const KeyMessageScope&) = delete;
  KeyMessageScope& operator=(const KeyMessageScope&) = delete;

 private:
  const KeyMessageScope* outer_;
  friend short ::GetKeyState(int key);
  bool shift_, control_, alt_;
};

// The Windows key code of a toolkit key code; 0 for a key without one here.
UINT windows_key(int toolkit_key);
}  // namespace vqmfc
