// Database-names statuses: what the registry's exports answer. Inside the library the
// registry's own statuses travel folded like engine statuses (2301 as -3398), and
// DbnamesStatus turns any record-access code into the export's answer.
//
// Pure functions and constants: thread-safe, never block.
#pragma once

#include <cstdint>

inline constexpr int32_t kDbnamesNameNotFound = 2301;
inline constexpr int32_t kDbnamesBufferTooSmall = 2302;
inline constexpr int32_t kDbnamesModifyRefused = 2306;
inline constexpr int32_t kDbnamesCannotOpen = 2307;
inline constexpr int32_t kDbnamesListStartUnknown = 2329;
inline constexpr int32_t kDbnamesCannotOpenForList = 2330;
inline constexpr int32_t kDbnamesRenameDictionary = 2331;
inline constexpr int32_t kDbnamesRenameBound = 2332;
inline constexpr int32_t kDbnamesRenameUnbound = 2333;
inline constexpr int32_t kDbnamesRenameData = 2335;
inline constexpr int32_t kDbnamesMoveBound = 2336;
inline constexpr int32_t kDbnamesMoveUnbound = 2337;
inline constexpr int32_t kDbnamesBindData = 2341;
inline constexpr int32_t kDbnamesUnbindData = 2342;
inline constexpr int32_t kDbnamesOtherFailure = 2343;
// The management interface's own lack of memory, and the export barrier's answer.
inline constexpr int32_t kDbnamesNoMemory = 101;

// A registry status as it travels inside the library (the engine fold of 2300-2399).
constexpr int32_t DbnamesFold(int32_t status) { return status - 5699; }

// The export's answer for a record-access code.
int32_t DbnamesStatus(int32_t code);
