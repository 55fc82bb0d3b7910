/*
 * Passes mouse and system-key messages through React, which applies the button rules to m_state
 * and carries out the repaint and leave notice they ask for. The base class handler runs only when
 * the reaction allows it. DrawItem later turns the same state into a frame and a caption offset,
 * over a background taken from m_memory. What that background is depends on the last useBackground
 * call, which selects one of the three bitmaps loaded by the constructor.
 */
#include "backup/gui/button_style.h"

#include "backup/gui/resource_ids.h"

namespace res = vlbackupgui::res;
using vlbackupgui::ButtonEvent;

namespace {
constexpr COLORREF kFrameLight = RGB(0xF0, 0xF0, 0xF0);
constexpr COLORREF kCaption = RGB(0xFF, 0xFF, 0xFF);
}  // namespace

BEGIN_MESSAGE_MAP(CButtonStyle, CButton)
  ON_WM_MOUSEMOVE()
  ON_WM_MOUSELEAVE()
  ON_WM_LBUTTONDOWN()
  ON_WM_LBUTTONUP()
  ON_WM_LBUTTONDBLCLK()
  ON_WM_SYSKEYDOWN()
  ON_WM_SYSKEYUP()
END_MESSAGE_MAP()

CButtonStyle::CButtonStyle() {
  // A null DC makes the memory DC compatible with the screen.
  m_memory.CreateCompatibleDC(nullptr);
  m_backgrounds[0].LoadBitmap(res::kBitmapUndetermined);
  m_backgrounds[1].LoadBitmap(res::kBitmapOn);
  m_backgrounds[2].LoadBitmap(res::kBitmapOff);
}

void CButtonStyle::useBackground(int background) {
  // Numbers 1 to 3 map to array places 0 to 2; with any other number the current bitmap stays.
  if (background < 1 || background > 3) return;
  m_memory.SelectObject(&m_backgrounds[background - 1]);
  // The background may be chosen before the window exists, when there is nothing to repaint.
  if (m_hWnd) Invalidate();
}

void CButtonStyle::DrawItem(LPDRAWITEMSTRUCT item) {
  // Taken from the system at each paint, because the visual state alone does not tell whether the
  // button is still held in: paint_plan needs both for the sunken frame.
  m_pressed = (item->itemState & ODS_SELECTED) != 0;
  CDC* dc = CDC::FromHandle(item->hDC);
  CRect rect(item->rcItem);
  CRect place;
  // The button's place in its parent is the offset into the dialog-sized bitmap. A button at (40,
  // 200) copies from (40, 200), so its face continues the picture around it.
  GetWindowRect(&place);
  if (GetParent()) GetParent()->ScreenToClient(&place);
  dc->BitBlt(0, 0, rect.Width(), rect.Height(), &m_memory, place.left, place.top, SRCCOPY);

  const vlbackupgui::PaintPlan plan = vlbackupgui::paint_plan(m_state.visual_state, m_pressed);
  CString caption;
  GetWindowText(caption);
  CRect text = rect;
  text.OffsetRect(plan.caption_offset, plan.caption_offset);
  dc->SetBkMode(TRANSPARENT);
  dc->SetTextColor(kCaption);
  dc->DrawText(caption, &text, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  if (plan.frame == vlbackupgui::Frame::kRaised) dc->Draw3dRect(&rect, kFrameLight, GetSysColor(COLOR_BTNSHADOW));
  if (plan.frame == vlbackupgui::Frame::kSunken) dc->Draw3dRect(&rect, GetSysColor(COLOR_BTNSHADOW), kFrameLight);
}

bool CButtonStyle::React(ButtonEvent event) {
  const vlbackupgui::ButtonReaction reaction = vlbackupgui::apply(m_state, event);
  if (reaction.ask_leave_notice) {
    // One request yields a single leave message, so it has to be made again after each leave.
    TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, m_hWnd, 0};
    _TrackMouseEvent(&track);
  }
  if (reaction.repaint) Invalidate();
  return reaction.default_handling;
}

void CButtonStyle::OnMouseMove(UINT flags, CPoint point) {
  if (React(ButtonEvent::kMouseMove)) CButton::OnMouseMove(flags, point);
}

void CButtonStyle::OnMouseLeave() {
  if (React(ButtonEvent::kMouseLeave)) CButton::OnMouseLeave();
}

void CButtonStyle::OnLButtonDown(UINT flags, CPoint point) {
  if (React(ButtonEvent::kLButtonDown)) CButton::OnLButtonDown(flags, point);
}

void CButtonStyle::OnLButtonUp(UINT flags, CPoint point) {
  if (React(ButtonEvent::kLButtonUp)) CButton::OnLButtonUp(flags, point);
}

// As a left button down, so the second click of a pair presses the button too.
void CButtonStyle::OnLButtonDblClk(UINT flags, CPoint point) {
  if (React(ButtonEvent::kLButtonDblClk)) CButton::OnLButtonDown(flags, point);
}

void CButtonStyle::OnSysKeyDown(UINT key, UINT repeat, UINT flags) {
  if (React(ButtonEvent::kSysKeyDown)) CButton::OnSysKeyDown(key, repeat, flags);
}

void CButtonStyle::OnSysKeyUp(UINT key, UINT repeat, UINT flags) {
  if (React(ButtonEvent::kSysKeyUp)) CButton::OnSysKeyUp(key, repeat, flags);
}
