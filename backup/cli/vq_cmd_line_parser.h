// CVQCmdLineParser: a small command-line parser. The owner defines its options (name,
// argument count, default values), hands over the program's arguments, then asks
// whether an option was given and reads the parsed elements in line order.
//
// parse joins the arguments into one line, an argument holding a blank in double
// quotes. Kept as it always was: an empty argument vanishes, and one holding a double
// quote is not escaped. parseLine splits the line into tokens (CmdLineTokenizer,
// delimiter a blank).
// Token 0 is always the program: positional, whole, whatever its first character,
// so a path such as "/usr/bin/vlbackup64" is never an option. Every other token that
// begins with "-" or "/" is an option (CVQCmdLineElement); the rest are positional.
// Undefined options are no error here: they take no values, and checking them is
// the caller's business.
//
// The parser holds one reference to each element and definition. Definitions are
// made once; each parse replaces the previous result. One thread at a time; errors of
// the string and collection operations pass as the class library's exceptions.
// Nothing blocks.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "backup/cli/option_definition.h"
#include "backup/cli/vq_cmd_line_element.h"
#include "classlib/reference.h"
#include "classlib/string.h"

class CVQCmdLineParser {
 public:
  CVQCmdLineParser();
  virtual ~CVQCmdLineParser();
  CVQCmdLineParser(const CVQCmdLineParser&) = delete;
  CVQCmdLineParser& operator=(const CVQCmdLineParser&) = delete;

  // Defines (or redefines) the option `name`. A non-null `defaultText` is split into
  // the default values at every "," and blank, empty pieces skipped.
  void defineOption(const vq::String& name, int32_t argumentCount, const char16_t* defaultText);
  // When set, option names are looked up without regard to case.
  void setIgnoreCase(bool ignoreCase);

  // The arguments (the program's path first), converted from the default 8-bit
  // encoding, joined into the command line and parsed.
  void parse(int argc, const char* const* argv);
  void parseLine(const vq::String& line);

  // Whether an option of that name was given.
  bool isSet(const vq::String& name) const;
  // The definition of that name, or null.
  vq::Reference<COptionDefinition> findDefinition(const vq::String& name) const;
  // The elements of the last parse, the program included.
  int32_t getElementCount() const;
  // vq::Exception "Invalid vector index" for an index outside 0 to the count - 1.
  vq::Reference<CVQCmdLineElement> getElement(int32_t index) const;
  // The line the last parse worked on.
  const vq::String& getCommandLine() const { return m_commandLine; }

 private:
  struct ExactOrder {
    bool operator()(const vq::String& a, const vq::String& b) const { return a.compare(b, false) < 0; }
  };
  struct CaseBlindOrder {
    bool operator()(const vq::String& a, const vq::String& b) const { return a.compare(b, true) < 0; }
  };
  template <class Value>
  using ExactMap = std::map<vq::String, Value, ExactOrder>;
  template <class Value>
  using CaseBlindMap = std::map<vq::String, Value, CaseBlindOrder>;

  vq::String m_commandLine;
  std::vector<vq::Reference<CVQCmdLineElement>> m_elements;
  ExactMap<vq::Reference<COptionDefinition>> m_definitions;
  CaseBlindMap<vq::Reference<COptionDefinition>> m_definitionsIgnoreCase;
  ExactMap<int32_t> m_optionIndex;
  CaseBlindMap<int32_t> m_optionIndexIgnoreCase;
  bool m_ignoreCase = false;
};
