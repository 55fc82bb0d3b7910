/*
 * Fetches texts by key and fills in their arguments, replacing a failed text with one fixed line.
 * Both public functions pass their work as a lambda to orUnavailable, so look-up, formatting and
 * the log directory query share one guard.
 */
#include "backup/cli/backup_messages.h"

namespace {

template <class Make>
vq::String orUnavailable(Make make) {
  try {
    return make();
  } catch (...) {
    return vq::String(kMessagesUnavailable);
  }
}

vq::String formatted(const vq::i18n::StringBundle& messages, const char16_t* key,
                     std::initializer_list<const char16_t*> arguments) {
  vq::String text;
  text.format(messages.getString(vq::String(key)), arguments);
  return text;
}

}  // namespace

vq::String messageText(const vq::i18n::StringBundle& messages, const char16_t* key,
                       std::initializer_list<const char16_t*> arguments) {
  return orUnavailable([&] { return formatted(messages, key, arguments); });
}

vq::String messageWithLogDirectory(const vq::i18n::StringBundle& messages, const BackupApiEntries& api,
                                   const char16_t* key, const char16_t* argument1, const char16_t* argument2) {
  return orUnavailable([&] {
    const char16_t* directory = api.getLogDirW();
    // Named so that the text behind getData still exists while formatted reads it.
    const vq::String text =
        directory ? vq::String(directory) : messages.getString(vq::String(u"STR_LOGPATH_PLACEHOLDER"));
    return formatted(messages, key, {text.getData(), argument1, argument2});
  });
}
