// The dialogs of the program's resource modules, shared by their languages: the same
// controls at the same places, with each language's texts.
#pragma once

#include <iterator>

#include "platform/mfc/resource_module_abi.h"

// The texts that differ between languages. Each module fills this by position, so a new or moved
// field must change in every module at once; two swapped strings would still compile and appear in
// the wrong place.
struct VlbackupguiDialogTexts {
  const char* font_face;
  const char* about_title;
  const char* legal_notice;
  const char* main_title;
  const char* label;
  const char* help;
  const char* viewer_title;
  const char* open;
  const char* close;
};

// Dialog 100 (About), 102 (the main dialog: its client area is the size of the button
// bitmaps) and 154 (the log viewer; the grid takes 1043's place, Close hides it).
#define VLBACKUPGUI_ABOUT_AND_MAIN(texts)                                                                   \
  static const VqResControl about_controls[] = {                                                            \
      {1002, VQRES_STATIC, 20, 20, 300, 20, "Velqor Stashwell", 0},                                          \
      {1003, VQRES_STATIC, 20, 48, 300, 40, texts.legal_notice, 0},                                          \
      {1, VQRES_PUSHBUTTON, 130, 98, 80, 28, "OK", VQRES_TABSTOP | VQRES_DEFAULT},                           \
  };                                                                                                        \
  static const VqResControl main_controls[] = {                                                             \
      {1001, VQRES_ANIMATION, 16, 16, 48, 48, nullptr, VQRES_HIDDEN},                                        \
      {1000, VQRES_STATIC, 80, 14, 290, 52, "", 0},                                                          \
      {1024, VQRES_STATIC, 80, 72, 290, 20, texts.label, 0},                                                 \
      {1025, VQRES_PUSHBUTTON, 16, 150, 110, 34, "", VQRES_TABSTOP | VQRES_OWNERDRAW | VQRES_HIDDEN},        \
      {1027, VQRES_PUSHBUTTON, 16, 150, 110, 34, "", VQRES_TABSTOP | VQRES_OWNERDRAW | VQRES_HIDDEN},        \
      {1026, VQRES_PUSHBUTTON, 136, 150, 110, 34, "", VQRES_TABSTOP | VQRES_OWNERDRAW},                      \
      {1028, VQRES_PUSHBUTTON, 256, 150, 108, 34, texts.help, VQRES_TABSTOP | VQRES_OWNERDRAW},              \
  };
// Defines the static array that VLBACKUPGUI_VIEWER_DIALOG names, so it must be expanded earlier in
// the same scope. Grid and Close button share a right edge: 10 + 480 and 410 + 80 both give 490,
// which leaves a margin of 10 in the dialog's width of 500.
#define VLBACKUPGUI_VIEWER(texts)                                                                           \
  static const VqResControl viewer_controls[] = {                                                           \
      {1043, VQRES_PLACEHOLDER, 10, 10, 480, 236, nullptr, 0},                                               \
      {1045, VQRES_PUSHBUTTON, 320, 256, 80, 30, texts.open, VQRES_TABSTOP | VQRES_DEFAULT},                 \
      {2, VQRES_PUSHBUTTON, 410, 256, 80, 30, texts.close, VQRES_TABSTOP},                                   \
  };
// An initializer for one VqResDialog, not a statement. std::size counts the controls from the
// array itself, so adding a control needs no change here.
#define VLBACKUPGUI_ABOUT_DIALOG(texts) \
  {100, texts.about_title, 340, 140, texts.font_face, 9, about_controls, std::size(about_controls)}
// Controls 1025 and 1027 take the same rectangle and both start hidden. Code that shows one must
// keep the other hidden, as the on and off layouts do; otherwise the two buttons overlap.
#define VLBACKUPGUI_MAIN_DIALOG(texts) \
  {102, texts.main_title, 380, 210, texts.font_face, 9, main_controls, std::size(main_controls)}
#define VLBACKUPGUI_VIEWER_DIALOG(texts) \
  {154, texts.viewer_title, 500, 296, texts.font_face, 9, viewer_controls, std::size(viewer_controls)}
