/*
 * Turns the command line into four flags and reports on it: parse fills the flags from the base
 * class's elements, validate judges the element count and each name, and printUsage writes the
 * help text. validate reads the elements, not the flags, so parse has to run first.
 */
#include "backup/cli/backup_args.h"

#include "backup/cli/backup_messages.h"

namespace {

constexpr const char16_t* kOptions[] = {u"on", u"off", u"status", u"h", u"?"};

bool isKnownOption(const vq::String& name) {
  for (const char16_t* option : kOptions) {
    if (name.equals(vq::String(option), true)) return true;
  }
  return false;
}

}  // namespace

CBackupArgs::CBackupArgs() {
  setIgnoreCase(true);
  for (const char16_t* option : {u"on", u"off", u"status"}) defineOption(vq::String(option), 0, nullptr);
}

CBackupArgs::~CBackupArgs() = default;

void CBackupArgs::parse(int argc, const char* const* argv) {
  // The qualified name reaches the base parser; a plain parse would call this method again without
  // end.
  CVQCmdLineParser::parse(argc, argv);
  m_on = isSet(vq::String(u"on"));
  m_off = isSet(vq::String(u"off"));
  m_status = isSet(vq::String(u"status"));
  m_help = isSet(vq::String(u"h")) || isSet(vq::String(u"?"));
}

bool CBackupArgs::validate(vq::io::PrintWriter& writer, const vq::i18n::StringBundle& messages) const {
  // The program is element 0: "-on" gives 2 and passes, while no option gives 1 and "-on -off"
  // gives 3, which fail without an invalid-option line.
  bool valid = getElementCount() == 2;
  for (int32_t index = 1; index < getElementCount(); ++index) {
    const vq::String name = getElement(index)->getName();
    if (isKnownOption(name)) continue;
    writer.println(messageText(messages, u"STR_INVALIDOPTION", {name.getData()}));
    valid = false;
  }
  return valid;
}

void CBackupArgs::printUsage(vq::io::PrintWriter& writer, const vq::i18n::StringBundle& messages) const {
  vq::String usage;
  try {
    usage = messages.getString(vq::String(u"STR_USAGE"));
  } catch (...) {
    writer.println(u"Internal Error: Could not load usage description from resource bundle.");
    return;
  }
  writer.print(usage);
  writer.flush();
}
