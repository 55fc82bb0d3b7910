// Cug: the log viewer's grid. Four columns (file name, last write as a date-time,
// type, the folder, hidden), a heading click that sorts on release (the same column
// again turns the order round), the sort arrow on the sorted heading, centred
// date-times, hints over the headings, Tab out of the grid, and the opening of a
// row's file in the text viewer.
//
// On the toolkit's thread only.
#pragma once

#include <string>
#include <vector>

#include "backup/gui/log_listing.h"
#include "platform/mfc/drawing.h"
#include "platform/ugrid/ug_ctrl.h"

class Cug : public CUGCtrl {
 public:
  // One row per entry, with the folder and the type text, then newest first.
  void Fill(const std::vector<vlbackupgui::LogFileEntry>& entries, const CString& directory, const CString& type);
  // Starts the text viewer on the file of `row` (columns 3 and 0); nothing when either
  // is empty or the row is not there.
  void OpenRow(long row);

  const vlbackupgui::SortState& Sort() const { return m_sort; }

  void OnSetup() override;
  void OnDClicked(int col, long row, RECT* rect, POINT* point, BOOL processed) override;
  void OnTH_LClicked(int col, long row, int updn, RECT* rect, POINT* point, BOOL processed) override;
  void OnKeyDown(UINT* vcKey, BOOL processed) override;
  void OnGetCell(int col, long row, CUGCell* cell) override;
  void OnSetCell(int col, long row, CUGCell* cell) override;
  int OnHint(int col, long row, int section, CString* string) override;
  int OnSortEvaluate(CUGCell* cell1, CUGCell* cell2, int flags) override;
  void OnDrawFocusRect(CDC* dc, RECT* rect) override;
  COLORREF OnGetDefBackColor(int section) override;

 private:
  CUGSortArrowType m_arrowType;
  int m_arrowIndex = -1;
  CFont m_font;
  vlbackupgui::SortState m_sort;  // column 0 ascending at the start
};
