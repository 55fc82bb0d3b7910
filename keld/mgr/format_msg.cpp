/*
 * Builds the printed text of a numbered message. FormatMsgId takes pieces off the front of the
 * template, each a break, a %0, an insert or a run of plain text, until nothing is left. Bad ids
 * and overlong templates fall back to an internal error line, which draws on SystemText.
 */
#include "keld/mgr/format_msg.h"

#include <string_view>

#include "keld/mgr/messages.h"
#include "platform/win32/system_messages.h"
#include "platform/win32/utf.h"

namespace keld::mgr {
namespace {

constexpr size_t kMaxPieces = 32;

std::string Internal(uint32_t id) {
  // Read before anything else here can change it.
  const DWORD error = GetLastError();
  return "IERR: FormatMsgId(). msgId=" + std::to_string(id) +
         " LastError=" + vqwin::to_utf8_replacing(SystemText(error, kLangEnglish)) + "\n";
}

}  // namespace

std::u16string SystemText(DWORD error, WORD language) {
  const auto text = vqwin::system_message(error, language);
  if (!text) return {};
  // Without a carriage return, find gives npos and substr keeps the whole text.
  return std::u16string(text->substr(0, text->find(u'\r')));
}

std::string FormatMsgId(uint32_t id, const std::vector<std::u16string>& values) {
  if (id >= kMessageCount) return Internal(id);
  const MessageRow* table = GetSystemDefaultLangID() == kLangJapanese ? kJapaneseMessages : kEnglishMessages;
  std::string_view text = table[id].text;
  std::string out;
  size_t pieces = 0;
  bool final_break = true;
  while (!text.empty()) {
    // Plain runs count as well: "a%nb" is three pieces. The 33rd piece drops the output built so
    // far.
    if (++pieces > kMaxPieces) return Internal(id);
    if (text.size() >= 2 && text[0] == '%' && text[1] == 'n') {
      out += '\n';
      text.remove_prefix(2);
    } else if (text.size() >= 2 && text[0] == '%' && text[1] == '0') {
      final_break = false;
      text.remove_prefix(2);
    } else if (text.size() >= 5 && text[0] == '%' && text[1] >= '1' && text[1] <= '9' && text.substr(2, 3) == "!s!") {
      const size_t index = static_cast<size_t>(text[1] - '1');
      if (index < values.size()) out += vqwin::to_utf8_replacing(values[index]);
      text.remove_prefix(5);
    } else {
      // The search starts at 1 so that a '%' which begins no known sequence is taken as plain text
      // and the loop moves on: "%x%n" gives "%x", then a break.
      const size_t next = text.find('%', 1);
      const size_t length = next == std::string_view::npos ? text.size() : next;
      out.append(text.substr(0, length));
      text.remove_prefix(length);
    }
  }
  if (final_break) out += '\n';
  return out;
}

}  // namespace keld::mgr
