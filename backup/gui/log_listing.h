// The log viewer's rules, without windows: the listing of a log folder (the handler's
// files whose names begin with a stem, as the 8-bit file search finds them), the sort
// state that heading clicks change, and the comparison of two grid cells.
//
// Thread-compatible; the listing blocks on the file system.
#pragma once

#include <string>
#include <vector>

#include "platform/ugrid/ug_cell.h"
#include "platform/win32/win_time.h"

namespace vlbackupgui {

struct LogFileEntry {
  std::string name;     // UTF-8
  SYSTEMTIME modified;  // the last write, in local time
};

// The files (not folders) of `directory` (Windows form) whose names begin with `stem`,
// the case ignored as the system's search does, in the order the search gives them.
// Empty when the folder has none or cannot be read.
std::vector<LogFileEntry> list_log_files(const std::string& directory, const std::string& stem);

// The column and direction (1 ascending, 2 descending) of the grid's sort.
struct SortState {
  int column = 0;
  int direction = 1;
  // A released click on the heading of `column`: another column sorts ascending, the
  // same one turns round.
  void heading_click(int clicked);
};

// The grid's comparison: for descending order the cells are swapped first; then an
// empty cell sorts after a non-empty one, and otherwise by the first cell's kind: texts
// by their UTF-8 bytes, date-times by their fields, numbers by value, other kinds by
// their texts with the case ignored. Negative when `first` sorts first.
int compare_cells(const CUGCell& first, const CUGCell& second, int direction);

}  // namespace vlbackupgui
