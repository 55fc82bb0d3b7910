// The library code of a record-manager file method's answer: engine statuses are
// folded, while the library codes that a method answers before any request (the
// location builder's -3213 and -3402) pass as they are.
#pragma once

#include <cstdint>

#include "recmgr/status_codes.h"

inline int32_t RecmgrFileStatus(int32_t answer) { return answer < 0 ? answer : RecmgrMapStatus(answer); }
