/*
 * Gives the filter codes their values here, so code that includes the header links to them.
 */
#include "components/rec/tvn_const.h"

namespace vlrec {

const uint8_t LE_LAST_TERM = 0;
const uint8_t LE_AND = 1;
const uint8_t LE_OR = 2;

const uint8_t FCC_EQUAL = 1;
const uint8_t FCC_GREATER = 2;
const uint8_t FCC_LESS = 3;
const uint8_t FCC_NOT_EQUAL = 4;
const uint8_t FCC_GREATER_EQUAL = 5;
const uint8_t FCC_LESS_EQUAL = 6;

}  // namespace vlrec
