/*
 * Assembles the output chain of the handler log from the file upwards, then chooses which fields
 * are written. For each entry passed to prepareEntry, the numeric level is looked up in a fixed
 * table. A known level gains a text field beside the number, which stays in the entry.
 */
#include "backup/eventhook/logger_impl.h"

#include "backup/eventhook/rolling_file_output_stream.h"
#include "backup/eventhook/txt_log_writer.h"
#include "classlib/number.h"
#include "classlib/io/output_stream_writer.h"
#include "classlib/reference.h"

namespace vlqr::backup {

namespace {

constexpr int32_t kWriterBufferBytes = 2048;

const char16_t* levelName(int32_t level) {
  switch (level) {
    case LoggerImpl::kInformation:
      return u"INFO";
    case LoggerImpl::kWarning:
      return u"WARN";
    case LoggerImpl::kError:
      return u"ERR";
    case LoggerImpl::kDebug:
      return u"DBG";
    default:
      return nullptr;
  }
}

}  // namespace

LoggerImpl::LoggerImpl(const vq::String& basePath, int64_t sizeLimit, int32_t generations)
    : Logger(vq::String(u"vlqr.backup.Logger")) {
  // The local references keep each stage alive while the next one is built on it.
  vq::Reference<RollingFileOutputStream> stream(new RollingFileOutputStream(basePath + u".log", sizeLimit, generations));
  vq::Reference<vq::io::OutputStreamWriter> writer(new vq::io::OutputStreamWriter(stream.get(), nullptr, kWriterBufferBytes));
  vq::Reference<TxtLogWriter> processor(new TxtLogWriter(writer.get()));
  setProcessor(processor.get());
  setFieldEnabled(vq::String(u"sequence"), false);
  setFieldEnabled(vq::String(u"thread"), true);
  setFieldEnabled(vq::String(u"timestamp"), true);
  setFieldEnabled(vq::String(u"level"), true);
  setFieldEnabled(vq::String(u"text"), true);
  setFieldEnabled(vq::String(u"name"), false);
  // A failing flush leaves the constructor as an exception, so the caller gets no logger.
  stream->flush();
}

LoggerImpl::~LoggerImpl() = default;

void LoggerImpl::prepareEntry(vq::log::ILogEntry* entry) {
  vq::String level(u"level");
  if (!entry->hasField(level)) return;
  vq::Reference<vq::Object> value = entry->getField(level);
  // A null level, or one that is not a vq::Number, gives null here and the entry stays unchanged.
  auto* number = dynamic_cast<vq::Number*>(value.get());
  if (!number) return;
  if (const char16_t* name = levelName(number->intValue())) {
    vq::Reference<vq::String> text(new vq::String(name));
    entry->setField(vq::String(u"levelName"), text.get());
  }
}

}  // namespace vlqr::backup
