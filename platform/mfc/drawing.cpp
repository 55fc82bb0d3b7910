/*
 * Carries out MFC-style drawing calls on a toolkit context held in a DrawTarget.
 * CreateCompatibleDC makes a memory target and CPaintDC one for a window; without a target the
 * drawing calls draw nothing, and those with a result report FALSE or 0. The selected bitmap,
 * background mode and text colour are also kept in the CDC, which lets their setters answer the
 * previous value.
 */
#include "platform/mfc/drawing.h"

#include "platform/mfc/drawing_toolkit.h"
#include "platform/mfc/picture_toolkit.h"
#include "platform/mfc/wnd.h"
#include "platform/mfc/wx_peer.h"

#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/settings.h>

COLORREF GetSysColor(int index) {
  switch (index) {
    case COLOR_BTNSHADOW:
      return vqmfc::colorref_of(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW));
    default:
      // Any other index answers 0, which as a colour is black.
      return 0;
  }
}

int GetSystemMetrics(int index) { return index == SM_CXICON || index == SM_CYICON ? 32 : 0; }

// Defined here, where Data is a complete type, because unique_ptr must be able to delete it. The
// same holds for CDC and DrawTarget below.
CFont::CFont() = default;
CFont::~CFont() = default;

BOOL CFont::CreatePointFont(int height, LPCTSTR face, CDC*) {
  if (!face || !*face || height <= 0) return FALSE;
  auto d = std::make_unique<Data>();
  // Tenths of a point become points: 95 gives 9.5. The new font replaces data_ only once it is
  // valid, so a failed call keeps the earlier one.
  d->font = wxFont(wxFontInfo(height / 10.0).FaceName(vqmfc::wx_text(face)));
  if (!d->font.IsOk()) return FALSE;
  data_ = std::move(d);
  return TRUE;
}

CDC::CDC() = default;
CDC::~CDC() = default;

void CDC::Attach(std::unique_ptr<vqmfc::DrawTarget> target) { target_ = std::move(target); }

BOOL CDC::CreateCompatibleDC(CDC*) {
  auto t = std::make_unique<vqmfc::DrawTarget>();
  t->own(std::make_unique<wxMemoryDC>());
  target_ = std::move(t);
  return TRUE;
}

CBitmap* CDC::SelectObject(CBitmap* bitmap) {
  CBitmap* old = bitmap_;
  auto* memory = target_ ? dynamic_cast<wxMemoryDC*>(target_->dc) : nullptr;
  // Only a memory context takes a bitmap; for others the selection stays as it was. Null therefore
  // means either this or that nothing was selected before.
  if (!memory) return nullptr;
  const vqmfc::Picture* p = bitmap ? bitmap->Picture() : nullptr;
  if (p)
    memory->SelectObjectAsSource(p->bitmap());
  else
    memory->SelectObject(wxNullBitmap);
  // Only the pointer is kept, so the caller must keep the bitmap alive while it is selected.
  bitmap_ = bitmap;
  return old;
}

CFont* CDC::SelectObject(CFont* font) {
  if (target_ && font && font->data()) target_->dc->SetFont(font->data()->font);
  // The previous font is not tracked, so the result cannot be used to restore it.
  return nullptr;
}

BOOL CDC::BitBlt(int x, int y, int width, int height, CDC* source, int sourceX, int sourceY, DWORD) {
  if (!target_ || !source || !source->target_) return FALSE;
  // The raster operation is ignored; Blit copies by default.
  return target_->dc->Blit(x, y, width, height, source->target_->dc, sourceX, sourceY) ? TRUE : FALSE;
}

int CDC::SetBkMode(int mode) {
  int old = bk_mode_;
  bk_mode_ = mode;
  if (target_) target_->dc->SetBackgroundMode(mode == TRANSPARENT ? wxBRUSHSTYLE_TRANSPARENT : wxBRUSHSTYLE_SOLID);
  return old;
}

COLORREF CDC::SetTextColor(COLORREF colour) {
  COLORREF old = text_colour_;
  text_colour_ = colour;
  if (target_) target_->dc->SetTextForeground(vqmfc::colour_of(colour));
  return old;
}

int CDC::DrawText(LPCTSTR text, LPRECT rect, UINT format) {
  if (!target_ || !text || !rect) return 0;
  wxString s = vqmfc::wx_text(text);
  // Line breaks become spaces, since DrawLabel would otherwise start a new line at each.
  if (format & DT_SINGLELINE) s.Replace("\n", " ");
  int align = 0;
  if (format & DT_CENTER) align |= wxALIGN_CENTER_HORIZONTAL;
  if (format & DT_VCENTER) align |= wxALIGN_CENTER_VERTICAL;
  wxRect r(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top);
  target_->dc->DrawLabel(s, r, align);
  return target_->dc->GetCharHeight();
}

void CDC::Draw3dRect(LPCRECT rect, COLORREF topLeft, COLORREF bottomRight) {
  if (!target_ || !rect) return;
  // One-pixel strips filled, not lines: a line's ends and its anti-aliasing would
  // leave the corners unsure.
  LONG l = rect->left, t = rect->top, w = rect->right - rect->left, h = rect->bottom - rect->top;
  // The right and bottom strips own the shared corners. For a rectangle 10 wide and 5 high at 0,0,
  // the top covers x 0 to 8 and the left y 0 to 3, while the right covers all of column 9 and the
  // bottom all of row 4.
  CRect top(l, t, l + w - 1, t + 1), left(l, t, l + 1, t + h - 1);
  CRect right(l + w - 1, t, l + w, t + h), bottom(l, t + h - 1, l + w, t + h);
  FillSolidRect(&top, topLeft);
  FillSolidRect(&left, topLeft);
  FillSolidRect(&right, bottomRight);
  FillSolidRect(&bottom, bottomRight);
}

void CDC::FillSolidRect(LPCRECT rect, COLORREF colour) {
  if (!target_ || !rect) return;
  // Without this, DrawRectangle would outline the area with the current pen.
  target_->dc->SetPen(*wxTRANSPARENT_PEN);
  target_->dc->SetBrush(wxBrush(vqmfc::colour_of(colour)));
  target_->dc->DrawRectangle(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top);
}

BOOL CDC::DrawIcon(int x, int y, HICON icon) {
  const vqmfc::Picture* p = vqmfc::picture_of(icon);
  if (!target_ || !p) return FALSE;
  target_->dc->DrawBitmap(p->bitmap(), x, y, true);
  return TRUE;
}

CPaintDC::CPaintDC(CWnd* wnd) {
  auto* peer = wnd ? dynamic_cast<vqmfc::ControlPeer*>(wnd->Peer()) : nullptr;
  // Leaves the context without a target. Otherwise the object must be made while the window's
  // paint event is handled, as wxPaintDC requires.
  if (!peer || !peer->window()) return;
  auto t = std::make_unique<vqmfc::DrawTarget>();
  t->own(std::make_unique<wxPaintDC>(peer->window()));
  Attach(std::move(t));
}
