/*
 * Starts an index with its own empty segment list and stores added segments as copies.
 */
#include "copybook/model/index.h"

#include "copybook/model/model_list.h"

INDEX::INDEX() : m_segments(copybook::model::newModelList()) {}

INDEX::~INDEX() = default;

bool INDEX::addSegment(const INDEXSEGMENT& segment) {
  // The local reference frees the copy if the list does not take it.
  vq::Reference<INDEXSEGMENT> copy(new INDEXSEGMENT(segment));
  return m_segments.add(copy.get());
}
