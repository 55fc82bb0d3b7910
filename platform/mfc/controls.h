// The controls of a dialog template, as MFC classes: push buttons (CButton, which an
// owner-drawn button derives from to paint itself in DrawItem), static texts
// (CStatic) and the animation (CAnimateCtrl). A program binds its object to a
// template's control with DDX_Control. On the toolkit's thread only.
#pragma once

#include "platform/mfc/wnd.h"

class CDC;

// What an owner-drawn button is given to paint.
constexpr UINT ODT_BUTTON = 4;
constexpr UINT ODS_SELECTED = 0x0001;
constexpr UINT ODS_FOCUS = 0x0010;

struct DRAWITEMSTRUCT {
  UINT CtlType;
  UINT CtlID;
  UINT itemState;
  HWND hwndItem;
  HDC hDC;  // a CDC*, CDC::FromHandle gives it back
  RECT rcItem;
};
using LPDRAWITEMSTRUCT = DRAWITEMSTRUCT*;

class CButton : public CWnd {
 public:
  // Owner-drawn buttons only: paints the button.
  virtual void DrawItem(LPDRAWITEMSTRUCT item) {}
};

class CStatic : public CWnd {};

class CAnimateCtrl : public CWnd {
 public:
  // The animation `id` of the resource module, playing at once (the template's control
  // has the auto-play style); FALSE when it has none or its bytes are no GIF.
  BOOL Open(UINT id);
  // Plays frames from..to (0xFFFF: the last) `repeat` times (-1: for ever).
  BOOL Play(UINT from = 0, UINT to = 0xFFFF, UINT repeat = static_cast<UINT>(-1));
  BOOL Stop();
  BOOL Close();
};

// Mouse tracking: a leave notice for the window, once, after the next time the mouse
// leaves it.
constexpr DWORD TME_LEAVE = 0x00000002;
struct TRACKMOUSEEVENT {
  DWORD cbSize;
  DWORD dwFlags;
  HWND hwndTrack;
  DWORD dwHoverTime;
};
using LPTRACKMOUSEEVENT = TRACKMOUSEEVENT*;
BOOL TrackMouseEvent(LPTRACKMOUSEEVENT track);
inline BOOL _TrackMouseEvent(LPTRACKMOUSEEVENT track) { return TrackMouseEvent(track); }
