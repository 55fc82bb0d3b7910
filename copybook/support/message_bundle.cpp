/*
 * Turns a message number into a text by way of a string key. The constructor loads two string
 * bundles; getExecMessage and getStatusMessage each form a key from the number and pass it with
 * their own bundle to lookUp. That puts the bundle's string, or failing that the key, in the
 * caller's text.
 */
#include "copybook/support/message_bundle.h"

namespace {

vq::Reference<vq::i18n::StringBundle> loadSet(const char16_t* setName) {
  try {
    return vq::i18n::StringBundle::getBundle(vq::String(setName));
  } catch (...) {
    // A set that cannot be had makes every lookup in it answer the key.
    return nullptr;
  }
}

}  // namespace

CMessageBundle::CMessageBundle() : m_vlmsg(loadSet(u"VLMSG")), m_copybookExecMsg(loadSet(u"COPYBOOKEXECMSG")) {}

CMessageBundle::~CMessageBundle() = default;

vq::String CMessageBundle::execMessageKey(int32_t number) {
  vq::String digits = vq::String::valueOf(number);
  digits.trim(u" ");
  // Replaces every minus sign, but a decimal number has at most one, in front, so both key
  // functions give the same digits.
  digits.translate(u'-', u'N');
  return u"SCHEMAEXEC_MSG_" + digits;
}

vq::String CMessageBundle::statusMessageKey(int32_t number) {
  vq::String digits = vq::String::valueOf(number);
  digits.trim(u" ");
  if (digits.getCharAt(0) == u'-') digits.setCharAt(0, u'N');
  return u"VQ_MSG_" + digits;
}

void CMessageBundle::getExecMessage(int32_t number, vq::String& text) const {
  lookUp(m_copybookExecMsg.get(), execMessageKey(number), text);
}

void CMessageBundle::getStatusMessage(int32_t number, vq::String& text) const {
  lookUp(m_vlmsg.get(), statusMessageKey(number), text);
}

void CMessageBundle::lookUp(const vq::i18n::StringBundle* bundle, const vq::String& key, vq::String& text) {
  if (bundle) {
    try {
      text = bundle->getString(key);
      return;
    } catch (...) {
      // Any failure of the lookup falls back to the key.
    }
  }
  // Reached without a bundle or after a throw; what the caller's string held before is replaced
  // here too.
  text = key;
}
