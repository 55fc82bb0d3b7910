// INDEX: one index of a main table: name, record-manager key number (0 by default),
// unique and modifiable (true by default) and its segments in key order.
//
// Owns one reference to its segment list and, through it, to each segment; the last
// release frees them. The main table takes the index itself (not a copy), so
// segments added afterwards are the table's too. One thread at a time.
#pragma once

#include <cstdint>

#include "classlib/collections/typed_collections.h"
#include "classlib/object.h"
#include "classlib/string.h"
#include "copybook/model/index_segment.h"

class INDEX : public vq::Object {
 public:
  INDEX();
  ~INDEX() override;

  const vq::String& getName() const { return m_name; }
  void setName(const vq::String& name) { m_name = name; }
  int32_t getKeyNumber() const { return m_keyNumber; }
  void setKeyNumber(int32_t number) { m_keyNumber = number; }
  int16_t isUnique() const { return m_unique; }
  void setUnique(int16_t flag) { m_unique = flag; }
  int16_t isModifiable() const { return m_modifiable; }
  void setModifiable(int16_t flag) { m_modifiable = flag; }

  // Appends a copy of the segment; the list's answer (true when added).
  bool addSegment(const INDEXSEGMENT& segment);
  const CVQObjectList<INDEXSEGMENT>& getSegments() const { return m_segments; }

 private:
  vq::String m_name;
  int32_t m_keyNumber = 0;
  int16_t m_unique = 1;
  int16_t m_modifiable = 1;
  CVQObjectList<INDEXSEGMENT> m_segments;
};
