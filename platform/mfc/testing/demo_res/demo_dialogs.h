// The demo dialogs of the test resource module, shared by its languages: the same
// controls at the same places, with each language's texts.
#pragma once

#include "platform/mfc/resource_module_abi.h"

// One language's texts for DEMO_DIALOGS. The language files fill it by position, so a new or moved
// field means changing every initializer; two swapped strings would still compile. The tables take
// over the pointers, not the characters, so the texts must live as long as the tables, as string
// literals do.
struct DemoTexts {
  // Title of both dialogs, 200 and 201.
  const char* title;
  const char* status;
  const char* turn_on;
  // For button 1027, which starts hidden, while 1025 with turn_on starts visible.
  const char* turn_off;
  // Used by button 1026 in both dialogs.
  const char* view_logs;
  const char* help;
  const char* label;
  // For button 1045, which is the default one in dialog 200 but not in 201.
  const char* open;
  // Set per language because the face has to hold the glyphs of the texts: "Sans" for English,
  // "IPAGothic" for Japanese.
  const char* font_face;
};

// Dialog 200: every kind of control, 1045 the default button. Dialog 201: two
// buttons and no default one.
#define DEMO_DIALOGS(texts)                                                                     \
  static const VqResControl demo_controls[] = {                                                 \
      {1000, VQRES_STATIC, 10, 10, 300, 20, texts.status, 0},                                   \
      {1001, VQRES_ANIMATION, 10, 40, 48, 48, nullptr, 0},                                      \
      {1025, VQRES_PUSHBUTTON, 70, 40, 110, 30, texts.turn_on, VQRES_TABSTOP | VQRES_OWNERDRAW}, \
      {1027, VQRES_PUSHBUTTON, 190, 40, 110, 30, texts.turn_off, VQRES_TABSTOP | VQRES_OWNERDRAW | VQRES_HIDDEN}, \
      {1026, VQRES_PUSHBUTTON, 70, 80, 110, 30, texts.view_logs, VQRES_TABSTOP},                \
      {1028, VQRES_PUSHBUTTON, 190, 80, 110, 30, texts.help, VQRES_TABSTOP},                    \
      {1024, VQRES_STATIC, 10, 120, 300, 20, texts.label, 0},                                   \
      {1045, VQRES_PUSHBUTTON, 10, 160, 90, 30, texts.open, VQRES_TABSTOP | VQRES_DEFAULT},     \
      {1043, VQRES_PLACEHOLDER, 110, 150, 200, 45, nullptr, VQRES_DISABLED},                    \
  };                                                                                            \
  static const VqResControl plain_controls[] = {                                                \
      {1045, VQRES_PUSHBUTTON, 10, 10, 90, 30, texts.open, VQRES_TABSTOP},                      \
      {1026, VQRES_PUSHBUTTON, 110, 10, 90, 30, texts.view_logs, VQRES_TABSTOP},                \
  };                                                                                            \
  static const VqResDialog dialogs[] = {                                                        \
      {200, texts.title, 320, 200, texts.font_face, 9, demo_controls, std::size(demo_controls)}, \
      {201, texts.title, 210, 50, texts.font_face, 9, plain_controls, std::size(plain_controls)}, \
  };
