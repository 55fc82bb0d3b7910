// CButtonStyle: the main dialog's owner-drawn push button. It paints the part of a
// dialog-sized background bitmap that lies under it, its caption in white, and a frame
// that follows the mouse (raised when hot, sunken while pressed).
//
// On the toolkit's thread only; made after the resource module is the framework's.
#pragma once

#include "backup/gui/button_style_rules.h"
#include "platform/mfc/controls.h"
#include "platform/mfc/drawing.h"

class CButtonStyle : public CButton {
 public:
  CButtonStyle();

  // 1, 2 or 3: the undetermined, on or off bitmap (155, 156, 157) shows through.
  void useBackground(int background);
  void DrawItem(LPDRAWITEMSTRUCT item) override;

  int VisualState() const { return m_state.visual_state; }
  bool TrackingArmed() const { return m_state.tracking_armed; }
  const CDC& MemoryDC() const { return m_memory; }

 protected:
  afx_msg void OnMouseMove(UINT flags, CPoint point);
  afx_msg void OnMouseLeave();
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  afx_msg void OnLButtonUp(UINT flags, CPoint point);
  afx_msg void OnLButtonDblClk(UINT flags, CPoint point);
  afx_msg void OnSysKeyDown(UINT key, UINT repeat, UINT flags);
  afx_msg void OnSysKeyUp(UINT key, UINT repeat, UINT flags);
  DECLARE_MESSAGE_MAP()

 private:
  // Applies the event and repaints and asks for the leave notice as it says; answers
  // whether the default handling follows.
  bool React(vlbackupgui::ButtonEvent event);

  vlbackupgui::ButtonState m_state;
  bool m_pressed = false;
  CDC m_memory;
  CBitmap m_backgrounds[3];
};
