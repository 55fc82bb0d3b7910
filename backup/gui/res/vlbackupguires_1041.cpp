// The program's resource module in Japanese (Locale/1041/libvlbackupguires.so).
// Product names stay in Latin letters.
#include "backup/gui/res/dialogs.h"

namespace {

// Filled by position like the English texts. The font face differs because the dialogs need a font
// with Japanese glyphs.
constexpr VlbackupguiDialogTexts texts = {"IPAGothic",
                                          "Stashwell のバージョン情報",
                                          "Copyright (C) Velqor Software. All rights reserved.",
                                          "Velqor Stashwell",
                                          "Velqor KORDB の連続操作",
                                          "ヘルプ",
                                          "Stashwell ログ ビューア",
                                          "開く",
                                          "閉じる"};
// These arrays have the same geometry as in the other language, so a longer translation has to fit
// the same rectangles, such as 80 units for the Open button.
VLBACKUPGUI_ABOUT_AND_MAIN(texts)
VLBACKUPGUI_VIEWER(texts)

const VqResDialog dialogs[] = {
    VLBACKUPGUI_ABOUT_DIALOG(texts),
    VLBACKUPGUI_MAIN_DIALOG(texts),
    VLBACKUPGUI_VIEWER_DIALOG(texts),
};

// Carries the same set of numbers as the English table. In 101 the mnemonic is added as "(&A)"
// because the text has no Latin A to mark, and in 117 the %s comes first, so code must not assume
// its position.
const VqResString strings[] = {
    {101, "Stashwell のバージョン情報(&A)..."},
    {102, "Stashwell をオンにしています..."},
    {103, "Stashwell はオンです。"},
    {104, "Stashwell をオフにしています..."},
    {105, "Stashwell はオフです。"},
    {106, "Stashwell はビジー状態です。"},
    {107, "Stashwell でエラーが発生しました。ログ ファイルを確認してください。"},
    {108, "ログ ビューアを開けません。"},
    {109, "ファイル名"},
    {110, "最終更新日時"},
    {111, "種類"},
    {112, "ログ ファイル"},
    {114, "IPAGothic"},
    {115, "9"},
    {117, "%s で並べ替えるにはクリックします"},
    {118, "Stashwell ログ ビューア"},
    {119, "ディレクトリ"},
    {120, "オンにする"},
    {121, "オフにする"},
    {122, "ログの表示"},
    {123, "Velqor Stashwell"},
    {124, "Stashwell はオンです。このウィンドウを閉じますか?"},
    {125, "Stashwell はビジー状態です。このウィンドウを閉じますか?"},
    {126, "Stashwell を起動できません。Velqor KORDB のサービスが開始されていることを確認してください。"},
    {127, "Stashwell のインストールに問題があります。Stashwell ソフトウェアを再インストールしてください。"},
    {1046, "Stashwell は状態を取得できません。"},
};

}  // namespace

// Both modules end with the same call, so they offer the same numbers and differ only in content.
VQ_RESOURCE_TABLE(strings, dialogs)
