// EngineVersion: the engine's answer to the version request (op 26), three records of
// 5 bytes: u16 version, u16 revision, a platform letter. The record-access library
// decides from them, once per process, whether the engine names files by URI and
// whether it is a local engine. The default, 11.30 N and two zero records, offers
// neither, so the library opens files by path; `vcdectl set version` sets other
// profiles (11.30 N, 11.30 W, 0 for URI naming with the local-engine flag; 11.30 N,
// 0, 11.30 T for URI naming on a server).
//
// One instance per engine (instance()). Thread-safe: one mutex guards the records;
// no call blocks.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/vcde/server/engine_request.h"

namespace vcde::server {

struct VersionRecord {
  uint16_t version = 0;
  uint16_t revision = 0;
  uint8_t letter = 0;

  // "v.r.L" with decimal v and r and one ASCII letter L; "0" and "0.0.0" are the zero
  // record. nullopt for anything else.
  static std::optional<VersionRecord> parse(std::string_view text);
  // The parse form; the zero record is "0.0.0".
  std::string text() const;
  bool operator==(const VersionRecord&) const = default;
};

class EngineVersion {
 public:
  using Records = std::array<VersionRecord, 3>;
  static constexpr Records kDefault = {VersionRecord{11, 30, 'N'}, VersionRecord{}, VersionRecord{}};

  static EngineVersion& instance();

  Records records() const;
  void set(const Records& records);

  // Answers op 26 into the request: as many whole records as the data buffer holds
  // (at most 3), data length 5 per record; 22 with the buffer untouched when not even
  // one fits.
  uint16_t answer(EngineRequest& request) const;

 private:
  mutable std::mutex mutex_;
  Records records_ = kDefault;  // guarded by mutex_
};

}  // namespace vcde::server
