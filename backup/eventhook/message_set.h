// MessageSet: one of the backup message sets ("VlBackupCommonMsg", "VlBackupEHMsg")
// as the event handler's classes use it for their errors: loaded on first use, and
// every failure to load it or to read a key gives an empty text, so reporting an
// error never raises another.
//
// Not thread-safe: its owner calls it under its own instance lock. text may block
// while the core loads the bundle library.
#pragma once

#include "classlib/i18n/string_bundle.h"
#include "classlib/reference.h"
#include "classlib/string.h"
#include "core/vq_core.h"

class MessageSet {
 public:
  // `setName` is a literal that outlives the object.
  explicit MessageSet(const char16_t* setName) : m_setName(setName) {}

  // The key's text in the user's locale, or empty; a set that did not load is tried
  // again on the next call.
  vq::String text(const char16_t* key);

  // Throws vq::ResultException with `code` and the key's text.
  [[noreturn]] void raise(HRESULT code, const char16_t* key);

 private:
  const char16_t* m_setName;
  vq::Reference<vq::i18n::StringBundle> m_bundle;
};
