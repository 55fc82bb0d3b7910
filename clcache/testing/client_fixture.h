// A small engine for client tests: an engine state, the manual clock, memory tags, a
// client table with a few buckets and a recording cursor closer; and a request frame
// over an identity of its own.
#pragma once

#include <cstring>
#include <vector>

#include "clcache/clients/client_records.h"
#include "clcache/request/request_frame.h"
#include "clcache/support/messages/engine_clock.h"
#include "clcache/support/messages/memory_tags.h"
#include "clcache/testing/recording_cursor_closer.h"

struct TestRequest {
  explicit TestRequest(const uint8_t* id, int16_t operation = 0) {
    VcdeClearFrame(frame);
    std::memcpy(identity, id, 16);
    frame.clientIdentity = identity;
    frame.operation = operation;
    frame.clientNumber = -1;
  }
  VcdeRequestFrame frame;
  uint8_t identity[16];
};

// An identity with ten bytes of `fill`, then the words at 10, the tag and word 14.
inline std::vector<uint8_t> TestIdentity(uint8_t fill, const char* tag, uint16_t word14 = 0x1234,
                                         uint16_t word10 = 0) {
  std::vector<uint8_t> id(16, fill);
  id[10] = uint8_t(word10), id[11] = uint8_t(word10 >> 8);
  id[12] = uint8_t(tag[0]), id[13] = uint8_t(tag[1]);
  id[14] = uint8_t(word14), id[15] = uint8_t(word14 >> 8);
  return id;
}

struct ClientEngine {
  explicit ClientEngine(uint32_t buckets = 61, uint32_t capacity = 64)
      : clients(engine, clock, &tags, buckets, capacity) {
    engine.started = 1;
    clients.cursorCloser = &closer;
  }
  VcdeEngineState engine{};
  ManualEngineClock clock;
  VcdeMemoryTags tags;
  VcdeClients clients;
  RecordingCursorCloser closer;
};
