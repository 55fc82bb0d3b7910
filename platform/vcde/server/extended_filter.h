// judgeRecord: one record against an extended read's terms.
//
// Each term compares the record's field (at its offset, its length) with its constant
// or with the other field it names, through the key library's comparison over the
// term's own one-segment key; a record that ends before a term's field satisfies no
// operator. Connectors: the last term decides alone, "or" after a true term accepts
// at once, "and" after a false one rejects at once, else the next term goes on. No
// terms accept every record. A rejection by a key-ordered term that no later record of
// the walk can satisfy (an equal term meeting a larger value on a walk toward larger
// values, a less-than term meeting an equal one, and so on) ends the walk.
//
// Pure function: thread-safe, never blocks.
#pragma once

#include <cstdint>
#include <span>

#include "platform/vcde/server/extended_descriptor.h"

namespace vcde::server {

enum class Judgement : uint8_t { kAccept, kReject, kEndOfRange };

Judgement judgeRecord(const ExtendedDescriptor& descriptor, std::span<const uint8_t> record);

}  // namespace vcde::server
