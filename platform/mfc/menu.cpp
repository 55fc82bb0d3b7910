/*
 * Appends menu items in call order; separators drop id and text, null text fails.
 */
#include "platform/mfc/menu.h"

BOOL CMenu::AppendMenu(UINT flags, UINT_PTR id, LPCTSTR text) {
  if (flags & MF_SEPARATOR) {
    items_.push_back({MF_SEPARATOR, 0, ""});
    return TRUE;
  }
  if (!text) return FALSE;
  items_.push_back({flags, static_cast<UINT>(id), text});
  return TRUE;
}
