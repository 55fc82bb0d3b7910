// COptionDefinition: an option a parser knows: its name, how many following tokens it
// takes as its arguments, and the default values it takes when the next token is
// another option or there is none. Its index is -1; its values are the defaults.
//
// Made once by CVQCmdLineParser::defineOption, then only read. Nothing blocks.
#pragma once

#include <cstdint>

#include "backup/cli/vq_cmd_line_element.h"
#include "classlib/string.h"

class COptionDefinition : public CVQCmdLineElement {
 public:
  // `hasDefaults`: a default text was given, even an empty one.
  COptionDefinition(const vq::String& name, int32_t argumentCount, bool hasDefaults);
  ~COptionDefinition() override;

  int32_t getArgumentCount() const { return m_argumentCount; }
  bool hasDefaults() const { return m_hasDefaults; }

 private:
  int32_t m_argumentCount;
  bool m_hasDefaults;
};
