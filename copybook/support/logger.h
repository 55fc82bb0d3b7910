// CLogger: the executor's log, one line per call, "<time stamp> | <text>", appended to
// the file at the process-wide log path.
//
// One instance per process, made on first use and kept until the process ends (or a
// test resets it). It owns the line writer, opened on the first line that reaches the
// file: an existing file is emptied then, and every later line of the process is
// appended. A file that cannot be opened drops the line silently and the next call
// tries again. Thread-safe: opening the file, writing a line and setting the path
// are serialised by the logger's mutex, so lines are written whole; a call blocks on
// the mutex and on the disk.
#pragma once

#include "classlib/io/print_writer.h"
#include "classlib/object.h"
#include "classlib/reference.h"
#include "classlib/string.h"
#include "classlib/sync/mutex.h"
#include "core/vq_time.h"

class CLogger : public vq::Object {
 public:
  // The clock the time stamps are read from; VQTimeGetLocal unless a test sets one.
  using Clock = VQRESULT (*)(VQTimeRecord* time);

  ~CLogger() override;

  static vq::Reference<CLogger> getInstance();

  // The file that the first line will open (each run sets it); a writer already open
  // stays on its file.
  void setLogPath(const vq::String& path);

  // Appends "<time stamp> | <text>" and a line feed; never fails to the caller.
  void log(const vq::String& text);

  // The local time as "9-JAN-2013 14:5:7.42": day, month as three upper-case letters,
  // year, hour, minute, second and millisecond, without leading zeros.
  void formatTimestamp(vq::String& text) const;

  // For tests: the clock of every logger (null: VQTimeGetLocal) ...
  static void setClockForTesting(Clock clock);
  // ... and a fresh start: the instance and its writer dropped, the path emptied, so
  // the next line is the first of the "process" again.
  static void resetForTesting();

 private:
  CLogger();
  // True when a writer is open after the call; the mutex is held.
  bool openWriter();

  vq::sync::Mutex m_mutex;
  vq::Reference<vq::io::PrintWriter> m_writer;  // guarded by m_mutex; null until the first line
  vq::String m_logPath;                          // guarded by m_mutex
};
