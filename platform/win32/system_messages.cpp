/*
 * Turns system error numbers into fixed English or Japanese texts and reports which of the two
 * languages the environment selects. FormatMessageW checks its flags, gets the text from
 * system_message, then copies it into the caller's buffer or into a block of its own.
 * system_message asks LocaleLanguage when the language is 0, and the two language queries ask it
 * directly, so all of them agree. No state is kept between calls.
 */
#include "platform/win32/system_messages.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct SystemText {
  DWORD id;
  const char16_t* english;
  const char16_t* japanese;
};

constexpr SystemText kTexts[] = {
    {2, u"The file cannot be found.\r\n", u"ファイルが見つかりません。\r\n"},
    {5, u"The caller lacks the rights for this request.\r\n", u"この要求を行う権限がありません。\r\n"},
    {6, u"The handle is not valid.\r\n", u"ハンドルが無効です。\r\n"},
    {21, u"The machine is not running.\r\n", u"マシンが起動していません。\r\n"},
    {31, u"The driver failed to start.\r\n", u"ドライバーを開始できませんでした。\r\n"},
    {50, u"The driver does not support this system.\r\n", u"ドライバーはこのシステムに対応していません。\r\n"},
    {317, u"No text exists for this message number.\r\n", u"このメッセージ番号のテキストはありません。\r\n"},
    {1052, u"The service cannot be stopped: its driver has no unload routine.\r\n",
     u"サービスを停止できません: ドライバーにアンロードルーチンがありません。\r\n"},
    {1056, u"The service is already running.\r\n", u"サービスは既に実行中です。\r\n"},
    {1058, u"The service is disabled.\r\n", u"サービスは無効になっています。\r\n"},
    {1060, u"The service is not installed.\r\n", u"サービスがインストールされていません。\r\n"},
    {1061, u"The service cannot take a control request now.\r\n", u"サービスは現在制御要求を受け付けられません。\r\n"},
    {1062, u"The service is not running.\r\n", u"サービスは実行されていません。\r\n"},
    {1450, u"The system lacks the resources to start the driver.\r\n",
     u"ドライバーを開始するためのシステムリソースが不足しています。\r\n"},
};

// The locale of messages: the first of LC_ALL, LC_MESSAGES and LANG that is set.
LANGID LocaleLanguage() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    // An empty variable counts as unset, and the first one with a value decides even if it is not
    // Japanese: LC_MESSAGES "en_US.UTF-8" with LANG "ja_JP.UTF-8" gives English.
    if (value && *value) return std::strncmp(value, "ja", 2) == 0 ? kLangJapanese : kLangEnglish;
  }
  return kLangEnglish;
}

}  // namespace

namespace vqwin {

// The view points at a string literal, so it stays valid for the life of the process and the
// caller frees nothing.
std::optional<std::u16string_view> system_message(DWORD id, LANGID language) {
  if (language == 0) language = LocaleLanguage();
  for (const SystemText& text : kTexts) {
    if (text.id == id) return language == kLangJapanese ? text.japanese : text.english;
  }
  return std::nullopt;
}

}  // namespace vqwin

DWORD FormatMessageW(DWORD flags, LPCVOID /*source*/, DWORD message_id, DWORD language_id, LPWSTR buffer, DWORD size,
                     va_list* /*arguments*/) {
  // A request that names a string or a module as well as the system is refused, not answered from
  // the system alone.
  if (!(flags & FORMAT_MESSAGE_FROM_SYSTEM) || (flags & (FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_FROM_HMODULE)) ||
      !buffer) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const auto text = vqwin::system_message(message_id, static_cast<LANGID>(language_id));
  if (!text) {
    SetLastError(ERROR_MR_MID_NOT_FOUND);
    return 0;
  }
  const DWORD length = static_cast<DWORD>(text->size());
  WCHAR* target = buffer;
  if (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
    // With an allocated buffer, size is a minimum and not a limit: the 26-unit text of number 6
    // with size 0 gets 27 units, with size 100 it gets 100.
    const size_t units = std::max<size_t>(length + 1, size);
    target = static_cast<WCHAR*>(std::calloc(units, sizeof(WCHAR)));
    if (!target) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return 0;
    }
    *reinterpret_cast<WCHAR**>(buffer) = target;
  } else if (size < length + 1) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(target, text->data(), length * sizeof(WCHAR));
  target[length] = 0;
  return length;
}

// Must stay the counterpart of the calloc in FormatMessageW; a change of allocator there needs the
// same change here.
HLOCAL LocalFree(HLOCAL memory) {
  std::free(memory);
  return nullptr;
}

LANGID GetSystemDefaultLangID() { return LocaleLanguage(); }
LANGID GetUserDefaultLangID() { return LocaleLanguage(); }
