// TVlBlobStream: the stream over one BLOB field of a TVlDataSet's current record. The
// base checks the state and the field, decides whether the value may come from the
// record buffer's BLOB cache, keeps the position and reports a change back to the
// dataset when it goes; the driver's stream reads, writes, measures and truncates.
// Seek from the end counts a positive offset back from the end, as the drivers of the
// packages have always done. Not synchronised.
#pragma once

#include <cstdint>
#include <vector>

#include "components/core/dacore_api.h"
#include "platform/vcl/classes/stream.h"
#include "platform/vcl/db/db_types.h"

namespace vcl {
class TBlobField;
}

namespace vl {

class TVlDataSet;

class W64DACORE_API TVlBlobStream : public vcl::TStream {
 public:
  using inherited = vcl::TStream;

  // Raises for a field of a dataset that is not a TVlDataSet (vcl::EInvalidCast), in
  // the filter state, and for a write on a read-only field or outside editing.
  void Create(vcl::TBlobField* field, vcl::TBlobStreamMode mode);
  void Destroy() override;

  int32_t Seek(int32_t offset, uint16_t origin) override;
  virtual int32_t GetBlobSize();
  virtual void Truncate();

  bool Opened() const { return FOpened; }
  bool Cached() const { return FCached; }

 protected:
  vcl::TBlobField* FField = nullptr;
  TVlDataSet* FDataSet = nullptr;
  uint8_t* FBuffer = nullptr;
  vcl::TBlobStreamMode FMode = vcl::bmRead;
  int32_t FFieldNo = 0;
  bool FOpened = false;
  bool FModified = false;
  int32_t FPosition = 0;
  std::vector<uint8_t> FBlobData;
  bool FCached = false;
  int32_t FCacheSize = 0;
  int32_t FBlobSize = 0;
  bool FIsBlobSizeFilled = false;

 private:
  // The dump element of a seek, before the position changes.
  void DumpSeek(uint16_t origin);
};

}  // namespace vl
