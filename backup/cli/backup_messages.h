// The console program's texts: the message set "VlBackupMsg" read by key and
// formatted, the log directory argument, and the fixed texts that stand in for the
// set where it cannot answer.
//
// A text that cannot be had (a missing key, a failed format) becomes the fixed line
// kMessagesUnavailable, so one missing text costs its own line and the run goes on.
// Only getting and formatting are guarded: writing the line is the caller's, and a
// failed write goes on to the program's exception handling. Thread safety is the
// bundle's; nothing blocks beyond the API's log-directory look-up.
#pragma once

#include <initializer_list>

#include "backup/cli/backup_api_entries.h"
#include "classlib/i18n/string_bundle.h"
#include "classlib/string.h"

inline constexpr char16_t kMessagesUnavailable[] =
    u"Unable to load messages from the resource bundle. Verify that vlbackuprb.dll is installed and registered.";

// The text of `key` formatted with `arguments` ({0}, {1}, ...), or kMessagesUnavailable.
vq::String messageText(const vq::i18n::StringBundle& messages, const char16_t* key,
                       std::initializer_list<const char16_t*> arguments = {});

// The same with the log directory as {0}, then {1} and {2} (null: empty): the API's
// directory, or STR_LOGPATH_PLACEHOLDER's text when it has none.
vq::String messageWithLogDirectory(const vq::i18n::StringBundle& messages, const BackupApiEntries& api,
                                   const char16_t* key, const char16_t* argument1 = nullptr,
                                   const char16_t* argument2 = nullptr);
