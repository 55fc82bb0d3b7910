/*
 * Turns the bytes of an extended descriptor into search terms and extractor fields, or into a
 * status and validation code that tell why it is refused. ExtendedDescriptor::parse reads the
 * header, then calls parseTerm for each term and, unless the signature is the filter-only one,
 * parseExtractor. They share one Reader, so each part begins where the one before it ended. Once
 * the bytes are accepted, markKeyOrdered compares the leading terms with the key being walked, and
 * largestEnd works out how many record bytes the terms and fields reach.
 */
#include "platform/vcde/server/extended_descriptor.h"

#include <algorithm>

#include "clcache/records/keyseg/collating_sequence.h"
#include "clcache/records/keyseg/segment_types.h"
#include "platform/vcde/wire/frame.h"

namespace vcde::server {

namespace {

namespace keyseg = clcache::keyseg;

constexpr size_t kHeaderBytes = 8;
constexpr size_t kTermHeaderBytes = 7;
constexpr size_t kExtractorHeaderBytes = 4;
constexpr size_t kFieldBytes = 4;

constexpr uint8_t kOwnSequence = 0x08;
constexpr uint8_t kEngineMark = 0x10;  // the engine's own key-ordered mark; never the caller's
constexpr uint8_t kFileSequence = 0x20;
constexpr uint8_t kOtherField = 0x40;
constexpr uint8_t kCaseInsensitive = 0x80;
// The operator is the low three bits, so it ranges from 0 to 7; parseTerm refuses both ends of
// that range.
constexpr uint8_t kOperatorBits = 0x07;

constexpr uint8_t kConnectorNone = 0;
constexpr uint8_t kConnectorAnd = 1;
constexpr uint8_t kConnectorOr = 2;

constexpr uint8_t kTableForm = 0xAC;
constexpr size_t kTableNameBytes = 8;
constexpr uint8_t kNumberedForm = 0xAD;
constexpr size_t kNumberedBytes = 4;
constexpr uint8_t kNamedForm = 0xAE;
constexpr size_t kNamedBytes = 16;

constexpr uint16_t kRecordWordOffset = 0xFFFF;
constexpr uint16_t kRecordWordLength = 0xFF02;
constexpr uint16_t kSystemDataOffset = 0xFFFE;
constexpr uint16_t kSystemDataShort = 0xFF08;
constexpr uint16_t kSystemDataLong = 0xFF28;
constexpr uint16_t kRecordLengthOffset = 0xFFFD;
constexpr uint16_t kRecordLengthLength = 0xFF04;
constexpr uint32_t kRecordLengthBytes = 4;
constexpr uint32_t kRecordWordBytes = 2;

constexpr size_t kLongAfterNullIndicator = 256;

// The validation codes.
enum Code : uint16_t {
  kBounds = 301,
  kSignature = 302,
  kNoComparison = 303,
  kCaseOnNonString = 304,
  kSequenceOnNonString = 305,
  kOperatorZero = 306,
  kOperatorSeven = 307,
  kBadConnector = 308,
  kNoSequence = 309,
  kConnectorOnLast = 310,
  kNoConnector = 311,
  kNoRecordsWanted = 312,
  kEmptyField = 313,
  kNullIndicatorLast = 314,
  kNullIndicatorNotAnd = 315,
  kNullIndicatorOperator = 316,
  kNullIndicatorTwice = 317,
  kLongAfterNull = 318,
};

bool isString(uint8_t type) {
  return type == keyseg::kTypeString || type == keyseg::kTypeLstring || type == keyseg::kTypeZstring ||
         type == keyseg::kTypeWideString || type == keyseg::kTypeWideZstring;
}

// Reads forward through the descriptor's bytes; every read is bounded by its length.
class Reader {
 public:
  explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  // Callers must ask this before u8, u16 or take, which do not check for themselves. As long as
  // they do, at_ stays within the size and the subtraction cannot wrap.
  bool has(size_t n) const { return n <= bytes_.size() - at_; }
  size_t at() const { return at_; }
  size_t size() const { return bytes_.size(); }
  uint8_t u8() { return bytes_[at_++]; }
  uint16_t u16() {
    uint16_t v = wire::getU16(bytes_.data() + at_);
    at_ += 2;
    return v;
  }
  std::span<const uint8_t> take(size_t n) {
    std::span<const uint8_t> s = bytes_.subspan(at_, n);
    at_ += n;
    return s;
  }

 private:
  std::span<const uint8_t> bytes_;
  size_t at_ = 0;
};

// A code of 0 goes with refusals that have no validation code of their own.
struct Refusal {
  uint16_t status;
  uint16_t code;
};

constexpr Refusal refuse(uint16_t code) { return {ExtendedDescriptor::kStatusRefused, code}; }

// The sequence a collated term names, or a refusal: the file's default for 0x20 (309
// without one), one of its sequences by form and name for 0x08.
std::optional<Refusal> sequenceOf(Reader& in, uint8_t comparison, const store::FileSpec& file,
                                  keyseg::CollatingTable* out) {
  // 0x08 wins when both bits are set. With 0x20 alone no name follows in the descriptor, so
  // nothing is read from it.
  if (!(comparison & kOwnSequence)) {
    if (file.collatingSequence.empty()) return refuse(kNoSequence);
    std::optional<keyseg::CollatingTable> table = keyseg::ResolveCollatingSequence(file.collatingSequence);
    if (!table) return Refusal{ExtendedDescriptor::kStatusBadSequence, 0};
    *out = *table;
    return std::nullopt;
  }
  if (!in.has(1)) return refuse(kBounds);
  uint8_t form = in.u8();
  size_t bytes = form == kTableForm ? kTableNameBytes : form == kNumberedForm ? kNumberedBytes
                                                      : form == kNamedForm   ? kNamedBytes
                                                                             : 0;
  // Zero bytes stands for an unknown form, whose name length cannot be known.
  if (bytes == 0) return Refusal{ExtendedDescriptor::kStatusBadSequence, 0};
  // Tested before the form is turned down, so a cut-off numbered or named sequence gets 301 and
  // not the bad-sequence status.
  if (!in.has(bytes)) return refuse(kBounds);
  std::span<const uint8_t> name = in.take(bytes);
  // Only the table form has weights here; numbered and named sequences belong to an
  // outside collation library.
  if (form != kTableForm) return Refusal{ExtendedDescriptor::kStatusBadSequence, 0};
  auto names = [&](const std::vector<uint8_t>& sequence) {
    // The size is compared first, so an empty default sequence is not indexed.
    return sequence.size() == store::FileSpec::kCollatingSequenceBytes && sequence[0] == kTableForm &&
           std::equal(name.begin(), name.end(), sequence.begin() + 1);
  };
  const std::vector<uint8_t>* found = names(file.collatingSequence) ? &file.collatingSequence : nullptr;
  for (const std::vector<uint8_t>& other : file.otherSequences) {
    // The file's default is preferred, then the first match among the others.
    if (!found && names(other)) found = &other;
  }
  std::optional<keyseg::CollatingTable> table =
      found ? keyseg::ResolveCollatingSequence(*found) : std::optional<keyseg::CollatingTable>();
  if (!table) return Refusal{ExtendedDescriptor::kStatusBadSequence, 0};
  *out = *table;
  return std::nullopt;
}

// Reads type (1 byte), length (2), offset (2), comparison (1) and connector (1), then the value or
// a second offset, then the sequence name if there is one. The order of the checks decides which
// code is reported when several things are wrong: operator 0 with connector 9 gives 306, not 308.
std::optional<Refusal> parseTerm(Reader& in, bool last, const ExtendedTerm* previous, const store::FileSpec& file,
                                 ExtendedTerm* term) {
  if (!in.has(kTermHeaderBytes)) return refuse(kBounds);
  uint8_t type = in.u8();
  uint16_t length = in.u16();
  uint16_t offset = in.u16();
  // Cleared before any test, so a caller that sets 0x10 changes nothing.
  uint8_t comparison = uint8_t(in.u8() & ~kEngineMark);
  uint8_t connector = in.u8();
  uint8_t op = comparison & kOperatorBits;
  bool collated = (comparison & (kOwnSequence | kFileSequence)) != 0;
  bool nullIndicator = type == keyseg::kTypeNullIndicator;
  bool afterNullIndicator = previous && previous->spec.segments[0].type == keyseg::kTypeNullIndicator;
  if (!keyseg::TypeIsComparable(type)) return refuse(kNoComparison);
  if ((comparison & kCaseInsensitive) && !isString(type) && !nullIndicator) return refuse(kCaseOnNonString);
  if (collated && !isString(type)) return refuse(kSequenceOnNonString);
  if (op == 0) return refuse(kOperatorZero);
  if (op == 7) return refuse(kOperatorSeven);
  if (connector > kConnectorOr) return refuse(kBadConnector);
  // Stops only files with no sequence at all. A 0x20 term on a file that has other sequences but
  // no default gets its 309 from sequenceOf.
  if (collated && file.collatingSequence.empty() && file.otherSequences.empty()) return refuse(kNoSequence);
  if (last && connector != kConnectorNone) return refuse(kConnectorOnLast);
  if (!last && connector == kConnectorNone) return refuse(kNoConnector);
  // A null indicator term qualifies the term after it, so it cannot be last, must be joined by
  // AND, and takes only equal or not equal.
  if (nullIndicator) {
    if (last) return refuse(kNullIndicatorLast);
    if (connector != kConnectorAnd) return refuse(kNullIndicatorNotAnd);
    if (op != uint8_t(TermOperator::kEqual) && op != uint8_t(TermOperator::kNotEqual)) {
      return refuse(kNullIndicatorOperator);
    }
    if (afterNullIndicator) return refuse(kNullIndicatorTwice);
  }
  // A length of 255 passes and 256 is refused.
  if (afterNullIndicator && length >= kLongAfterNullIndicator) return refuse(kLongAfterNull);

  keyseg::KeySegment segment{0, length, keyseg::kSegmentExtendedType, type, 0};
  if (comparison & kCaseInsensitive) segment.flags |= keyseg::kSegmentCaseInsensitive;
  // Compares with another field of the same record: two offset bytes take the place of the value,
  // whatever the length, and term->value stays empty.
  if (comparison & kOtherField) {
    if (!in.has(2)) return refuse(kBounds);
    term->otherOffset = in.u16();
  } else {
    if (!in.has(length)) return refuse(kBounds);
    std::span<const uint8_t> value = in.take(length);
    term->value.assign(value.begin(), value.end());
  }
  if (collated) {
    keyseg::CollatingTable table;
    // Must come after the value has been taken, since the sequence name follows it in the
    // descriptor.
    if (std::optional<Refusal> refusal = sequenceOf(in, comparison, file, &table)) return refusal;
    segment.flags |= keyseg::kSegmentAlternateSequence;
    term->spec.sequence = table;
  }
  term->spec.segments.push_back(segment);
  term->offset = offset;
  term->length = length;
  term->op = TermOperator(op);
  term->connector = connector;
  return std::nullopt;
}

std::optional<Refusal> parseExtractor(Reader& in, ExtendedDescriptor* out) {
  if (!in.has(kExtractorHeaderBytes)) return refuse(kBounds);
  out->recordsWanted = in.u16();
  uint16_t count = in.u16();
  // Only the wanted record count must be nonzero; a field count of 0 is accepted and leaves the
  // list empty.
  if (out->recordsWanted == 0) return refuse(kNoRecordsWanted);
  for (uint16_t i = 0; i < count; ++i) {
    if (!in.has(kFieldBytes)) return refuse(kBounds);
    ExtractorField field;
    field.length = in.u16();
    field.offset = in.u16();
    if (field.length == 0) return refuse(kEmptyField);
    // The special offsets count only together with their special lengths. Offset 0xFFFE with
    // length 10 passes through here as an ordinary field.
    if (field.offset == kSystemDataOffset && (field.length == kSystemDataShort || field.length == kSystemDataLong)) {
      return Refusal{ExtendedDescriptor::kStatusRefused, 0};  // not served by this engine
    }
    if (field.offset == kRecordLengthOffset && field.length == kRecordLengthLength) {
      field.kind = ExtractorField::Kind::kRecordLength;
      // Replaces the marker with the real width, 0xFF04 becoming 4, so later code can use the
      // length as a byte count.
      field.length = kRecordLengthBytes;
    }
    if (field.offset == kRecordWordOffset && field.length == kRecordWordLength) {
      field.kind = ExtractorField::Kind::kRecordWord;
      field.length = kRecordWordBytes;
    }
    out->fields.push_back(field);
  }
  return std::nullopt;
}

// Marks the leading terms that test the walked key's segments in order (see the
// header).
void markKeyOrdered(std::vector<ExtendedTerm>& terms, const keyseg::KeySpec& key, bool forward) {
  size_t segmentIndex = 0;
  bool afterNullValue = false;
  for (ExtendedTerm& term : terms) {
    if (segmentIndex >= key.segments.size()) return;
    const keyseg::KeySegment& s = key.segments[segmentIndex];
    const keyseg::KeySegment& t = term.spec.segments[0];
    bool keyCollated = (s.flags & keyseg::kSegmentAlternateSequence) && key.sequence;
    bool termCollated = (t.flags & keyseg::kSegmentAlternateSequence) != 0;
    // True for a forward walk over an ascending segment and for a backward walk over a descending
    // one.
    bool ascends = forward != s.descending();
    // On rising values a failed "less" test cannot succeed again further on, and likewise
    // "greater" on falling ones. Equality fits either direction, and so does any operator right
    // after a null indicator term with a nonzero value.
    bool operatorFits = term.op == TermOperator::kEqual || afterNullValue ||
                        (ascends ? term.op == TermOperator::kLess || term.op == TermOperator::kLessOrEqual
                                 : term.op == TermOperator::kGreater || term.op == TermOperator::kGreaterOrEqual);
    // A term shorter than its segment is allowed only for string types, where it tests a prefix.
    if (term.offset != s.offset || t.type != s.comparedType() || term.otherOffset ||
        bool(t.flags & keyseg::kSegmentCaseInsensitive) != bool(s.flags & keyseg::kSegmentCaseInsensitive) ||
        keyCollated != termCollated || (termCollated && *term.spec.sequence != *key.sequence) ||
        term.length > s.length || (term.length < s.length && !isString(t.type)) || term.connector == kConnectorOr ||
        !operatorFits) {
      return;
    }
    term.keyOrdered = true;
    term.walkAscends = ascends;
    afterNullValue = t.type == keyseg::kTypeNullIndicator &&
                     std::any_of(term.value.begin(), term.value.end(), [](uint8_t b) { return b != 0; });
    // The next segment is in order only while this one is held to a single full value, so a range
    // or a prefix is marked but ends the run.
    if ((term.op != TermOperator::kEqual && !afterNullValue) || term.length != s.length ||
        segmentIndex + 1 == key.segments.size()) {
      return;
    }
    ++segmentIndex;
  }
}

// Starts from the record length, so the result is at least that. Sums are made in 32 bits because
// offset 65000 plus length 1000 would not fit in 16. Record length and record word fields are left
// out, as their offsets are markers and not positions.
uint32_t largestEnd(const ExtendedDescriptor& d, uint16_t recordLength) {
  uint32_t end = recordLength;
  for (const ExtendedTerm& t : d.terms) {
    end = std::max<uint32_t>(end, uint32_t(t.offset) + t.length);
    if (t.otherOffset) end = std::max<uint32_t>(end, uint32_t(*t.otherOffset) + t.length);
  }
  for (const ExtractorField& f : d.fields) {
    if (f.kind == ExtractorField::Kind::kBytes) end = std::max<uint32_t>(end, uint32_t(f.offset) + f.length);
  }
  return end;
}

}  // namespace

// `out` is filled while reading, so after a refusal it may hold the terms accepted so far; use it
// only on success.
uint16_t ExtendedDescriptor::parse(std::span<const uint8_t> data, const store::FileSpec& file, const Walk& walk,
                                   ExtendedDescriptor* out, uint16_t* code) {
  *code = 0;
  *out = ExtendedDescriptor();
  auto refused = [&](Refusal r) {
    *code = r.code;
    return r.status;
  };
  if (data.size() < kHeaderBytes) return refused(refuse(kBounds));
  uint16_t length = wire::getU16(data.data());
  if (length < kHeaderBytes || length > data.size()) return refused(refuse(kBounds));
  // Bytes beyond the declared length are ignored: of 100 given with a length of 60, the last 40
  // are not read.
  Reader in(data.first(length));
  // Steps over the length, already taken above.
  in.u16();
  uint8_t s0 = in.u8(), s1 = in.u8();
  if (s0 == 'E' && s1 == 'G') {
    out->signature = ExtendedSignature::kAfterCurrent;
  } else if (s0 == 'U' && s1 == 'C') {
    out->signature = ExtendedSignature::kFromCurrent;
  } else if (s0 == 'F' && s1 == 'B') {
    out->signature = ExtendedSignature::kFilterOnly;
  } else {
    return refused(refuse(kSignature));
  }
  out->rejectMaximum = in.u16();
  uint16_t termCount = in.u16();
  // The count's high byte would otherwise go unchecked.
  if (termCount > kMaxTerms) return refused(refuse(kBounds));
  out->terms.reserve(termCount);
  for (uint16_t i = 0; i < termCount; ++i) {
    ExtendedTerm term;
    const ExtendedTerm* previous = out->terms.empty() ? nullptr : &out->terms.back();
    if (std::optional<Refusal> r = parseTerm(in, i + 1 == termCount, previous, file, &term)) return refused(*r);
    out->terms.push_back(std::move(term));
  }
  if (out->signature != ExtendedSignature::kFilterOnly) {
    if (std::optional<Refusal> r = parseExtractor(in, out)) return refused(*r);
  }
  // Bytes left over inside the declared length are refused too, which catches a term or field
  // count that is too small.
  if (in.at() != in.size()) return refused(refuse(kBounds));
  // Without a key to walk, no term is marked.
  if (walk.key) markKeyOrdered(out->terms, *walk.key, walk.forward);
  out->recordBytesNeeded = largestEnd(*out, file.recordLength);
  return store::kStatusSuccess;
}

}  // namespace vcde::server
