// Drawing, as MFC's device contexts: the paint context of a window (CPaintDC), a
// memory context compatible with the screen with a bitmap selected into it, copies
// between them, text centred on one line, frame lines, icons; fonts by face and
// height in tenths of a point. Colours are Windows colour values.
//
// The toolkit's context stays inside (DrawTarget). On the toolkit's thread only.
#pragma once

#include <memory>

#include "platform/mfc/afx_types.h"
#include "platform/mfc/cstring.h"
#include "platform/mfc/picture.h"

class CWnd;

namespace vqmfc {
struct DrawTarget;
}  // namespace vqmfc

constexpr int TRANSPARENT = 1;
constexpr int OPAQUE = 2;
constexpr DWORD SRCCOPY = 0x00CC0020;
constexpr UINT DT_CENTER = 0x0001;
constexpr UINT DT_VCENTER = 0x0004;
constexpr UINT DT_SINGLELINE = 0x0020;

// A system colour (COLOR_BTNSHADOW) as the toolkit's theme gives it.
COLORREF GetSysColor(int index);

class CFont {
 public:
  CFont();
  ~CFont();
  // `height` in tenths of a point; FALSE when the face is empty or the height not
  // positive.
  BOOL CreatePointFont(int height, LPCTSTR face, class CDC* dc = nullptr);
  struct Data;
  const Data* data() const { return data_.get(); }

 private:
  std::unique_ptr<Data> data_;
};

class CDC {
 public:
  CDC();
  virtual ~CDC();
  CDC(const CDC&) = delete;
  CDC& operator=(const CDC&) = delete;

  // A memory context compatible with the screen (the only kind asked for).
  BOOL CreateCompatibleDC(CDC* dc);
  // Into a memory context; answers the bitmap selected before (null the first time).
  CBitmap* SelectObject(CBitmap* bitmap);
  CFont* SelectObject(CFont* font);
  CBitmap* GetCurrentBitmap() const { return bitmap_; }

  BOOL BitBlt(int x, int y, int width, int height, CDC* source, int sourceX, int sourceY, DWORD rop);
  int SetBkMode(int mode);
  COLORREF SetTextColor(COLORREF colour);
  int DrawText(LPCTSTR text, LPRECT rect, UINT format);
  int DrawText(const CString& text, LPRECT rect, UINT format) { return DrawText(text.GetString(), rect, format); }
  // A one-pixel frame inside `rect`: top and left in one colour, bottom and right in
  // the other.
  void Draw3dRect(LPCRECT rect, COLORREF topLeft, COLORREF bottomRight);
  void FillSolidRect(LPCRECT rect, COLORREF colour);
  BOOL DrawIcon(int x, int y, HICON icon);

  HDC GetSafeHdc() const { return reinterpret_cast<HDC>(const_cast<CDC*>(this)); }
  static CDC* FromHandle(HDC dc) { return reinterpret_cast<CDC*>(dc); }

  // The framework's side: the toolkit's context to draw on.
  void Attach(std::unique_ptr<vqmfc::DrawTarget> target);

 protected:
  std::unique_ptr<vqmfc::DrawTarget> target_;
  CBitmap* bitmap_ = nullptr;
  int bk_mode_ = OPAQUE;
  COLORREF text_colour_ = 0;
};

// The context of a window's paint; painting ends with the object.
class CPaintDC : public CDC {
 public:
  explicit CPaintDC(CWnd* wnd);
};

// Icon metrics, as the system gives them.
constexpr int SM_CXICON = 11;
constexpr int SM_CYICON = 12;
int GetSystemMetrics(int index);
