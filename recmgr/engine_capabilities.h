// The engine's capabilities, decided once per process from its version records: URI
// naming (files are addressed by "tvrn:" locations built with the outside login
// component) and the local engine 8.50 (sessions also log in through their security
// context when they open a database).
//
// The version answer is three 5-byte records {u16 version, u16 revision, u8 platform};
// only the low bytes of version and revision count. The decision runs under
// std::call_once, on the first record-manager file initialised in the process, so
// racing first files both wait for one decision. Thread-safe; the first call blocks on
// the engine's answers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

struct TvrnCapabilities {
  bool supportsUri = false;
  bool isVersion850 = false;
};

inline constexpr size_t kTvrnVersionAnswerBytes = 15;

// The URI-naming rule on one version answer (15 bytes).
bool TvrnVersionSupportsUri(const uint8_t* answer);
// The local-engine rule on one version answer (15 bytes).
bool TvrnVersionIsLocal850(const uint8_t* answer);

// Asks the engine's version into a 15-byte area; the engine status.
using TvrnVersionQuery = std::function<uint16_t(uint8_t* answer, uint16_t length)>;

// Decides the flags on the first call of the process (two version queries, as the
// rules ask: one for each flag; a failing query leaves its flag off); later calls do
// nothing.
void TvrnDecideCapabilities(const TvrnVersionQuery& query);

bool TvrnSupportsUri();
bool TvrnIsVersion850();

// Tests only, while no other thread decides or reads: forgets the decision, so that
// the next file initialised decides again.
void TvrnForgetCapabilities();
