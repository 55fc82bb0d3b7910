// The engine messages of the page caches captured for tests: texts that name each
// message, a recording log, installed for the fixture's life.
#pragma once

#include <string>

#include "clcache/support/messages/engine_messages.h"
#include "clcache/support/messages/testing/message_twins.h"

class PageMessages {
 public:
  // How many lines begin with `prefix`.
  int count(const std::string& prefix) {
    int n = 0;
    for (const auto& [level, text] : log_.entries()) n += text.rfind(prefix, 0) == 0;
    return n;
  }
  RecordingMessageLog& log() { return log_; }

 private:
  MapMessageTexts texts_{{{u"VCDE_STR_260", u"E260 {0}"},
                          {u"VCDE_STR_2015", u"M2015"},
                          {u"VCDE_STR_2116", u"M2116"},
                          {u"VCDE_STR_2120", u"M2120 {0} {1} {2}"}}};
  RecordingMessageLog log_;
  ManualEngineClock clock_;
  VcdeEngineMessages messages_{texts_, log_, clock_};
  VcdeMessagesOverride override_{messages_};
};
