// vq::log::Logger: turns a call that logs a text at a level into a vq::log::LogEntry
// and hands it to its processor (a vq::log::MultiProcessor holding the processor set
// last). Subclasses add fields in prepareEntry.
//
// The entry fields and their switches (all set on entry only when switched on):
//   "sequence"  (off) vq::Integer32, the sequence number: 0 for the first entry
//   "thread"    (off) vq::UInteger32, the calling thread's system identifier
//   "name"      (on)  vq::String, the logger's name
//   "timestamp" (off) vq::log::TimeStamp of the local time
//   "level"     (on)  vq::Integer32, the level given to log
//   "text"      (on)  vq::String, the text given to log
//
// Holds its name and one reference to its processor list. Takes no lock: every
// enabled log call advances the sequence counter atomically and stores the value its
// own increment read, so no two entries share a number even when several threads
// log at once. Configuration (setEnabled, setProcessor, setFieldEnabled) is not
// guarded: change it only while no other thread logs, or wrap the logger in a
// vq::log::SyncLogger. Blocks where the processors do. Exceptions of the entry's
// making, of prepareEntry and of the processors pass out of log; the sequence counter
// has advanced by then.
#pragma once

#include <atomic>
#include <cstdint>

#include "classlib/log/ilevel_logger.h"
#include "classlib/log/ilog_entry.h"
#include "classlib/log/ilog_processor.h"
#include "classlib/log/ilogger.h"
#include "classlib/log/multi_processor.h"
#include "classlib/object.h"
#include "classlib/reference.h"
#include "classlib/string.h"
#include "classlib/vqcl_api.h"

namespace vq::log {

class VQCL_API Logger : public Object, public ILogger, public ILevelLogger {
 public:
  explicit Logger(const String& name);
  ~Logger() override;

  // A new logger named `name`.
  static Reference<Logger> create(const String& name);

  VQ_DECLARE_INTERFACE_MAP()

  // Switches the field named `name` (compared ignoring case) on or off; a name that
  // is not one of the six changes nothing.
  virtual void setFieldEnabled(const String& name, bool on);
  // Called with every new entry after its fields are set; adds nothing here.
  virtual void prepareEntry(ILogEntry* entry);

  // A disabled logger makes no entries and does not count.
  void setEnabled(bool enabled);
  // From now on entries go to `processor` alone (null: nowhere).
  void setProcessor(ILogProcessor* processor);

  // log(0, text).
  void log(const String& text) override;
  void log(int32_t level, const String& text) override;

 private:
  enum Field { kSequence, kThread, kName, kTimestamp, kLevel, kText, kFieldCount };

  String m_name;
  bool m_enabled = true;
  Reference<MultiProcessor> m_processor;
  bool m_fieldOn[kFieldCount] = {false, false, true, false, true, true};
  std::atomic<int32_t> m_sequence{0};
};

}  // namespace vq::log
