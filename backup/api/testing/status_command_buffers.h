// StatusCommandBuffers: the buffers of one record-manager request as the backup API's
// tests send the status command (operation 42) and its reset themselves: a zeroed
// position block, the data "C\0" (length 2), an empty key buffer of 255 bytes (key
// length 255) and a zeroed client record, or the API's own status identity.
//
// A plain value: one thread uses it; it never blocks.
#pragma once

#include <cstdint>

namespace vlbackupapi::testing {

struct StatusCommandBuffers {
  // The client record as the API's status command carries it: "SW", client number 1.
  void useStatusIdentity() {
    client[28] = 'S';
    client[29] = 'W';
    client[31] = 0x01;
  }

  uint8_t position[128] = {};
  uint8_t data[2] = {'C', 0};
  uint32_t dataLength = 2;
  uint8_t key[256] = {};
  uint32_t keyLength = 255;
  uint8_t client[32] = {};
};

}  // namespace vlbackupapi::testing
