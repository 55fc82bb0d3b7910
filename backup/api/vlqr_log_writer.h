// VlqrLogWriter: the log processor of the product log "vlqr.log". It formats each
// entry of a vq::log::Logger into one line of fixed columns ended by CR LF and writes
// it to its character writer, flushing after every line (vq::log::AbstractLogWriter).
//
// Columns (0-based character positions): 0 the time stamp, 28 the logger's name, 44
// the process identifier, 53 the program's file name, 69 the host name, 85 the type
// ("I", "W" or "E" for levels 1, 2 and 4, padded to 6), 91 the text. Each column is
// padded with blanks or cut so that the next one starts at its position.
//
// Holds one reference to the writer (the base's). The program's file name and the
// host name are read once, when the writer is made. Takes no lock: one thread at a
// time (the product log's semaphore serialises its writers). format never blocks;
// process blocks where the writer does. Exceptions of the writer pass out.
#pragma once

#include <cstdint>

#include "classlib/io/writer.h"
#include "classlib/log/abstract_log_writer.h"
#include "classlib/log/ilog_entry.h"
#include "classlib/string.h"
#include "core/vq_core.h"

class VlqrLogWriter : public vq::log::AbstractLogWriter {
 public:
  // The size in characters of the buffer getLogDirectory fills.
  static constexpr uint32_t kLogDirectorySize = 280;

  explicit VlqrLogWriter(vq::io::Writer* writer);
  ~VlqrLogWriter() override;

  // Fills `buffer` (`size` characters, kLogDirectorySize as callers pass) with the
  // product log directory and creates that directory. The directory is the value
  // "EventLogDirectory" of the product event log's settings key; without it, the
  // "logs" folder of the first product's data directory, else of its installation
  // directory, else the Windows directory, else "C:", which is then written back as
  // "EventLogDirectory" so that later opens agree. A value read leaves room for
  // "\logs" (274 characters of 280). 0, or the failure of that write; E_INVALIDARG
  // for a null buffer or a size of 6 characters or less.
  static VQRESULT getLogDirectory(char16_t* buffer, uint32_t size);

  // The entry's line, CR LF included.
  vq::String format(const vq::log::ILogEntry* entry) override;

 private:
  vq::String m_programName;  // the module path after its last backslash, or empty
  vq::String m_hostName;     // at most 40 characters, or empty
};
