/*
 * Fetches a set's en_US bundle through the general look-up, under a per-thread flag that refuses
 * nested calls.
 */
#include "bundles/common/english_parent.h"

#include "classlib/exception.h"
#include "classlib/i18n/locale.h"
#include "classlib/string.h"

namespace vq::bundles {

namespace {

thread_local bool t_lookingUp = false;

class LookUpMark {
 public:
  LookUpMark() { t_lookingUp = true; }
  ~LookUpMark() { t_lookingUp = false; }
  LookUpMark(const LookUpMark&) = delete;
  LookUpMark& operator=(const LookUpMark&) = delete;
};

}  // namespace

Reference<i18n::StringBundle> englishParentOf(const char16_t* setName) {
  // Tested before the mark is made: a refused call must not clear the flag the outer look-up still
  // needs.
  if (t_lookingUp) throw Exception(String(u"Resource not found"));
  LookUpMark mark;
  Reference<i18n::Locale> english(new i18n::Locale(u"en_US"));
  return i18n::StringBundle::getBundle(String(setName), english.get());
}

}  // namespace vq::bundles
