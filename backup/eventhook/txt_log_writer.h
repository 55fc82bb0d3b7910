// vlqr::backup::TxtLogWriter: the line format of the handler log "swevent.log". Each
// entry becomes one line ended by CR LF, in columns:
//   level   the first character of "levelName", padded with blanks to 3
//   thread  "thread" in decimal, padded to W + 2 (W starts at 4 and becomes the
//           length of any longer identifier)
//   time    "timestamp" as text, padded to T + 2 (T starts at 0 and becomes length + 1
//           when a longer text comes)
//   text    "text", each line feed in it followed by blanks up to two places past
//           where the text column starts
// A column whose field the entry lacks is left out, blanks and all.
//
// W and T are shared by every writer of the module and only grow; they are guarded
// by the lock of the logger that feeds the writer (vq::log::SyncLogger), so writers
// are used by one thread at a time. Holds one reference to its character writer (the
// base's). format never blocks; the base's process blocks on the disk.
#pragma once

#include "classlib/io/writer.h"
#include "classlib/log/abstract_log_writer.h"
#include "classlib/log/ilog_entry.h"
#include "classlib/string.h"

namespace vlqr::backup {

class TxtLogWriter : public vq::log::AbstractLogWriter {
 public:
  explicit TxtLogWriter(vq::io::Writer* writer);
  ~TxtLogWriter() override;

  // The entry's line, CR LF included.
  vq::String format(const vq::log::ILogEntry* entry) override;

  // The module's unload step: the column widths start again from 4 and 0. Only while
  // no thread logs.
  static void release();
};

}  // namespace vlqr::backup
