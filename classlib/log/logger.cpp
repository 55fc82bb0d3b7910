/*
 * Builds a LogEntry from the switched-on fields for each call, lets prepareEntry extend it, then
 * hands it to the processor list. The Field enumeration, the name table and the switch array are
 * indexed by the same number, so their orders must change together.
 */
#include "classlib/log/logger.h"

#include <unistd.h>

#include "classlib/integer32.h"
#include "classlib/log/log_entry.h"
#include "classlib/log/time_stamp.h"
#include "classlib/str_lit_info.h"
#include "classlib/uinteger32.h"

namespace vq::log {

namespace {

// The field names in switch order; wrapped, not copied, when used as keys.
constexpr STRUCT_VQ_STR_LIT_INFO kFieldNames[] = {
    vqStrLit(u"sequence"),  vqStrLit(u"thread"), vqStrLit(u"name"),
    vqStrLit(u"timestamp"), vqStrLit(u"level"),  vqStrLit(u"text"),
};

// The ILogger level.
constexpr int32_t kDefaultLevel = 0;

}  // namespace

VQ_BEGIN_INTERFACE_MAP(Logger)
  VQ_CHAIN_TO_OBJECT()
VQ_END_INTERFACE_MAP()

Logger::Logger(const String& name) : m_name(name), m_processor(MultiProcessor::create()) {}

Logger::~Logger() = default;

Reference<Logger> Logger::create(const String& name) { return Reference<Logger>(new Logger(name)); }

void Logger::setFieldEnabled(const String& name, bool on) {
  for (int field = 0; field < kFieldCount; ++field) {
    // For example, "TIMESTAMP" matches index 3 and sets m_fieldOn[3].
    if (name.equals(String(kFieldNames[field]), true)) {
      m_fieldOn[field] = on;
      return;
    }
  }
}

void Logger::prepareEntry(ILogEntry*) {}

void Logger::setEnabled(bool enabled) { m_enabled = enabled; }

void Logger::setProcessor(ILogProcessor* processor) {
  // Filled before it replaces the old list, so if add throws the logger keeps its earlier
  // processor.
  Reference<MultiProcessor> fresh = MultiProcessor::create();
  if (processor) fresh->add(processor);
  m_processor = fresh;
}

void Logger::log(const String& text) { log(kDefaultLevel, text); }

void Logger::log(int32_t level, const String& text) {
  // Leaves before the counter moves, so dropped calls use no sequence number.
  if (!m_enabled) return;
  Reference<LogEntry> entry(new LogEntry());
  // The number this call's own increment read: two calls never share one.
  const int32_t sequence = m_sequence.fetch_add(1, std::memory_order_relaxed);
  // `held` owns the new object during setField: the entry adds its own reference, and a throw
  // still frees the object.
  auto set = [&](Field field, Object* value) {
    Reference<Object> held(value);
    entry->setField(String(kFieldNames[field]), held.get());
  };
  // A switched-off field is left out altogether, not stored as null.
  if (m_fieldOn[kLevel]) set(kLevel, new Integer32(level));
  if (m_fieldOn[kText]) set(kText, new String(text));
  if (m_fieldOn[kSequence]) set(kSequence, new Integer32(sequence));
  if (m_fieldOn[kThread]) set(kThread, new UInteger32(static_cast<uint32_t>(gettid())));
  if (m_fieldOn[kTimestamp]) set(kTimestamp, new TimeStamp(true));
  if (m_fieldOn[kName]) set(kName, new String(m_name));
  // Runs once the built-in fields are in place, so an override can read or replace them before any
  // processor sees the entry.
  prepareEntry(entry.get());
  m_processor->process(entry.get());
}

}  // namespace vq::log
