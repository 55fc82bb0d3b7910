// The test resource module read back whole, in English and Japanese, and what
// missing ids and bytes that do not decode answer.
#include <gtest/gtest.h>

#include <string>

#include "platform/mfc/app_state.h"
#include "platform/mfc/cstring.h"
#include "platform/mfc/picture.h"
#include "platform/mfc/resource_table.h"
#include "platform/mfc/testing/demo_module.h"
#include "platform/win32/library.h"

namespace {

using vqmfc::testing::DemoModule;

TEST(ResourceModule, StringsOfTheCurrentModule) {
  DemoModule en("1033");
  CString s;
  EXPECT_TRUE(s.LoadString(101));
  EXPECT_EQ(s.str(), "&About Demo...");
  EXPECT_TRUE(s.LoadString(123));
  EXPECT_EQ(s.str(), "Demo Dialog");
  // A failed load also empties the string, which still held "Demo Dialog" from the load before.
  EXPECT_FALSE(s.LoadString(999));
  EXPECT_TRUE(s.IsEmpty());

  // Made while the English module is still in scope: the newest one becomes current, so the same
  // id 123 now answers Japanese.
  DemoModule ja("1041");
  EXPECT_TRUE(s.LoadString(123));
  EXPECT_EQ(s.str(), "デモ ダイアログ");
  CString hint;
  CString format;
  format.LoadString(117);
  // The format itself comes from the module, so each language decides where the file name stands;
  // in Japanese it comes first.
  hint.Format(format, CString("ファイル名"));
  EXPECT_EQ(hint.str(), "ファイル名 で並べ替え");
}

TEST(ResourceModule, DialogTemplateReadsBackWhole) {
  DemoModule en("1033");
  const VqResDialog* d = vqmfc::find_dialog(AfxGetResourceHandle(), 200);
  ASSERT_NE(d, nullptr);
  EXPECT_STREQ(d->title, "Demo Dialog");
  EXPECT_EQ(d->width, 320);
  EXPECT_EQ(d->height, 200);
  EXPECT_STREQ(d->font_face, "Sans");
  EXPECT_EQ(d->font_points, 9);
  // Fatal on purpose: the checks below index controls up to 8, which a shorter array would not
  // have.
  ASSERT_EQ(d->control_count, 9u);
  const VqResControl& on = d->controls[2];
  EXPECT_EQ(on.id, 1025);
  EXPECT_EQ(on.kind, VQRES_PUSHBUTTON);
  EXPECT_EQ(on.x, 70);
  EXPECT_EQ(on.y, 40);
  EXPECT_EQ(on.width, 110);
  EXPECT_EQ(on.height, 30);
  EXPECT_STREQ(on.text, "Turn ON");
  // Compares the whole flag word, 0x4 | 0x10 = 0x14, so a stray extra flag fails too; the checks
  // below mask out one flag and ignore the others.
  EXPECT_EQ(on.flags, VQRES_TABSTOP | VQRES_OWNERDRAW);
  EXPECT_EQ(d->controls[3].flags & VQRES_HIDDEN, VQRES_HIDDEN);
  EXPECT_EQ(d->controls[7].flags & VQRES_DEFAULT, VQRES_DEFAULT);
  EXPECT_EQ(d->controls[8].kind, VQRES_PLACEHOLDER);
  EXPECT_EQ(vqmfc::find_dialog(AfxGetResourceHandle(), 999), nullptr);

  DemoModule ja("1041");
  const VqResDialog* j = vqmfc::find_dialog(AfxGetResourceHandle(), 200);
  // The template is dereferenced next, so a null must stop the test here.
  ASSERT_NE(j, nullptr);
  EXPECT_STREQ(j->font_face, "IPAGothic");
  EXPECT_STREQ(j->controls[2].text, "オンにする");
}

TEST(ResourceModule, PicturesDecodeAndBadOnesAnswerNull) {
  DemoModule en("1033");
  CBitmap blue;
  // LoadBitmap takes no module: it looks in the current resource module, which the DemoModule
  // above has set.
  ASSERT_TRUE(blue.LoadBitmap(155));
  EXPECT_EQ(blue.ResourceId(), 155u);
  ASSERT_NE(blue.Picture(), nullptr);
  EXPECT_EQ(vqmfc::picture_size(*blue.Picture()).width, 320);
  EXPECT_EQ(vqmfc::picture_size(*blue.Picture()).height, 200);
  // One pixel well inside the 320 by 200 picture shows that the red, green and blue channels keep
  // their order through decoding.
  EXPECT_EQ(vqmfc::picture_pixel(*blue.Picture(), 100, 100), RGB(0x33, 0x66, 0xCC));

  CBitmap again;
  ASSERT_TRUE(again.LoadBitmap(155));
  // The handle is the address of the cached Picture, so equal handles mean that both bitmaps share
  // one decoded object.
  EXPECT_EQ(again.GetSafeHandle(), blue.GetSafeHandle()) << "decoded once, shared";

  CBitmap truncated;
  // Bitmap 900 has bytes that do not decode, while 999 below has none; both end as a null picture.
  EXPECT_FALSE(truncated.LoadBitmap(900));
  EXPECT_EQ(truncated.GetSafeHandle(), nullptr);
  CBitmap missing;
  EXPECT_FALSE(missing.LoadBitmap(999));
  CBitmap icon_as_bitmap;
  // Id 159 exists, but as an icon, as the LoadIcon below confirms.
  EXPECT_FALSE(icon_as_bitmap.LoadBitmap(159)) << "ids are looked up by kind";

  HICON icon = LoadIcon(AfxGetResourceHandle(), MAKEINTRESOURCE(159));
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(LoadIcon(AfxGetResourceHandle(), MAKEINTRESOURCE(999)), nullptr);
  // A real string pointer is not an integer resource, so LoadIcon answers null before it looks
  // anything up.
  EXPECT_EQ(LoadIcon(AfxGetResourceHandle(), "named"), nullptr);

  const vqmfc::Animation* spinner = vqmfc::resource_animation(AfxGetResourceHandle(), 161);
  ASSERT_NE(spinner, nullptr);
  EXPECT_EQ(vqmfc::animation_frame_count(*spinner), 2);
  EXPECT_EQ(vqmfc::resource_animation(AfxGetResourceHandle(), 901), nullptr) << "a PNG is no GIF";
  EXPECT_EQ(vqmfc::resource_animation(AfxGetResourceHandle(), 999), nullptr);
}

// A null name gives the handle of the running program, which has no resource table; each lookup
// must then answer null or an empty span rather than fail.
TEST(ResourceModule, AModuleWithoutATableHasNoResources) {
  HINSTANCE program = GetModuleHandleW(nullptr);
  EXPECT_EQ(vqmfc::resource_table(program), nullptr);
  EXPECT_EQ(vqmfc::find_string(program, 101), nullptr);
  EXPECT_EQ(vqmfc::find_dialog(program, 200), nullptr);
  EXPECT_TRUE(vqmfc::find_binary(program, VQRES_BITMAP, 155).empty());
  // A null module is accepted too and has no table.
  EXPECT_EQ(vqmfc::resource_table(nullptr), nullptr);
}

}  // namespace
