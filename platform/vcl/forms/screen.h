// TScreen and Screen(): the screen's cursor and the lists of the forms and data modules
// that exist.
//
// Cursor is an id only (nothing is shown): crDefault 0, crHourGlass -11, crSQLWait -17.
// Forms and data modules enter the lists when made and leave them when destroyed.
// Screen() is made on first use and never destroyed. Not synchronised (callers that
// share the cursor between threads lock around it, as the sessions' wait cursor does).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/vcl/classes/component.h"

namespace vcl {

using TCursor = int16_t;
constexpr TCursor crDefault = 0;
constexpr TCursor crHourGlass = -11;
constexpr TCursor crSQLWait = -17;

class TCustomForm;
class TDataModule;

class TScreen : public TComponent {
 public:
  using inherited = TComponent;

  TCursor Cursor() const { return cursor_; }
  void SetCursor(TCursor cursor) { cursor_ = cursor; }

  int32_t FormCount() const { return static_cast<int32_t>(forms_.size()); }
  TCustomForm* Forms(int32_t index) const;
  int32_t DataModuleCount() const { return static_cast<int32_t>(data_modules_.size()); }
  TDataModule* DataModules(int32_t index) const;

  // Forms and data modules call these as they are made and destroyed.
  void AddForm(TCustomForm* form);
  void RemoveForm(TCustomForm* form);
  void AddDataModule(TDataModule* module);
  void RemoveDataModule(TDataModule* module);

 private:
  TCursor cursor_ = crDefault;
  std::vector<TCustomForm*> forms_;
  std::vector<TDataModule*> data_modules_;
};

TScreen* Screen();

}  // namespace vcl
