// CVQCmdLineElement: one element of a parsed command line: an option (its name
// without the leading "-" and "/" characters and without an "=" part, and its
// arguments) or a positional token (an empty name and the token as its one value).
//
// Owns its texts. Made and filled by the parser in one thread, then only read; a
// reader may share it with other threads once the parse is over. Nothing blocks.
#pragma once

#include <cstdint>
#include <vector>

#include "classlib/object.h"
#include "classlib/string.h"

class CVQCmdLineElement : public vq::Object {
 public:
  // `index`: the element's position in the line (0 the program), -1 for a definition.
  CVQCmdLineElement(const vq::String& name, int32_t index);
  ~CVQCmdLineElement() override;
  CVQCmdLineElement(const CVQCmdLineElement&) = delete;
  CVQCmdLineElement& operator=(const CVQCmdLineElement&) = delete;

  // A copy of the name; empty for a positional element.
  vq::String getName() const;
  int32_t getIndex() const { return m_index; }
  // An option's arguments in line order, or the token of a positional element.
  const std::vector<vq::String>& getValues() const { return m_values; }
  void addValue(const vq::String& value);

 private:
  vq::String m_name;
  int32_t m_index;
  std::vector<vq::String> m_values;
};
