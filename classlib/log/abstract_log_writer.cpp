/*
 * Writes each log entry as text, through the format that a subclass supplies.
 */
#include "classlib/log/abstract_log_writer.h"

#include "classlib/result_exception.h"

namespace vq::log {

namespace {

// Runs in the initializer list, so a null writer throws before the object exists.
io::Writer* checked(io::Writer* writer) {
  if (!writer) throw ResultException(E_POINTER);
  return writer;
}

}  // namespace

VQ_BEGIN_INTERFACE_MAP(AbstractLogWriter)
  VQ_CHAIN_TO_OBJECT()
VQ_END_INTERFACE_MAP()

AbstractLogWriter::AbstractLogWriter(io::Writer* writer) : m_writer(checked(writer)) {}

AbstractLogWriter::~AbstractLogWriter() = default;

void AbstractLogWriter::process(const ILogEntry* entry) {
  if (!entry) throw ResultException(E_POINTER);
  String text = format(entry);
  m_writer->write(text.getData(), text.getLength());
  // A virtual call, so a subclass's own flush runs after each entry.
  flush();
}

void AbstractLogWriter::flush() { m_writer->flush(); }

}  // namespace vq::log
