/*
 * Compares a record's bytes with each term in turn until one settles the verdict. A comparison
 * yields an outcome, the operator turns it into true or false, and the connector decides whether
 * to stop there. Only a rejection asks further whether the walk itself is over, from the direction
 * stored in the failed term. Nothing is kept between records.
 */
#include "platform/vcde/server/extended_filter.h"

#include "clcache/records/keyseg/compare_keys.h"

namespace vcde::server {

namespace {

namespace keyseg = clcache::keyseg;

// kBeyond stands apart from the comparison results so that a record too short for the field fails
// even a "not equal" term.
enum class Outcome : uint8_t { kLess, kEqual, kGreater, kBeyond };

bool holds(std::span<const uint8_t> record, size_t offset, size_t length) {
  // Subtracting avoids forming offset + length: in a 10-byte record, offset 8 with length 4 fails
  // because 4 > 2.
  return offset <= record.size() && length <= record.size() - offset;
}

Outcome compare(const ExtendedTerm& term, std::span<const uint8_t> record) {
  if (!holds(record, term.offset, term.length)) return Outcome::kBeyond;
  std::span<const uint8_t> field = record.subspan(term.offset, term.length);
  std::span<const uint8_t> other = term.value;
  if (term.otherOffset) {
    if (!holds(record, *term.otherOffset, term.length)) return Outcome::kBeyond;
    other = record.subspan(*term.otherOffset, term.length);
  }
  int c = keyseg::CompareKeys(term.spec, {field}, {other}, keyseg::kCompareNullsEqual);
  return c < 0 ? Outcome::kLess : c > 0 ? Outcome::kGreater : Outcome::kEqual;
}

bool satisfies(TermOperator op, Outcome outcome) {
  if (outcome == Outcome::kBeyond) return false;
  switch (op) {
    case TermOperator::kEqual: return outcome == Outcome::kEqual;
    case TermOperator::kGreater: return outcome == Outcome::kGreater;
    case TermOperator::kLess: return outcome == Outcome::kLess;
    case TermOperator::kNotEqual: return outcome != Outcome::kEqual;
    case TermOperator::kGreaterOrEqual: return outcome != Outcome::kLess;
    case TermOperator::kLessOrEqual: return outcome != Outcome::kGreater;
  }
  return false;
}

// Whether no later record of the walk can satisfy the key-ordered term that failed
// with `outcome`.
bool endsTheRange(const ExtendedTerm& term, Outcome outcome) {
  if (!term.keyOrdered || outcome == Outcome::kBeyond) return false;
  bool up = term.walkAscends;
  // On an ascending walk "= 10" ends at 12, but 8 only rejects, since 10 may still come.
  Outcome past = up ? Outcome::kGreater : Outcome::kLess;
  switch (term.op) {
    case TermOperator::kEqual: return outcome == past;
    case TermOperator::kLess: return up && (outcome == past || outcome == Outcome::kEqual);
    case TermOperator::kGreater: return !up && (outcome == past || outcome == Outcome::kEqual);
    case TermOperator::kLessOrEqual: return up && outcome == past;
    case TermOperator::kGreaterOrEqual: return !up && outcome == past;
    case TermOperator::kNotEqual: return false;
  }
  return false;
}

constexpr uint8_t kAnd = 1;
constexpr uint8_t kOr = 2;

}  // namespace

Judgement judgeRecord(const ExtendedDescriptor& descriptor, std::span<const uint8_t> record) {
  for (const ExtendedTerm& term : descriptor.terms) {
    Outcome outcome = compare(term, record);
    bool pass = satisfies(term.op, outcome);
    bool decides = term.connector != kAnd && term.connector != kOr;
    // Connectors have no precedence: in "A and B or C" a false A rejects without looking at C.
    if (pass && (decides || term.connector == kOr)) return Judgement::kAccept;
    if (!pass && (decides || term.connector == kAnd)) {
      return endsTheRange(term, outcome) ? Judgement::kEndOfRange : Judgement::kReject;
    }
  }
  return Judgement::kAccept;
}

}  // namespace vcde::server
