// Unit Tvnconst: the codes of a filter term's link to the next term and of its
// comparison, as RECMGR_FilterStruct carries them (ExprWithNextTerm, CompareCode).
#pragma once

#include <cstdint>

#include "components/rec/rec_api.h"

namespace vlrec {

VLREC_API extern const uint8_t LE_LAST_TERM;
VLREC_API extern const uint8_t LE_AND;
VLREC_API extern const uint8_t LE_OR;

VLREC_API extern const uint8_t FCC_EQUAL;
VLREC_API extern const uint8_t FCC_GREATER;
VLREC_API extern const uint8_t FCC_LESS;
VLREC_API extern const uint8_t FCC_NOT_EQUAL;
VLREC_API extern const uint8_t FCC_GREATER_EQUAL;
VLREC_API extern const uint8_t FCC_LESS_EQUAL;

}  // namespace vlrec
