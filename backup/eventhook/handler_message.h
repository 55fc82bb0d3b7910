// logHandlerMessage: one entry of the handler log made of a message of the handler's
// message set, the form every Part's STR_... lines take.
//
// The text of `key` (CEHLogger::getText) with "{0}", "{1}", ... replaced by the
// arguments in order, logged at `level` (CEHLogger::kInformation or kError). Never
// raises: a logger that cannot be made, or a key without text, loses or empties the
// entry. Thread-safe; blocks until the entry is on the disk.
#pragma once

#include <cstdint>
#include <initializer_list>

void logHandlerMessage(int32_t level, const char16_t* key, std::initializer_list<const char16_t*> arguments = {});
