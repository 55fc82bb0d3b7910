// Run-time library: counted strings and doubly linked lists.
#pragma once

#include "platform/ksim/kernel_types.h"

// `source` may be null (an empty string); the length stops at the terminator.
KSIM_API void RtlInitUnicodeString(PUNICODE_STRING destination, PCWSTR source);
// Copies as much as `destination` holds, terminating it when there is room; a null
// `source` empties it.
KSIM_API void RtlCopyUnicodeString(PUNICODE_STRING destination, PCUNICODE_STRING source);
// Case-insensitive comparison folds A-Z only.
KSIM_API BOOLEAN RtlEqualUnicodeString(PCUNICODE_STRING first, PCUNICODE_STRING second, BOOLEAN case_insensitive);

inline void InitializeListHead(PLIST_ENTRY head) { head->Flink = head->Blink = head; }
inline bool IsListEmpty(const LIST_ENTRY* head) { return head->Flink == head; }

inline void InsertHeadList(PLIST_ENTRY head, PLIST_ENTRY entry) {
  entry->Flink = head->Flink;
  entry->Blink = head;
  head->Flink->Blink = entry;
  head->Flink = entry;
}

inline void InsertTailList(PLIST_ENTRY head, PLIST_ENTRY entry) {
  entry->Blink = head->Blink;
  entry->Flink = head;
  head->Blink->Flink = entry;
  head->Blink = entry;
}

// Answers whether the list is empty afterwards.
inline bool RemoveEntryList(PLIST_ENTRY entry) {
  PLIST_ENTRY next = entry->Flink;
  PLIST_ENTRY previous = entry->Blink;
  previous->Flink = next;
  next->Blink = previous;
  return next == previous;
}

// Both answer the removed entry; on an empty list, the head itself.
inline PLIST_ENTRY RemoveHeadList(PLIST_ENTRY head) {
  PLIST_ENTRY entry = head->Flink;
  RemoveEntryList(entry);
  return entry;
}

inline PLIST_ENTRY RemoveTailList(PLIST_ENTRY head) {
  PLIST_ENTRY entry = head->Blink;
  RemoveEntryList(entry);
  return entry;
}
