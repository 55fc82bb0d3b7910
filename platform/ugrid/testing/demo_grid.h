// A grid as the log viewer sets it up, for the kit's tests and benchmark: four columns
// (name, last write as a date-time, type, a hidden folder column), a heading click
// that sorts on release (toggling the direction on the same column), the sort arrow
// on the sorted heading, centred date-times, hints over the headings, Tab out of the
// grid, and the comparison by the first cell's kind with empty cells last. It records
// what it was told. On the toolkit's thread only.
#pragma once

#include <string>
#include <vector>

#include "platform/ugrid/ug_ctrl.h"

namespace vqugrid::testing {

class DemoGrid : public CUGCtrl {
 public:
  struct Click {
    int col;
    long row;
  };

  // The headings and the comparison's rules; no rows.
  void SetUpColumns();
  // Appends a row: the name, the time fields, the type text, the folder.
  void AddRow(const std::string& name, int year, int month, int day, int hour, int minute, int second);

  void OnSetup() override;
  void OnDClicked(int col, long row, RECT* rect, POINT* point, BOOL processed) override;
  void OnTH_LClicked(int col, long row, int updn, RECT* rect, POINT* point, BOOL processed) override;
  void OnKeyDown(UINT* vcKey, BOOL processed) override;
  void OnGetCell(int col, long row, CUGCell* cell) override;
  void OnSetCell(int col, long row, CUGCell* cell) override;
  int OnHint(int col, long row, int section, CString* string) override;
  int OnSortEvaluate(CUGCell* cell1, CUGCell* cell2, int flags) override;
  void OnDrawFocusRect(CDC* dc, RECT* rect) override;

  int sort_column = 0;
  int sort_direction = UG_SORT_ASCENDING;
  std::vector<int> heading_updn;   // every heading press (1) and release (0)
  std::vector<Click> double_clicks;
  std::vector<UINT> keys;
  long comparisons = 0;

 private:
  CUGSortArrowType arrow_;
  int arrow_index_ = -1;
  CFont font_;
};

// Whether `text` has the form of the "C" locale's short date and time ("%x %X",
// "03/02/24 10:00:00").
bool is_c_date_time(const std::string& text);

// The comparison of the log viewer's grid, on its own (the benchmark's peer uses it).
int compare_cells(const CUGCell& a, const CUGCell& b, int flags);

}  // namespace vqugrid::testing
