// Message maps: the tables by which a window class routes messages to its handlers,
// chained from each class to its base, as in MFC.
//
//   class CMyDlg : public CDialog { ... DECLARE_MESSAGE_MAP() };
//   BEGIN_MESSAGE_MAP(CMyDlg, CDialog)
//     ON_WM_PAINT()
//     ON_COMMAND(1025, &CMyDlg::OnTurnOn)
//     ON_MESSAGE(WM_USER + 101, &CMyDlg::OnRequest)
//   END_MESSAGE_MAP()
//
// An entry holds a plain function (a "thunk") that unpacks wParam and lParam into the
// handler's arguments, so the table is constant data built at compile time.
#pragma once

#include "platform/mfc/afx_types.h"

class CWnd;
class CDC;

namespace vqmfc {
using MessageThunk = LRESULT (*)(CWnd& target, WPARAM wParam, LPARAM lParam);
}  // namespace vqmfc

struct AFX_MSGMAP_ENTRY {
  UINT nMessage;  // 0 ends the table
  UINT nID;       // WM_COMMAND: the command id; else 0
  vqmfc::MessageThunk pfn;
};

struct AFX_MSGMAP {
  const AFX_MSGMAP* (*pfnGetBaseMap)();  // null at the root
  const AFX_MSGMAP_ENTRY* lpEntries;
};

namespace vqmfc::thunks {

inline CPoint point_of(LPARAM l) {
  return {static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(l))), static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(l)))};
}

template <class T, auto F>
LRESULT none(CWnd& w, WPARAM, LPARAM) {
  (static_cast<T&>(w).*F)();
  return 0;
}
template <class T, auto F>
LRESULT result(CWnd& w, WPARAM, LPARAM) {
  return reinterpret_cast<LRESULT>((static_cast<T&>(w).*F)());
}
template <class T, auto F>
LRESULT message(CWnd& w, WPARAM wp, LPARAM lp) {
  return (static_cast<T&>(w).*F)(wp, lp);
}
template <class T, auto F>
LRESULT sys_command(CWnd& w, WPARAM wp, LPARAM lp) {
  (static_cast<T&>(w).*F)(static_cast<UINT>(wp), lp);
  return 0;
}
template <class T, auto F>
LRESULT mouse(CWnd& w, WPARAM wp, LPARAM lp) {
  (static_cast<T&>(w).*F)(static_cast<UINT>(wp), point_of(lp));
  return 0;
}
// Key messages: the key code, the repeat count (low word of lParam) and the flags (its
// high word).
template <class T, auto F>
LRESULT key(CWnd& w, WPARAM wp, LPARAM lp) {
  auto bits = static_cast<uintptr_t>(lp);
  (static_cast<T&>(w).*F)(static_cast<UINT>(wp), LOWORD(bits), HIWORD(bits));
  return 0;
}
template <class T, auto F>
LRESULT dc(CWnd& w, WPARAM wp, LPARAM) {
  (static_cast<T&>(w).*F)(reinterpret_cast<CDC*>(wp));
  return 0;
}

}  // namespace vqmfc::thunks

#define DECLARE_MESSAGE_MAP()                      \
 protected:                                        \
  static const AFX_MSGMAP* GetThisMessageMap();    \
  const AFX_MSGMAP* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                   \
  const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); } \
  const AFX_MSGMAP* theClass::GetThisMessageMap() {                              \
    using ThisClass = theClass;                                                  \
    using TheBaseClass = baseClass;                                              \
    static const AFX_MSGMAP_ENTRY entries[] = {
#define END_MESSAGE_MAP()                                                     \
  {0, 0, nullptr}                                                             \
  }                                                                           \
  ;                                                                           \
  static const AFX_MSGMAP map = {&TheBaseClass::GetThisMessageMap, entries};  \
  return &map;                                                                \
  }

#define ON_COMMAND(id, memberFxn) {WM_COMMAND, static_cast<UINT>(id), &vqmfc::thunks::none<ThisClass, memberFxn>},
#define ON_MESSAGE(msg, memberFxn) {static_cast<UINT>(msg), 0, &vqmfc::thunks::message<ThisClass, memberFxn>},
#define ON_WM_PAINT() {WM_PAINT, 0, &vqmfc::thunks::none<ThisClass, &ThisClass::OnPaint>},
#define ON_WM_SYSCOMMAND() {WM_SYSCOMMAND, 0, &vqmfc::thunks::sys_command<ThisClass, &ThisClass::OnSysCommand>},
#define ON_WM_QUERYDRAGICON() {WM_QUERYDRAGICON, 0, &vqmfc::thunks::result<ThisClass, &ThisClass::OnQueryDragIcon>},
#define ON_WM_ICONERASEBKGND() {WM_ICONERASEBKGND, 0, &vqmfc::thunks::dc<ThisClass, &ThisClass::OnIconEraseBkgnd>},
#define ON_WM_MOUSEMOVE() {WM_MOUSEMOVE, 0, &vqmfc::thunks::mouse<ThisClass, &ThisClass::OnMouseMove>},
#define ON_WM_MOUSELEAVE() {WM_MOUSELEAVE, 0, &vqmfc::thunks::none<ThisClass, &ThisClass::OnMouseLeave>},
#define ON_WM_LBUTTONDOWN() {WM_LBUTTONDOWN, 0, &vqmfc::thunks::mouse<ThisClass, &ThisClass::OnLButtonDown>},
#define ON_WM_LBUTTONUP() {WM_LBUTTONUP, 0, &vqmfc::thunks::mouse<ThisClass, &ThisClass::OnLButtonUp>},
#define ON_WM_LBUTTONDBLCLK() {WM_LBUTTONDBLCLK, 0, &vqmfc::thunks::mouse<ThisClass, &ThisClass::OnLButtonDblClk>},
#define ON_WM_SYSKEYDOWN() {WM_SYSKEYDOWN, 0, &vqmfc::thunks::key<ThisClass, &ThisClass::OnSysKeyDown>},
#define ON_WM_SYSKEYUP() {WM_SYSKEYUP, 0, &vqmfc::thunks::key<ThisClass, &ThisClass::OnSysKeyUp>},

// Handlers are declared with it, as in MFC; it marks them and means nothing.
#define afx_msg
