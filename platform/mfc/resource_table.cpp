/*
 * Each look-up fetches the module's table afresh through resource_table and walks one array from
 * the front, so the first of several equal ids wins. Results point into the table itself; nothing
 * is copied, so they last only as long as its memory does.
 */
#include "platform/mfc/resource_table.h"

#include "platform/win32/library.h"

namespace vqmfc {

const VqResTable* resource_table(HINSTANCE module) {
  if (!module) return nullptr;
  // GetProcAddress answers null for a missing export, so the pointer is tested before the call.
  auto get = reinterpret_cast<VqResourceTableFunction>(GetProcAddress(module, "VqResourceTable"));
  return get ? get() : nullptr;
}

const char* find_string(HINSTANCE module, int id) {
  const VqResTable* t = resource_table(module);
  if (!t) return nullptr;
  for (const VqResString& s : std::span(t->strings, t->string_count))
    if (s.id == id) return s.text;
  return nullptr;
}

const VqResDialog* find_dialog(HINSTANCE module, int id) {
  const VqResTable* t = resource_table(module);
  if (!t) return nullptr;
  for (const VqResDialog& d : std::span(t->dialogs, t->dialog_count))
    if (d.id == id) return &d;
  return nullptr;
}

std::span<const unsigned char> find_binary(HINSTANCE module, VqResBinaryKind kind, int id) {
  const VqResTable* t = resource_table(module);
  if (!t) return {};
  for (const VqResBinary& b : std::span(t->binaries, t->binary_count))
    if (b.kind == kind && b.id == id) return {b.data, b.size};
  return {};
}

}  // namespace vqmfc
