// CMenu: the system menu of a dialog, as the program extends it (a separator, string
// items with "&" mnemonics). The layer shows it as a pop-up (Alt+Space, or a right
// click on the dialog's background); choosing an item sends WM_SYSCOMMAND with its id.
// On the toolkit's thread only.
#pragma once

#include <string>
#include <vector>

#include "platform/mfc/afx_types.h"

constexpr UINT MF_STRING = 0x0000;
constexpr UINT MF_SEPARATOR = 0x0800;

class CMenu {
 public:
  struct Item {
    UINT flags;
    UINT id;
    std::string text;  // UTF-8, with its "&" mnemonic
  };
  BOOL AppendMenu(UINT flags, UINT_PTR id = 0, LPCTSTR text = nullptr);
  int GetMenuItemCount() const { return static_cast<int>(items_.size()); }
  const std::vector<Item>& Items() const { return items_; }

 private:
  std::vector<Item> items_;
};
