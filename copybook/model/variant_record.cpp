/*
 * Defines the record's destructor, which releases its table and filter.
 */
#include "copybook/model/variant_record.h"

VARIANTRECORD::~VARIANTRECORD() = default;
