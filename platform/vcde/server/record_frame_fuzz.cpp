// Fuzz entry for the data of the record requests that change a file as a whole: op 14
// (create over a file, create a new one, the file query), op 29 (set the owner name)
// and op 41 (write and read the security record), run through the dispatcher on a
// scratch root against a file held open by a cursor. Byte 0 picks the request, byte 1
// its key number or room, the rest is the data buffer; names are fixed, so no request
// reaches a file outside the scratch root. Only statuses may come out.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/vcde/server/testing/scratch_dispatcher.h"
#include "platform/vcde/store/file_spec.h"
#include "platform/vcde/store/testing/spec_maker.h"

namespace {

using namespace vcde;

using server::testing::nameOf;

// The scratch engine with one open cursor on a file.
struct Scratch : server::testing::ScratchDispatcher {
  Block cursor{};

  Scratch() {
    store::FileSpec spec = store::testing::makeSpec(32, 512, {{store::testing::bytewiseSegment(1, 8)}});
    call(14, -1, {}, spec.serialise(), 0, nameOf("C:\\data\\held.dat"));
    cursor = call(0, 0, {}, {}, 0, nameOf("C:\\data\\held.dat")).positionBlock;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Scratch scratchEngine;  // its root goes when the process ends
  Scratch* scratch = &scratchEngine;
  if (size < 2) return 0;
  std::vector<uint8_t> body(data + 2, data + size);
  uint8_t arg = data[1];
  switch (data[0] % 8) {
    case 0:  // create over the held file: refused (85) whatever the form
      scratch->call(14, 0, {}, body, 0, nameOf("C:\\data\\held.dat"));
      break;
    case 1:  // create a file nobody holds, over or beside an earlier one
      scratch->call(14, (arg & 1) ? 0 : -1, {}, body, 0, nameOf("C:\\data\\new.dat"));
      break;
    case 2:  // the file query, with a room of the second byte
      scratch->call(14, -126, {}, body, arg, nameOf((arg & 1) ? "C:\\data\\new.dat" : "C:\\data\\held.dat"));
      break;
    case 3:  // set the owner name: the key buffer repeats the data, or says another name
      scratch->call(29, int8_t(arg), scratch->cursor, body, 0, (arg & 0x80) ? body : nameOf("OWNER"));
      break;
    case 4:  // clear it again, so that later names can be set
      scratch->call(30, 0, scratch->cursor, body, 0, {});
      break;
    case 5:  // write the security record
      scratch->call(41, 0, scratch->cursor, body, 0, {});
      break;
    case 6:  // read it into a room of the second byte
      scratch->call(41, -5, scratch->cursor, body, arg, {});
      break;
    default:  // the file's figures, which read the header written above
      scratch->call(15, -1, scratch->cursor, {}, 1024, {});
      break;
  }
  return 0;
}
