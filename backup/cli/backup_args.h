// CBackupArgs: the console program's command line: exactly one of the options "on",
// "off", "status", "h" or "?", with "-" or "/", in any letter case.
//
// At construction it looks names up without regard to case and defines "on", "off"
// and "status" with no arguments; "h" and "?" are found as undefined options. An
// "=" part is allowed and ignored ("-on=x" is "-on"). Lives as long as main; one
// thread; nothing blocks beyond the writer it prints to.
#pragma once

#include "backup/cli/vq_cmd_line_parser.h"
#include "classlib/i18n/string_bundle.h"
#include "classlib/io/print_writer.h"

class CBackupArgs : public CVQCmdLineParser {
 public:
  CBackupArgs();
  ~CBackupArgs() override;

  // Parses the arguments and sets the four flags from them.
  void parse(int argc, const char* const* argv);
  // True when the line holds the program and exactly one more element. Prints
  // STR_INVALIDOPTION with the name (empty for a token without prefix) for every
  // element after the program that names none of the five options.
  bool validate(vq::io::PrintWriter& writer, const vq::i18n::StringBundle& messages) const;
  // Prints STR_USAGE as it stands (it ends without a line feed) and flushes; a fixed
  // line when the text cannot be had. A failed write passes as its exception.
  void printUsage(vq::io::PrintWriter& writer, const vq::i18n::StringBundle& messages) const;

  bool on() const { return m_on; }
  bool off() const { return m_off; }
  bool status() const { return m_status; }
  bool help() const { return m_help; }

 private:
  bool m_on = false;
  bool m_off = false;
  bool m_status = false;
  bool m_help = false;
};
