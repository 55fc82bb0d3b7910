#include "copybook/model/index.h"

#include "classlib/collections/array_list.h"

INDEX::INDEX() : m_segments(new vq::collections::pcom::ArrayList) {}

INDEX::~INDEX() = default;

bool INDEX::addSegment(const INDEXSEGMENT& segment) {
  vq::Reference<INDEXSEGMENT> copy(new INDEXSEGMENT(segment));
  return m_segments.add(copy.get());
}
