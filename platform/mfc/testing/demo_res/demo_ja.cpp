// The test resource module in Japanese (bin/Locale/1041/libmfcdemores.so).
#include <iterator>

#include "platform/mfc/testing/demo_res/demo_dialogs.h"

namespace {

constexpr DemoTexts texts = {"デモ ダイアログ", "状態: 準備完了", "オンにする", "オフにする", "ログを表示",
                             "ヘルプ", "ステーシュウェル", "開く", "IPAGothic"};
DEMO_DIALOGS(texts)

const VqResString strings[] = {
    {101, "デモについて(&A)..."},
    {123, "デモ ダイアログ"},
    {124, "Stashwell はオンです。このウィンドウを閉じますか?"},
    {117, "%s で並べ替え"},
};

}  // namespace

// The string ids 101, 117, 123 and 124 are also those of the English module, so a look-up by id
// works with either language.
VQ_RESOURCE_TABLE(strings, dialogs)
