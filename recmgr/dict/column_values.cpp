/*
 * Copies dictionary values into caller buffers under two rules: a text may be written in part,
 * while a number is written whole or not at all. The three number writers differ only in the width
 * they pass to one shared helper.
 */
#include "recmgr/dict/column_values.h"

#include <cstring>

#include "recmgr/status_codes.h"

int32_t RecmgrRetrieveText(const char* text, void* buffer, int32_t bufferLength, int32_t* returnedLength) {
  const size_t length = std::strlen(text);
  int32_t written = 0;
  int32_t status = 0;
  // Caught before the subtraction below, where a length of 0 would wrap to a huge room. The buffer
  // is not touched.
  if (bufferLength <= 0) {
    status = kRecmgrValueCut;
  } else {
    // One byte is kept for the terminator: 20 characters into 10 bytes copy 9 and answer 1006.
    size_t room = size_t(bufferLength) - 1;
    size_t copied = length;
    if (copied > room) {
      copied = room;
      status = kRecmgrValueCut;
    }
    std::memcpy(buffer, text, copied);
    static_cast<char*>(buffer)[copied] = '\0';
    written = int32_t(copied);
  }
  if (returnedLength != nullptr) *returnedLength = written;
  return status;
}

namespace {

int32_t retrieveBytes(const void* value, int32_t width, void* buffer, int32_t bufferLength, int32_t* returnedLength) {
  // The comparison is signed, so a negative length is refused as well.
  if (bufferLength < width) {
    if (returnedLength != nullptr) *returnedLength = 0;
    return kRecmgrValueCut;
  }
  std::memcpy(buffer, value, size_t(width));
  if (returnedLength != nullptr) *returnedLength = width;
  return 0;
}

}  // namespace

int32_t RecmgrRetrieveNumber(int32_t value, void* buffer, int32_t bufferLength, int32_t* returnedLength) {
  return retrieveBytes(&value, int32_t(sizeof value), buffer, bufferLength, returnedLength);
}

int32_t RecmgrRetrieveNumber16(int16_t value, void* buffer, int32_t bufferLength, int32_t* returnedLength) {
  return retrieveBytes(&value, int32_t(sizeof value), buffer, bufferLength, returnedLength);
}

int32_t RecmgrRetrieveNumber64(int64_t value, void* buffer, int32_t bufferLength, int32_t* returnedLength) {
  return retrieveBytes(&value, int32_t(sizeof value), buffer, bufferLength, returnedLength);
}
