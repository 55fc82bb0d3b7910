// CMessageBundle: message texts by number from the two message sets of the executor,
// "VLMSG" (the product's general set, served outside the system) and
// "COPYBOOKEXECMSG" (the executor's own bundle library).
//
// Holds one counted reference to each set's bundle, either absent when it could not be
// loaded. Made fresh wherever a text is needed (so the locale is the one in force
// then); a lookup never throws for a missing set or key: the text is then the key.
// One object is used by one thread at a time. Construction may block while the core
// loads a bundle library.
#pragma once

#include <cstdint>

#include "classlib/i18n/string_bundle.h"
#include "classlib/object.h"
#include "classlib/reference.h"
#include "classlib/string.h"

class CMessageBundle : public vq::Object {
 public:
  // Loads both sets in the default locale; a set that cannot be loaded stays absent.
  CMessageBundle();
  ~CMessageBundle() override;

  // The COPYBOOKEXECMSG text of "SCHEMAEXEC_MSG_" + the number with every '-' as 'N'
  // (-50 gives SCHEMAEXEC_MSG_N50, 100 SCHEMAEXEC_MSG_100).
  void getExecMessage(int32_t number, vq::String& text) const;
  // The VLMSG text of "VQ_MSG_" + the number with its minus sign as 'N' (-1303 gives
  // VQ_MSG_N1303); a non-negative number keeps its digits (5211 gives VQ_MSG_5211).
  void getStatusMessage(int32_t number, vq::String& text) const;

  // The keys the two lookups use.
  static vq::String execMessageKey(int32_t number);
  static vq::String statusMessageKey(int32_t number);

 private:
  static void lookUp(const vq::i18n::StringBundle* bundle, const vq::String& key, vq::String& text);

  vq::Reference<vq::i18n::StringBundle> m_vlmsg;
  vq::Reference<vq::i18n::StringBundle> m_copybookExecMsg;
};
