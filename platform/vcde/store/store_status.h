// Engine status numbers that the record store answers, and their meanings.
//
// The numbers are the record manager's (16-bit, 0 = success); the server hands them to
// the client unchanged. statusMeaning is the one table of their texts, which the
// control tool prints beside a number. Plain constants, no state: thread-safe, never
// blocks.
#pragma once

#include <cstdint>

namespace vcde::store {

using Status = uint16_t;

inline constexpr Status kStatusSuccess = 0;
inline constexpr Status kStatusInvalidOperation = 1;
inline constexpr Status kStatusIoError = 2;  // also: a page failed its checksum
inline constexpr Status kStatusFileNotOpen = 3;
inline constexpr Status kStatusKeyNotFound = 4;
inline constexpr Status kStatusDuplicateKey = 5;
inline constexpr Status kStatusInvalidKeyNumber = 6;
inline constexpr Status kStatusDifferentKeyNumber = 7;  // next/previous on another key
inline constexpr Status kStatusInvalidPositioning = 8;  // next/previous without a position
inline constexpr Status kStatusEndOfFile = 9;
inline constexpr Status kStatusKeyNotModifiable = 10;  // a key without 0x0002 would change
inline constexpr Status kStatusInvalidFileName = 11;
inline constexpr Status kStatusFileNotFound = 12;
inline constexpr Status kStatusDiskFull = 18;
inline constexpr Status kStatusKeyBufferTooShort = 21;
inline constexpr Status kStatusDataBufferTooShort = 22;  // also: a record of the wrong length
inline constexpr Status kStatusPageSize = 24;
inline constexpr Status kStatusNumberOfKeys = 26;  // also: the keys do not fit the page
inline constexpr Status kStatusKeyPosition = 27;
inline constexpr Status kStatusRecordLength = 28;
inline constexpr Status kStatusKeyLength = 29;
inline constexpr Status kStatusNotARecordFile = 30;
inline constexpr Status kStatusDirectoryError = 35;
// A begin beyond 255 open transaction levels.
inline constexpr Status kStatusTransactionLevels = 37;
// An end or abort without a transaction, or naming a level that is not open.
inline constexpr Status kStatusNoTransaction = 39;
inline constexpr Status kStatusInvalidRecordAddress = 43;  // also: a free slot
inline constexpr Status kStatusNullKey = 44;  // get direct on a key the record leaves null
inline constexpr Status kStatusBadCollatingSequence = 45;
inline constexpr Status kStatusReadOnly = 46;  // a write through a read-only cursor
inline constexpr Status kStatusExtendedKeyType = 49;
// An open without the file's owner name; an owner name set twice, too long, or set or
// cleared without full access.
inline constexpr Status kStatusOwnerNameMismatch = 51;
// A request the file's version does not serve (chunks before version 0x60).
inline constexpr Status kStatusNotForThisVersion = 41;
// A chunk descriptor that is malformed or asks for what the record cannot take.
inline constexpr Status kStatusBadDescriptor = 62;
// Extended reads: the reject count ran out; no later record can match; a field beyond
// a fixed-length record; a collating sequence the descriptor names that the file lacks.
inline constexpr Status kStatusRejectLimit = 60;
inline constexpr Status kStatusEndOfRange = 64;
inline constexpr Status kStatusFieldBeyondRecord = 65;
inline constexpr Status kStatusUnknownSequence = 136;
// A chunk offset or end beyond the record, or a record growing beyond 2^31 - 1 bytes.
inline constexpr Status kStatusBeyondTheRecord = 103;
inline constexpr Status kStatusFileExists = 59;         // also: the delta file exists
// Waiting for the lock would close a cycle of sessions waiting for each other.
inline constexpr Status kStatusDeadlock = 78;
inline constexpr Status kStatusRecordConflict = 80;  // the record changed since it was read
inline constexpr Status kStatusNoKeyPosition = 82;   // next/previous on a position without key
// Held: an exclusive open, or a create, delete or rename of a file that is open, in
// continuous operation or has a delta beside it; busy.
inline constexpr Status kStatusFileInUse = 85;
// Another session locks the record (a read lock or a transaction's change) or keeps
// the key value or slot that a transaction freed.
inline constexpr Status kStatusRecordLocked = 84;
// A cursor's single and multiple record locks mixed.
inline constexpr Status kStatusLockKindsMixed = 93;
// Start of continuous operation for a file already in it, or end for one that is not.
inline constexpr Status kStatusContinuousOperationState = 88;
inline constexpr Status kStatusPermissionDenied = 94;

// A short text for the operator; nullptr for a number not in this list.
constexpr const char* statusMeaning(Status status) {
  switch (status) {
    case kStatusSuccess: return "success";
    case kStatusInvalidOperation: return "invalid operation";
    case kStatusIoError: return "I/O error";
    case kStatusFileNotOpen: return "file not open";
    case kStatusKeyNotFound: return "key not found";
    case kStatusDuplicateKey: return "duplicate key";
    case kStatusInvalidKeyNumber: return "invalid key number";
    case kStatusDifferentKeyNumber: return "different key number";
    case kStatusInvalidPositioning: return "invalid positioning";
    case kStatusEndOfFile: return "end of file";
    case kStatusKeyNotModifiable: return "the key cannot be modified";
    case kStatusInvalidFileName: return "invalid file name";
    case kStatusFileNotFound: return "file not found";
    case kStatusDiskFull: return "disk full";
    case kStatusKeyBufferTooShort: return "key buffer too short";
    case kStatusDataBufferTooShort: return "data buffer too short";
    case kStatusPageSize: return "invalid page size";
    case kStatusNumberOfKeys: return "invalid number of keys";
    case kStatusKeyPosition: return "invalid key position";
    case kStatusRecordLength: return "invalid record length";
    case kStatusKeyLength: return "invalid key length";
    case kStatusNotARecordFile: return "not a record file";
    case kStatusDirectoryError: return "directory not found";
    case kStatusTransactionLevels: return "too many transaction levels";
    case kStatusNoTransaction: return "no such transaction";
    case kStatusDeadlock: return "deadlock";
    case kStatusRecordLocked: return "record locked";
    case kStatusLockKindsMixed: return "single and multiple record locks mixed";
    case kStatusInvalidRecordAddress: return "invalid record address";
    case kStatusNullKey: return "the record's key is null";
    case kStatusBadCollatingSequence: return "invalid collating sequence";
    case kStatusReadOnly: return "the file is open read-only";
    case kStatusExtendedKeyType: return "invalid extended key type";
    case kStatusOwnerNameMismatch: return "owner name missing or wrong";
    case kStatusFileExists: return "file exists";
    case kStatusRejectLimit: return "reject count reached";
    case kStatusEndOfRange: return "no later record can match the filter";
    case kStatusFieldBeyondRecord: return "field beyond the record";
    case kStatusUnknownSequence: return "collating sequence not found";
    case kStatusRecordConflict: return "the record changed since it was read";
    case kStatusNoKeyPosition: return "the position has no key";
    case kStatusFileInUse: return "file in use";
    case kStatusContinuousOperationState: return "already in continuous operation, or not in it";
    case kStatusPermissionDenied: return "permission denied";
  }
  return nullptr;
}

}  // namespace vcde::store
