// Cell types of the grid kit that a program registers with AddCellType: the sort-arrow
// type, which a heading cell takes to show the arrow of its column's sort
// (extended style UGCT_SORTARROWUP ascending, UGCT_SORTARROWDOWN descending).
//
// Owned by the program, which keeps a registered type alive as long as the grid.
#pragma once

constexpr long UGCT_SORTARROWUP = 16;
constexpr long UGCT_SORTARROWDOWN = 32;

class CUGCellType {
 public:
  virtual ~CUGCellType() = default;
  // Whether cells of the type show a sort arrow.
  virtual bool ShowsSortArrow() const { return false; }
};

class CUGSortArrowType : public CUGCellType {
 public:
  bool ShowsSortArrow() const override { return true; }
};
