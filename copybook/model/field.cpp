/*
 * Defines the virtual destructor out of line; the members release themselves.
 */
#include "copybook/model/field.h"

FIELD::~FIELD() = default;
