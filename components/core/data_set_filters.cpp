// TVlDataSet: the filter text and OnFilterRecord, and finding through a filter.
#include "components/core/data_set.h"
#include "components/core/expr_parser.h"
#include "components/core/parse_verifier.h"
#include "components/core/trace.h"
#include "platform/vcl/forms/application.h"
#include "platform/vcl/rtl/exceptions.h"

namespace vl {

// Compiles the filter text into a parser, builds a verifier on the parser's data, and uses it to
// accept or reject records. DoFiltering asks the verifier first and then OnFilterRecord. Changing
// the text, the options or Filtered on an open dataset rebuilds or drops the pair and goes to the
// first record. FindRecord can switch the filter on for a single move.
void TVlDataSet::ActivateFilters() {
  if (Filter().empty()) return;
  auto* parser = vcl::New<TExprParser>(this, Filter(), FilterOptions(), TParserOptions{poExtSyntax}, vcl::String(),
                                       nullptr);
  try {
    // FFilterParser is set only once the verifier exists, so a failure here frees the parser and
    // leaves both members as they were.
    FFilterParseVerifier = vcl::New<TParseVerifier>(this, parser->FilterData());
  } catch (...) {
    vcl::Free(parser);
    throw;
  }
  FFilterParser = parser;
}

void TVlDataSet::DeactivateFilters() {
  // The verifier goes first, since it was built on the parser's filter data.
  vcl::FreeAndNil(FFilterParseVerifier);
  vcl::FreeAndNil(FFilterParser);
}

void TVlDataSet::SetFilterText(const vcl::String& text) { SetFilterData(text, FilterOptions()); }

void TVlDataSet::SetFilterOptions(vcl::TFilterOptions options) { SetFilterData(Filter(), options); }

void TVlDataSet::SetFilterData(const vcl::String& text, vcl::TFilterOptions options) {
  // Read before the inherited setters overwrite them; the comparison below needs the old values.
  const vcl::String old_text = Filter();
  const vcl::TFilterOptions old_options = FilterOptions();
  inherited::SetFilterText(text);
  inherited::SetFilterOptions(options);
  if (Active()) {
    CheckBrowseMode();
    if (Filtered() && (text != old_text || options != old_options)) {
      DeactivateFilters();
      CursorPosChanged();
      ActivateFilters();
      First();
      return;
    }
  }
  if (Active() && text.empty()) DeactivateFilters();
}

void TVlDataSet::SetFiltered(bool value) {
  // On a closed dataset only the property changes; InternalOpen compiles the filter later if
  // Filtered() is set.
  if (!Active()) {
    inherited::SetFiltered(value);
    return;
  }
  CheckBrowseMode();
  if (value != Filtered()) {
    if (value) {
      // Activated before the property changes, so a filter that does not parse throws with
      // Filtered() still false.
      ActivateFilters();
    } else {
      DeactivateFilters();
    }
    inherited::SetFiltered(value);
  }
  First();
}

bool TVlDataSet::DoFiltering(vcl::TRecordBuffer buffer) {
  OpenPathTrace trace(u"TVlDataSet.DoFiltering");
  if (!Filtered()) return true;
  bool accept = true;
  // No verifier exists when the filter text is empty; then OnFilterRecord alone decides.
  if (FFilterParseVerifier != nullptr) accept = CheckFilter(buffer, FFilterParseVerifier);
  if (accept && OnFilterRecord().Assigned()) accept = RecordFilter(buffer);
  return accept;
}

bool TVlDataSet::CheckFilter(vcl::TRecordBuffer buffer, TParseVerifier* verifier) {
  FilterState scope(*this, buffer);
  try {
    return verifier->Verify();
  } catch (...) {
    // Shown, and the record passes: one failing filter must not stop navigation.
    vcl::Application()->HandleException(this);
    return true;
  }
}

bool TVlDataSet::RecordFilter(vcl::TRecordBuffer buffer) {
  FilterState scope(*this, buffer);
  bool accept = true;
  try {
    OnFilterRecord()(this, accept);
  } catch (...) {
    // accept keeps whatever the handler had set before it threw, or true if it had set nothing.
    vcl::Application()->HandleException(this);
  }
  return accept;
}

bool TVlDataSet::FindRecord(bool restart, bool go_forward) {
  CheckBrowseMode();
  DoBeforeScroll();
  SetFound(false);
  UpdateCursorPos();
  CursorPosChanged();
  // A filter text that is present but switched off is applied just for this move; an active filter
  // is left alone.
  const bool for_search = !Filtered() && !Filter().empty();
  if (for_search) {
    ActivateFilters();
    // The inherited setter changes only the property. SetFiltered of this class would also call
    // First and lose the position the move starts from.
    inherited::SetFiltered(true);
  }
  vcl::TGetResult result = vcl::grError;
  try {
    // restart picks an end and go_forward the direction: both give first, go_forward alone next,
    // restart alone last, neither the previous record.
    if (restart && go_forward) {
      result = InternalMoveFirst(false);
    } else if (go_forward) {
      result = InternalMoveNext(false);
    } else if (restart) {
      result = InternalMoveLast(false);
    } else {
      result = InternalMovePrev(false);
    }
  } catch (...) {
    if (for_search) {
      DeactivateFilters();
      inherited::SetFiltered(false);
    }
    throw;
  }
  if (for_search) {
    DeactivateFilters();
    inherited::SetFiltered(false);
  }
  if (result == vcl::grOK) {
    // A filter borrowed for the search is already off, so the buffers around the match are
    // refilled without it.
    Resync({vcl::rmExact, vcl::rmCenter});
    SetFound(true);
  }
  if (Found()) DoAfterScroll();
  return Found();
}

}  // namespace vl
