// INDEXSEGMENT: one key segment of an index: the name of the column it covers,
// case-sensitivity and order (both true by default) and the alternate collating
// sequence number. A plain value: indexes keep copies. One thread at a time.
#pragma once

#include <cstdint>

#include "classlib/object.h"
#include "classlib/string.h"

class INDEXSEGMENT : public vq::Object {
 public:
  INDEXSEGMENT() = default;
  INDEXSEGMENT(const INDEXSEGMENT& other) = default;
  INDEXSEGMENT& operator=(const INDEXSEGMENT& other) = default;
  ~INDEXSEGMENT() override;

  const vq::String& getName() const { return m_name; }
  void setName(const vq::String& name) { m_name = name; }
  int16_t isCaseSensitive() const { return m_caseSensitive; }
  void setCaseSensitive(int16_t flag) { m_caseSensitive = flag; }
  int16_t isAscending() const { return m_ascending; }
  void setAscending(int16_t flag) { m_ascending = flag; }
  int32_t getAcs() const { return m_acs; }
  void setAcs(int32_t acs) { m_acs = acs; }

 private:
  vq::String m_name;
  int16_t m_caseSensitive = 1;
  int16_t m_ascending = 1;
  int32_t m_acs = 0;
};
