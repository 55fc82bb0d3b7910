// Client file names from outside through MapToLocalPath over a fake system with
// devices, volumes, a file-server name, shares and long names: no read or write past a
// buffer, and every answer is 11 or a terminated path under 260 bytes in upper case.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "clcache/files/io/fake_io_platform.h"
#include "clcache/files/io/io_layer.h"

namespace {

clcache::io::IoLayer& layer() {
  using namespace clcache::io;
  static FakeIoPlatform fake = [] {
    FakeIoPlatform f;
    f.devices[u'C'] = u"\\Device\\HarddiskVolume3";
    f.devices[u'P'] = u"\\??\\UNC\\NAS\\PUB\\";
    f.devices[u'Q'] = u"\\??\\C:\\" + std::u16string(240, u'q');
    f.remoteDrives = {u'M', u'P'};
    f.connections[u'M'] = u"\\\\SRV\\SHARE";
    f.keys[u"SYSTEM\\CurrentControlSet\\Services\\FPNW\\Volumes"][u"SYS"] = {u"Path=C:\\Vol"};
    f.keys[u"SYSTEM\\CurrentControlSet\\Services\\FPNW\\Parameters"][u"ComputerName"] = {u"NW"};
    f.keys[u"SYSTEM\\CurrentControlSet\\Services\\LanmanServer\\Shares"][u"DATA"] = {u"Path=C:\\Shared"};
    f.keys[u"Cluster\\Resources\\R\\Parameters\\CLU"][u"Path"] = {u"E:\\Clu"};
    f.longNames[u"C:\\PROGRA~1"] = u"Program Files";
    f.nodeState = 19;
    f.productType = 3;
    return f;
  }();
  static IoLayer* made = [] {
    auto* l = new IoLayer(fake);  // lives as long as the process
    l->IoStart(4, 0);
    l->IoSystemStart(true);
    return l;
  }();
  return *made;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string name(reinterpret_cast<const char*>(data), size);
  name = name.c_str();  // a name ends at its first NUL
  char out[clcache::io::kIoPathBytes + 1];
  std::memset(out, 0x7F, sizeof out);
  uint16_t status = layer().MapToLocalPath(name.c_str(), out);
  if (status != 0 && status != clcache::io::kIoBadName) std::abort();
  size_t length = strnlen(out, sizeof out);
  if (length >= clcache::io::kIoPathBytes || (status != 0 && length != 0)) std::abort();
  for (size_t i = 0; i < length; ++i) {
    if (out[i] >= 'a' && out[i] <= 'z') std::abort();
    if (out[i] == '/') std::abort();
  }
  return 0;
}
