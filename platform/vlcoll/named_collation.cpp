/*
 * Recognises named sequence records and pairs the shared comparison function with a pointer
 * telling it which sequence to use, both public functions deciding through the same check.
 */
#include "platform/vlcoll/named_collation.h"

#include "clcache/records/keyseg/collating_sequence.h"
#include "platform/vlcoll/named_sequences.h"

namespace vq::vlcoll {
namespace {

// One context per sequence: the comparison reads which from it.
constexpr NamedSequence kContexts[] = {NamedSequence::kBinary, NamedSequence::kCaseFold, NamedSequence::kLatin1Ci};

int compareThrough(const void* context, const uint8_t* a, size_t aLength, const uint8_t* b, size_t bLength) {
  return compareNamed(*static_cast<const NamedSequence*>(context), {a, aLength}, {b, bLength});
}

std::optional<NamedSequence> sequenceOf(std::span<const uint8_t> record) {
  // The size test comes first: it keeps the reads of the form byte and the 16 name bytes within
  // the record.
  if (record.size() != clcache::keyseg::kCollatingSequenceBytes || record[0] != kNamedSequenceForm) return std::nullopt;
  return namedSequence(record.subspan<1, kSequenceNameLength>());
}

}  // namespace

bool isServedNamedSequence(std::span<const uint8_t> record) { return sequenceOf(record).has_value(); }

std::optional<clcache::keyseg::NamedCollation> namedCollationOf(std::span<const uint8_t> record) {
  std::optional<NamedSequence> sequence = sequenceOf(record);
  if (!sequence) return std::nullopt;
  // The enum value is the index, so kContexts must keep the enum's order. Its static storage keeps
  // the pointer valid after the return.
  return clcache::keyseg::NamedCollation{&compareThrough, &kContexts[size_t(*sequence)]};
}

}  // namespace vq::vlcoll
