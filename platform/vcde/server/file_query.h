// Owner names at the engine's edge: the file query (op 14 with key -126, the record
// manager's key byte 130) and the owner check of an open.
//
// The query answers, for the file named in the key buffer, its owner name in the
// scrambled form (owner_name_scramble.h; eight blanks for a file without one) in
// bytes 0-8 of the data buffer and its version byte in byte 9, data length 10; the
// rest of the buffer is left as it was. 22 when the caller's buffer is below 10
// bytes, 12 for a name that is no file. A file nobody has open is read as a delta
// beside it shows it, without rolling the delta in.
//
// An open of a file with an owner name that carries that name in its data buffer (up
// to 8 bytes, ended by a zero byte or the data length, blank-padded and compared
// case-sensitively: the handler's 11-byte credential and the record-access library's
// text both give it) gets full access. One without a name (data length 0 or an empty
// text) gets a read-only cursor when the owner's access mode has bit 0, else 51, as
// does one with another name.
//
// Owner protection is advisory: the scramble is a fixed, published transform and any
// client may query a file's scrambled name, so the owner name keeps honest clients
// from changing a file by mistake and nothing more. It is no access control.
//
// Plain functions: thread-safe; the query blocks on reading the file's header when no
// client has the file open.
#pragma once

#include <cstdint>
#include <span>

#include "platform/vcde/server/engine_request.h"
#include "platform/vcde/store/open_file_table.h"

namespace vcde::server {

inline constexpr int32_t kFileQueryKey = -126;
inline constexpr uint32_t kFileQueryReplyLength = 10;

enum class OwnerAdmission { kFull, kReadOnly, kRefused };

uint16_t answerFileQuery(EngineRequest& request, store::OpenFileTable& files);
// What the open's data (`ownerData`) lets it do with `file`.
OwnerAdmission ownerAdmits(const store::RecordFile& file, std::span<const uint8_t> ownerData);

}  // namespace vcde::server
