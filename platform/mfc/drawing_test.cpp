// Drawing on a display: an owner-drawn button that copies from a solid bitmap and draws
// both frames, the Japanese demo dialog in IPAGothic, and pictures of the demo dialog.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "platform/mfc/controls.h"
#include "platform/mfc/dialog.h"
#include "platform/mfc/drawing.h"
#include "platform/mfc/testing/demo_module.h"
#include "platform/mfc/testing/gui.h"

namespace {

using namespace std::chrono_literals;
namespace t = vqmfc::testing;

constexpr COLORREF kFrameLight = RGB(0xF0, 0xF0, 0xF0);

// Paints as the dialog program's bitmap button does: the part of a dialog-sized
// bitmap under the button, the caption, and a raised frame.
class FramedButton : public CButton {
 public:
  FramedButton() {
    memory.CreateCompatibleDC(nullptr);
    background.LoadBitmap(155);
    memory.SelectObject(&background);
  }
  void DrawItem(LPDRAWITEMSTRUCT item) override {
    CDC* dc = CDC::FromHandle(item->hDC);
    CRect place;
    GetWindowRect(&place);
    GetParent()->ScreenToClient(&place);
    CRect r(item->rcItem);
    dc->BitBlt(0, 0, r.Width(), r.Height(), &memory, place.left, place.top, SRCCOPY);
    dc->SetBkMode(TRANSPARENT);
    dc->SetTextColor(RGB(255, 255, 255));
    CString caption;
    GetWindowText(caption);
    dc->DrawText(caption, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    dc->Draw3dRect(&r, kFrameLight, GetSysColor(COLOR_BTNSHADOW));
    ++paints;
  }
  CDC memory;
  CBitmap background;
  int paints = 0;
};

class PaintDlg : public CDialog {
 public:
  PaintDlg() : CDialog(200) {}
  std::unique_ptr<FramedButton> button;
  void DoDataExchange(CDataExchange* dx) override {
    CDialog::DoDataExchange(dx);
    if (!button) button = std::make_unique<FramedButton>();
    DDX_Control(dx, 1025, *button);
  }
};

void ShowAndSettle(CDialog& dlg) {
  ASSERT_TRUE(dlg.Create(200, nullptr));
  dlg.ShowWindow(SW_SHOW);
  ASSERT_TRUE(t::pump_until([&] { return dlg.IsWindowVisible() && t::client_on_screen(dlg).Width() > 0; }));
  t::pump_for(300ms);  // painted
}

TEST(Drawing, TheButtonShowsTheBitmapUnderItAndBothFrameColours) {
  t::DemoModule module("1033");
  PaintDlg dlg;
  ShowAndSettle(dlg);
  ASSERT_TRUE(t::pump_until([&] { return dlg.button->paints > 0; }));
  EXPECT_EQ(t::selected_bitmap_id(dlg.button->memory), 155u);
  CRect b;
  dlg.button->GetWindowRect(&b);
  std::vector<COLORREF> px = t::screen_pixels(b);
  ASSERT_EQ(px.size(), static_cast<size_t>(b.Width() * b.Height()));
  auto at = [&](int x, int y) { return px[static_cast<size_t>(y * b.Width() + x)]; };
  EXPECT_EQ(at(0, 0), kFrameLight) << "top left";
  EXPECT_EQ(at(b.Width() / 2, 0), kFrameLight) << "top";
  EXPECT_EQ(at(0, b.Height() / 2), kFrameLight) << "left";
  EXPECT_EQ(at(b.Width() - 1, b.Height() - 1), GetSysColor(COLOR_BTNSHADOW)) << "bottom right";
  EXPECT_EQ(at(b.Width() - 1, b.Height() / 2), GetSysColor(COLOR_BTNSHADOW)) << "right";
  EXPECT_EQ(at(3, 3), RGB(0x33, 0x66, 0xCC)) << "the bitmap inside";
  EXPECT_EQ(at(b.Width() - 4, b.Height() - 4), RGB(0x33, 0x66, 0xCC));
  t::save_screenshot(t::client_on_screen(dlg), "demo_dialog_en");
}

// Pixels of `rect` that differ from its top left one (the background).
int ink(const std::vector<COLORREF>& px) {
  int n = 0;
  for (COLORREF c : px) n += c != px.front();
  return n;
}

std::string matched_font_family(const char* name) {
  std::string command = std::string("fc-match -f '%{family}' '") + name + "'";
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[256];
    while (fgets(buffer, sizeof buffer, p)) out += buffer;
    pclose(p);
  }
  return out;
}

TEST(Drawing, TheJapaneseDialogRendersItsTextsInIpaGothic) {
  ASSERT_NE(matched_font_family("IPAGothic").find("IPAGothic"), std::string::npos)
      << "the fonts-ipafont-gothic package gives the font";
  t::DemoModule module("1041");
  PaintDlg dlg;
  ShowAndSettle(dlg);
  CRect client = t::client_on_screen(dlg);
  CRect status = t::inspect(dlg, 1000).rect;
  status.OffsetRect(client.left, client.top);
  std::vector<COLORREF> text = t::screen_pixels(status);
  EXPECT_GT(ink(text), 150) << "glyphs in the static's rectangle";

  // Characters that no font has come out as the same empty box each; the Japanese text
  // must look otherwise.
  dlg.GetDlgItem(1000)->SetWindowText("\xF3\xB0\x80\x80\xF3\xB0\x80\x81\xF3\xB0\x80\x82\xF3\xB0\x80\x83");
  t::pump_for(300ms);
  std::vector<COLORREF> boxes = t::screen_pixels(status);
  EXPECT_NE(text, boxes);
  dlg.GetDlgItem(1000)->SetWindowText("状態: 準備完了");
  t::pump_for(300ms);
  EXPECT_EQ(t::inspect(dlg, 1000).text, "状態: 準備完了");
  EXPECT_NE(t::save_screenshot(client, "demo_dialog_ja"), "");
}

}  // namespace
