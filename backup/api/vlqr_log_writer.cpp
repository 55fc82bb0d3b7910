#include "backup/api/vlqr_log_writer.h"

#include <string>
#include <string_view>

#include "backup/api/install_dir.h"
#include "classlib/reference.h"
#include "core/vq_environment.h"
#include "core/vq_registry.h"
#include "platform/win32/environment.h"
#include "platform/win32/library.h"
#include "platform/win32/process.h"

namespace {

constexpr const char16_t* kSettingsKey = u"SOFTWARE\\Velqor Software\\Event Log\\Version 11\\Settings";
constexpr const char16_t* kDirectoryValue = u"EventLogDirectory";
constexpr std::u16string_view kLogsFolder = u"\\logs";
constexpr std::u16string_view kLastResort = u"C:";

// Column starts of an entry line, and the width of the type column.
constexpr size_t kNameColumn = 28;
constexpr size_t kProcessColumn = 44;
constexpr size_t kProgramColumn = 53;
constexpr size_t kHostColumn = 69;
constexpr size_t kTypeColumn = 85;
constexpr size_t kTextColumn = 91;

// A module path of this many characters may have been cut by the call.
constexpr DWORD kModulePathUnits = 261;
// The host name buffer: 40 characters and the terminator.
constexpr uint32_t kHostNameUnits = 41;

vq::String programName() {
  char16_t path[kModulePathUnits];
  DWORD length = GetModuleFileNameW(nullptr, path, kModulePathUnits);
  if (length == 0 || length >= kModulePathUnits) return vq::String();
  std::u16string_view whole(path, length);
  std::u16string_view name = whole.substr(whole.rfind(u'\\') + 1);
  return vq::String(name.data(), static_cast<int32_t>(name.size()));
}

vq::String hostName() {
  char16_t name[kHostNameUnits];
  if (VQGetHostName(name, kHostNameUnits) != 0) return vq::String();
  return vq::String(name);
}

// The text of the entry's field `name`, or empty when the entry lacks it.
std::u16string fieldText(const vq::log::ILogEntry* entry, const char16_t* name) {
  vq::String field(name);
  if (!entry->hasField(field)) return {};
  vq::Reference<vq::Object> value = entry->getField(field);
  if (!value) return {};
  vq::String text = value->toString();
  return std::u16string(text.getData(), static_cast<size_t>(text.getLength()));
}

// `text` cut or padded with blanks so that the line ends at `column`.
void appendColumn(std::u16string& line, std::u16string_view text, size_t column) {
  line.append(text.substr(0, column - line.size()));
  line.resize(column, u' ');
}

std::u16string_view typeOfLevel(const std::u16string& level) {
  if (level == u"1") return u"I     ";
  if (level == u"2") return u"W     ";
  if (level == u"4") return u"E     ";
  return u"      ";
}

// The directory the product log falls back to when none is set: the "logs" folder of
// the data or installation directory, else the Windows directory, else "C:". `room`
// is what a directory value may take, in characters with its terminator.
void chooseLogDirectory(char16_t* buffer, uint32_t size, uint32_t room) {
  uint32_t bytes = room * sizeof(char16_t);
  bool found = GetInstallData(&bytes, buffer, 10) == 0;
  if (!found) {
    bytes = room * sizeof(char16_t);
    found = GetInstallDir(&bytes, buffer, 10) == 0;
  }
  if (found) {
    char16_t* end = buffer + std::char_traits<char16_t>::length(buffer);
    end[kLogsFolder.copy(end, kLogsFolder.size())] = 0;
    return;
  }
  UINT length = GetWindowsDirectoryW(buffer, size);
  if (length == 0 || length >= size) {
    kLastResort.copy(buffer, kLastResort.size());
    buffer[kLastResort.size()] = 0;
  }
}

}  // namespace

VlqrLogWriter::VlqrLogWriter(vq::io::Writer* writer)
    : AbstractLogWriter(writer), m_programName(programName()), m_hostName(hostName()) {}

VlqrLogWriter::~VlqrLogWriter() = default;

VQRESULT VlqrLogWriter::getLogDirectory(char16_t* buffer, uint32_t size) {
  if (!buffer || size <= kLogsFolder.size() + 1) return E_INVALIDARG;
  // Room for "\logs" after whatever is read, so the fallbacks can always append it.
  const uint32_t room = size - static_cast<uint32_t>(kLogsFolder.size());
  uint32_t type = 0;
  uint32_t bytes = (room - 1) * sizeof(char16_t);
  if (VQRegistryGetValue(VQ_REG_LOCAL_MACHINE_64, kSettingsKey, kDirectoryValue, &type, buffer, &bytes) != 0 ||
      type != VQ_REG_TEXT) {
    buffer[0] = 0;
    chooseLogDirectory(buffer, size, room);
    const uint32_t length = static_cast<uint32_t>(std::char_traits<char16_t>::length(buffer));
    VQRESULT written = VQRegistrySetValue(VQ_REG_LOCAL_MACHINE_64, kSettingsKey, kDirectoryValue, VQ_REG_TEXT, buffer,
                                          length * sizeof(char16_t));
    if (written != 0) return written;
  }
  MakeDirectoryPath(buffer);
  return 0;
}

vq::String VlqrLogWriter::format(const vq::log::ILogEntry* entry) {
  std::u16string line;
  line.reserve(kTextColumn + 64);
  appendColumn(line, fieldText(entry, u"timestamp"), kNameColumn);
  appendColumn(line, fieldText(entry, u"name"), kProcessColumn);
  appendColumn(line, std::u16string(vq::String::valueOf(static_cast<uint32_t>(GetCurrentProcessId())).getData()),
               kProgramColumn);
  appendColumn(line, m_programName.getData(), kHostColumn);
  appendColumn(line, m_hostName.getData(), kTypeColumn);
  appendColumn(line, typeOfLevel(fieldText(entry, u"level")), kTextColumn);
  line.append(fieldText(entry, u"text"));
  line.append(u"\r\n");
  return vq::String(line.data(), static_cast<int32_t>(line.size()));
}
