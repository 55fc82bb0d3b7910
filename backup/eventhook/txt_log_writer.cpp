#include "backup/eventhook/txt_log_writer.h"

#include <string>
#include <string_view>

#include "classlib/exception.h"
#include "classlib/reference.h"

namespace vlqr::backup {

namespace {

constexpr size_t kLevelWidth = 3;
constexpr size_t kFirstThreadWidth = 4;
constexpr size_t kColumnGap = 2;

// The module's column widths: W of the thread column and T of the time column.
// Guarded by the feeding logger's lock.
size_t g_threadWidth = kFirstThreadWidth;
size_t g_timeWidth = 0;

// The field's text; a missing field raises inside the class library and leaves the
// column out.
bool fieldText(const vq::log::ILogEntry* entry, const char16_t* name, std::u16string& text) {
  try {
    vq::Reference<vq::Object> value = entry->getField(vq::String(name));
    if (!value) return false;
    vq::String shown = value->toString();
    text.assign(shown.getData(), static_cast<size_t>(shown.getLength()));
    return true;
  } catch (const vq::Exception&) {
    return false;
  }
}

void appendPadded(std::u16string& line, std::u16string_view text, size_t width) {
  line.append(text);
  if (text.size() < width) line.append(width - text.size(), u' ');
}

}  // namespace

TxtLogWriter::TxtLogWriter(vq::io::Writer* writer) : AbstractLogWriter(writer) {}

TxtLogWriter::~TxtLogWriter() = default;

vq::String TxtLogWriter::format(const vq::log::ILogEntry* entry) {
  std::u16string line;
  std::u16string field;
  if (fieldText(entry, u"levelName", field)) appendPadded(line, std::u16string_view(field).substr(0, 1), kLevelWidth);
  if (fieldText(entry, u"thread", field)) {
    if (field.size() > g_threadWidth) g_threadWidth = field.size();
    appendPadded(line, field, g_threadWidth + kColumnGap);
  }
  if (fieldText(entry, u"timestamp", field)) {
    if (field.size() > g_timeWidth) g_timeWidth = field.size() + 1;
    appendPadded(line, field, g_timeWidth + kColumnGap);
  }
  if (fieldText(entry, u"text", field)) {
    // Continuation lines start two places past the text column.
    const size_t indent = line.size() + kColumnGap;
    for (char16_t c : field) {
      line.push_back(c);
      if (c == u'\n') line.append(indent, u' ');
    }
  }
  line.append(u"\r\n");
  return vq::String(line.data(), static_cast<int32_t>(line.size()));
}

void TxtLogWriter::release() {
  g_threadWidth = kFirstThreadWidth;
  g_timeWidth = 0;
}

}  // namespace vlqr::backup
