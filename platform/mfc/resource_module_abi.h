// The table a resource module answers: every string, dialog template, bitmap, icon and
// animation of one language, by id.
//
// A resource module is a shared library that exports one C function,
// VqResourceTable, answering a constant table. Its author writes the strings and the
// dialog templates as data (VQ_RESOURCE_TABLE below); the CMake function
// vq_resource_module embeds the binary files (PNG bitmaps and icons, GIF animations)
// and builds the module into bin/Locale/<language>/. Plain constant data: safe to read
// from any thread while the module is loaded.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// Kinds of a dialog template's control.
enum VqResControlKind : uint32_t {
  VQRES_PUSHBUTTON = 1,
  VQRES_STATIC = 2,
  VQRES_ANIMATION = 3,
  VQRES_PLACEHOLDER = 4,  // an empty frame whose place a control of the program takes
};

// Flags of a control.
enum VqResControlFlag : uint32_t {
  VQRES_HIDDEN = 0x1,
  VQRES_DISABLED = 0x2,
  VQRES_TABSTOP = 0x4,
  VQRES_DEFAULT = 0x8,    // the dialog's default button: Enter presses it
  VQRES_OWNERDRAW = 0x10, // a push button that the program paints
};

struct VqResControl {
  int32_t id;
  uint32_t kind;
  int32_t x, y, width, height;  // in pixels, in the dialog's client area
  const char* text;             // UTF-8; may be null
  uint32_t flags;
};

struct VqResDialog {
  int32_t id;
  const char* title;  // UTF-8
  int32_t width, height;  // client size in pixels
  const char* font_face;
  int32_t font_points;
  const VqResControl* controls;
  size_t control_count;
};

struct VqResString {
  int32_t id;
  const char* text;  // UTF-8
};

// Kinds of an embedded binary.
enum VqResBinaryKind : uint32_t {
  VQRES_BITMAP = 1,     // PNG
  VQRES_ICON = 2,       // PNG
  VQRES_ANIMATION_GIF = 3,
};

struct VqResBinary {
  uint32_t kind;
  int32_t id;
  const unsigned char* data;
  size_t size;
};

struct VqResTable {
  const VqResString* strings;
  size_t string_count;
  const VqResDialog* dialogs;
  size_t dialog_count;
  const VqResBinary* binaries;
  size_t binary_count;
};

// The one export of a resource module.
typedef const VqResTable* (*VqResourceTableFunction)(void);

// Written by vq_resource_module from its BITMAPS, ICONS and ANIMATIONS.
extern const VqResBinary vqres_binaries[];
extern const size_t vqres_binary_count;

}  // extern "C"

// In the module's one source: its strings and dialogs (arrays of the types above).
#define VQ_RESOURCE_TABLE(strings, dialogs)                                                           \
  extern "C" __attribute__((visibility("default"))) const VqResTable* VqResourceTable(void) {          \
    static const VqResTable table = {strings, sizeof(strings) / sizeof(strings[0]), dialogs,          \
                                     sizeof(dialogs) / sizeof(dialogs[0]), vqres_binaries, vqres_binary_count}; \
    return &table;                                                                                    \
  }
