/*
 * Lists matching files through the Win32 find calls and supplies the two rules that order them
 * once they are grid cells. A heading click updates a SortState, whose direction is the value
 * compare_cells expects. No state is kept between calls except in the caller's SortState.
 */
#include "backup/gui/log_listing.h"

#include <strings.h>

#include <cstring>
#include <utility>

#include "platform/ugrid/ug_ctrl.h"
#include "platform/win32/ansi_forms.h"
#include "platform/win32/files.h"

namespace vlbackupgui {

std::vector<LogFileEntry> list_log_files(const std::string& directory, const std::string& stem) {
  std::vector<LogFileEntry> entries;
  const std::string pattern = directory + "\\" + stem + "*";
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return entries;
  do {
    // In a do-while, continue jumps to the FindNextFileA condition, so a skipped entry still
    // advances the search.
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    SYSTEMTIME universal;
    SYSTEMTIME local;
    if (!FileTimeToSystemTime(&found.ftLastWriteTime, &universal) ||
        !SystemTimeToTzSpecificLocalTime(nullptr, &universal, &local)) {
      continue;  // a time the system cannot show: no row rather than a wrong one
    }
    entries.push_back({found.cFileName, local});
  } while (FindNextFileA(search, &found));
  FindClose(search);
  return entries;
}

void SortState::heading_click(int clicked) {
  if (clicked != column) {
    column = clicked;
    direction = UG_SORT_ASCENDING;
  } else {
    direction = direction == UG_SORT_ASCENDING ? UG_SORT_DESCENDING : UG_SORT_ASCENDING;
  }
}

int compare_cells(const CUGCell& first, const CUGCell& second, int direction) {
  const CUGCell* a = &first;
  const CUGCell* b = &second;
  // Swapping reverses the empty-cell rule as well: an empty cell against "a" gives 1 ascending and
  // -1 descending.
  if (direction == UG_SORT_DESCENDING) std::swap(a, b);
  // After the swap, as written: empty cells come last going up and first going down.
  if (a->IsEmpty() || b->IsEmpty()) return (a->IsEmpty() ? 1 : 0) - (b->IsEmpty() ? 1 : 0);
  switch (a->GetDataType()) {
    case UGCELLDATA_STRING:
      return std::strcmp(a->GetText(), b->GetText());
    case UGCELLDATA_TIME: {
      int x[6];
      int y[6];
      a->GetTime(&x[0], &x[1], &x[2], &x[3], &x[4], &x[5]);
      b->GetTime(&y[0], &y[1], &y[2], &y[3], &y[4], &y[5]);
      for (int i = 0; i < 6; ++i) {
        // The first differing field decides, year before month: 2024-12-01 against 2025-01-01
        // gives -1 although month 12 is above month 1.
        if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
      }
      return 0;
    }
    case UGCELLDATA_NUMBER:
      return a->GetNumber() < b->GetNumber() ? -1 : a->GetNumber() > b->GetNumber() ? 1 : 0;
    default:
      return strcasecmp(a->GetText(), b->GetText());
  }
}

}  // namespace vlbackupgui
