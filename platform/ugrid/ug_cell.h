// CUGCell: one cell of the grid kit: its value (a text, a number or a date-time to
// the second), and how it is shown (cell type, its extended style, alignment).
//
// A value type; thread-compatible. A cell with no value is empty.
#pragma once

#include "platform/mfc/cstring.h"

// Kinds of value (GetDataType).
constexpr int UGCELLDATA_NONE = 0;
constexpr int UGCELLDATA_STRING = 1;
constexpr int UGCELLDATA_NUMBER = 2;
constexpr int UGCELLDATA_TIME = 4;

// Alignments (SetAlignment).
constexpr short UG_ALIGNLEFT = 1;
constexpr short UG_ALIGNRIGHT = 2;
constexpr short UG_ALIGNCENTER = 4;

class CUGCell {
 public:
  void SetText(LPCTSTR text);
  // The text of the value: a number in the "C" locale (%g), a date-time as the short
  // date, a blank and the time in the user's time locale.
  LPCTSTR GetText() const { return m_text.GetString(); }
  void SetNumber(double number);
  double GetNumber() const { return m_number; }
  // Year, month 1-12, day, hour, minute, second.
  void SetTime(int year, int month, int day, int hour, int minute, int second);
  void GetTime(int* year, int* month, int* day, int* hour, int* minute, int* second) const;
  int GetDataType() const { return m_dataType; }
  BOOL IsEmpty() const { return m_dataType == UGCELLDATA_NONE || (m_dataType == UGCELLDATA_STRING && m_text.IsEmpty()); }

  // The index AddCellType answered (0: the kit's plain text type).
  void SetCellType(int index) { m_cellType = index; }
  int GetCellType() const { return m_cellType; }
  void SetCellTypeEx(long style) { m_cellTypeEx = style; }
  long GetCellTypeEx() const { return m_cellTypeEx; }
  void SetAlignment(short alignment) { m_alignment = alignment; }
  short GetAlignment() const { return m_alignment; }

 private:
  CString m_text;
  double m_number = 0;
  int m_time[6] = {0, 0, 0, 0, 0, 0};
  int m_dataType = UGCELLDATA_NONE;
  int m_cellType = 0;
  long m_cellTypeEx = 0;
  short m_alignment = UG_ALIGNLEFT;
};
