/*
 * Defines the virtual destructor out of line, with no work of its own.
 */
#include "copybook/model/index_segment.h"

INDEXSEGMENT::~INDEXSEGMENT() = default;
