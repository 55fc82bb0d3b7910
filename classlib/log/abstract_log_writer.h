// vq::log::AbstractLogWriter: a log processor that formats each entry as text and
// writes it to a character writer, flushing after every entry so that each one
// reaches the writer's target at once. Concrete writers supply format.
//
// Holds one reference to the writer. Takes no lock: one thread at a time (a
// vq::log::MultiProcessor or vq::log::SyncLogger serialises the calls). Blocks where
// the writer does (a file stream's flush waits for the disk). Exceptions of format
// and of the writer pass out unchanged; a null writer or entry throws
// vq::ResultException E_POINTER.
#pragma once

#include "classlib/io/writer.h"
#include "classlib/log/ilog_entry.h"
#include "classlib/log/ilog_processor.h"
#include "classlib/object.h"
#include "classlib/reference.h"
#include "classlib/string.h"
#include "classlib/vqcl_api.h"

namespace vq::log {

class VQCL_API AbstractLogWriter : public Object, public ILogProcessor {
 public:
  explicit AbstractLogWriter(io::Writer* writer);
  ~AbstractLogWriter() override;

  VQ_DECLARE_INTERFACE_MAP()

  // The characters of format(entry) through the writer's counted write, then flush.
  void process(const ILogEntry* entry) override;
  // The writer's flush.
  virtual void flush();
  // The entry's text, line end included.
  virtual String format(const ILogEntry* entry) = 0;

 private:
  Reference<io::Writer> m_writer;
};

}  // namespace vq::log
