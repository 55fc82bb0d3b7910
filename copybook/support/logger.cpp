/*
 * Writes time-stamped lines to one file through a single shared instance. log builds the line,
 * then takes the logger's mutex, opens the writer if none is open yet, and prints. Two locks split
 * the work: g_instanceLock covers making and dropping the instance, m_mutex covers the path and
 * the writer, while the clock is an atomic read without either.
 */
#include "copybook/support/logger.h"

#include <atomic>
#include <mutex>

#include "classlib/io/file_output_stream.h"
#include "classlib/io/output_stream_writer.h"
#include "classlib/sync/scoped_lock.h"

namespace {

constexpr int32_t kWriterBufferSize = 2048;

std::atomic<CLogger::Clock> g_clock{nullptr};

// The instance, made under this lock; a C++ lock so that a test's reset and the
// first use from several threads never race.
std::mutex g_instanceLock;
// Never destroyed: the logger lives to the end of the process, past the static
// objects of the class library and the core that its writer and mutex use.
vq::Reference<CLogger>& instanceSlot() {
  static auto* instance = new vq::Reference<CLogger>;
  return *instance;
}

constexpr const char16_t* kMonths[12] = {u"JAN", u"FEB", u"MAR", u"APR", u"MAY", u"JUN",
                                         u"JUL", u"AUG", u"SEP", u"OCT", u"NOV", u"DEC"};

}  // namespace

CLogger::CLogger() = default;
CLogger::~CLogger() = default;

vq::Reference<CLogger> CLogger::getInstance() {
  std::lock_guard<std::mutex> lock(g_instanceLock);
  vq::Reference<CLogger>& instance = instanceSlot();
  if (!instance) instance = vq::Reference<CLogger>(new CLogger);
  return instance;
}

void CLogger::setLogPath(const vq::String& path) {
  vq::sync::ScopedLock lock(&m_mutex);
  m_logPath = path;
}

bool CLogger::openWriter() {
  if (m_writer) return true;
  try {
    vq::Reference<vq::io::FileOutputStream> file(new vq::io::FileOutputStream(m_logPath, false));
    vq::Reference<vq::io::OutputStreamWriter> writer(
        new vq::io::OutputStreamWriter(file.get(), nullptr, kWriterBufferSize));
    // Assigned last, so a failure further up leaves m_writer null and the next log call tries
    // again.
    m_writer = vq::Reference<vq::io::PrintWriter>(new vq::io::PrintWriter(writer.get(), true));
    return true;
  } catch (...) {
    return false;
  }
}

void CLogger::log(const vq::String& text) {
  try {
    // Built before the lock, which then spans just the open and the write; lines stand in the
    // order in which threads win the mutex, not strictly by stamp.
    vq::String stamp;
    formatTimestamp(stamp);
    vq::String line;
    line.format(u"{0} | {1}", stamp.getData(), text.getData());
    vq::sync::ScopedLock lock(&m_mutex);
    if (!openWriter()) return;
    m_writer->println(line);
  } catch (...) {
    // The log never fails its caller.
  }
}

void CLogger::formatTimestamp(vq::String& text) const {
  Clock clock = g_clock.load(std::memory_order_acquire);
  // Zeroed, so a clock that fills nothing in gives month 0 and thus an empty month name.
  VQTimeRecord now{};
  (clock ? clock : &VQTimeGetLocal)(&now);
  // Months count from 1, so month 1 picks kMonths[0], JAN.
  const char16_t* month = now.month >= 1 && now.month <= 12 ? kMonths[now.month - 1] : u"";
  vq::String day = vq::String::valueOf(static_cast<int32_t>(now.day));
  vq::String year = vq::String::valueOf(static_cast<int32_t>(now.year));
  vq::String hour = vq::String::valueOf(static_cast<int32_t>(now.hour));
  vq::String minute = vq::String::valueOf(static_cast<int32_t>(now.minute));
  vq::String second = vq::String::valueOf(static_cast<int32_t>(now.second));
  vq::String millisecond = vq::String::valueOf(static_cast<int32_t>(now.millisecond));
  text.format(u"{0}-{1}-{2} {3}:{4}:{5}.{6}", day.getData(), month, year.getData(), hour.getData(),
              minute.getData(), second.getData(), millisecond.getData());
}

void CLogger::setClockForTesting(Clock clock) { g_clock.store(clock, std::memory_order_release); }

void CLogger::resetForTesting() {
  // Declared outside the inner block so that a last release, and with it the writer's, happens
  // after g_instanceLock is free. A caller still holding a reference keeps the old logger alive.
  vq::Reference<CLogger> dropped;
  {
    std::lock_guard<std::mutex> lock(g_instanceLock);
    dropped = std::move(instanceSlot());
  }
}
