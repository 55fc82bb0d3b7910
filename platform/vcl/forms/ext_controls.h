// TPanel and TBevel, headless: a panel is a windowed container with two bevels (its
// client area is the whole panel); a bevel is a line or frame of a shape and a style.
// Not synchronised.
#pragma once

#include <cstdint>

#include "platform/vcl/forms/control.h"

namespace vcl {

enum TPanelBevel : uint8_t { bvNone, bvLowered, bvRaised, bvSpace };
enum TBevelShape : uint8_t { bsBox, bsFrame, bsTopLine, bsBottomLine, bsLeftLine, bsRightLine, bsSpacer };
enum TBevelStyle : uint8_t { bsLowered, bsRaised };

class TPanel : public TWinControl {
 public:
  using inherited = TWinControl;

  TPanelBevel BevelInner() const { return bevel_inner_; }
  void SetBevelInner(TPanelBevel bevel) { bevel_inner_ = bevel; }
  TPanelBevel BevelOuter() const { return bevel_outer_; }
  void SetBevelOuter(TPanelBevel bevel) { bevel_outer_ = bevel; }

 private:
  TPanelBevel bevel_inner_ = bvNone;
  TPanelBevel bevel_outer_ = bvRaised;
};

class TBevel : public TControl {
 public:
  using inherited = TControl;

  TBevelShape Shape() const { return shape_; }
  void SetShape(TBevelShape shape) { shape_ = shape; }
  TBevelStyle Style() const { return style_; }
  void SetStyle(TBevelStyle style) { style_ = style; }

 private:
  TBevelShape shape_ = bsBox;
  TBevelStyle style_ = bsLowered;
};

}  // namespace vcl
