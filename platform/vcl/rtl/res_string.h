// Resource strings: the translatable message texts of the stand-in and of the packages.
//
// One process-wide registry holds the current text of every registered id. A module
// registers its table of ResString records when it starts (the stand-in's own tables,
// ids from 64000, are there from the first use); a message is fetched with
// LoadResString when it is raised, never cached, so that ReplaceResourceStrings
// (a translation) reaches every message raised after it. The registry is made on first
// use and never destroyed. Thread-safe; calls block only on each other, briefly.
#pragma once

#include <cstdint>
#include <span>

#include "platform/vcl/rtl/types.h"

namespace vcl {

struct ResString {
  int32_t id;
  const char* identifier;
  const char16_t* text;  // the text the module was built with
};

struct ResStringText {
  int32_t id;
  String text;
};

// Enters a table. An id that is registered already keeps its current text, so that a
// module registering again does not undo a translation.
void RegisterResStrings(std::span<const ResString> table);

// The current text of `id`; the empty text for an id nobody registered.
String LoadResString(int32_t id);
// The current text of `res`; its built-in text when its module never registered it.
String LoadResString(const ResString& res);

// Replaces the texts of registered ids, process-wide; other ids are ignored.
void ReplaceResourceStrings(std::span<const ResStringText> texts);

}  // namespace vcl
