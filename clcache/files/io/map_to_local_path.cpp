// MapToLocalPath: the one canonical local name of a client's file name, with network
// drives, substituted drives, shares of this machine, cluster shares and file-server
// volumes resolved, short components expanded, all in upper case.
#include <algorithm>

#include "clcache/files/io/io_layer.h"
#include "clcache/files/io/wide_names.h"
#include "clcache/support/engine_helpers.h"

namespace clcache::io {
namespace {

// Limits in UTF-16 units: the first for the client's name as it arrives, the second for names
// after substitution or expansion. The limit in bytes is tested separately at the end.
constexpr size_t kMaxNameUnits = 260;
constexpr size_t kMaxResultUnits = 259;
// A share's or volume's list longer than this reads as not found.
constexpr uint32_t kListBytes = 2048;

const std::u16string kShares = u"SYSTEM\\CurrentControlSet\\Services\\LanmanServer\\Shares";
const std::u16string kVolumes = u"SYSTEM\\CurrentControlSet\\Services\\FPNW\\Volumes";
const std::u16string kFileServer = u"SYSTEM\\CurrentControlSet\\Services\\FPNW\\Parameters";
const std::u16string kClusterResources = u"Cluster\\Resources";

// The value of the line beginning "Path=" (without case).
bool pathLine(const std::vector<std::u16string>& lines, std::u16string* path) {
  for (const std::u16string& line : lines) {
    // The first matching line wins: "Path=C:\Shared" gives "C:\Shared".
    if (startsNoCase(line, u"Path=")) {
      *path = line.substr(5);
      return true;
    }
  }
  return false;
}

// `head` followed by `rest`, with one backslash between them.
std::u16string joined(std::u16string head, const std::u16string& rest) {
  // An empty rest leaves head as it is, so a root such as "C:\" keeps its backslash. Otherwise
  // "C:\Vol\" and "\A" give "C:\Vol\A".
  if (rest.empty()) return head;
  if (!head.empty() && head.back() == u'\\') head.pop_back();
  return rest.front() == u'\\' ? head + rest : head + u'\\' + rest;
}

// Where the components after the root begin: after "X:\" or "\\server\share\".
size_t firstComponent(const std::u16string& path) {
  // "C:\A" gives 3 and "\\SRV\SHARE\A" gives 12. A path that is only a root gives its own size, so
  // there is nothing to expand.
  if (isDriveForm(path)) return path.size() > 2 && path[2] == u'\\' ? 3 : 2;
  if (!isUncForm(path)) return 0;
  size_t share = path.find(u'\\', 2);
  if (share == std::u16string::npos) return path.size();
  size_t rest = path.find(u'\\', share + 1);
  return rest == std::u16string::npos ? path.size() : rest + 1;
}

}  // namespace

bool IoLayer::fileServerName(std::u16string* name) {
  VcdeMutexHold held(driveInfoMutex_);
  // A missing key is remembered in fileServer_, sparing later calls the registry read while that
  // state lasts. A key without the value also returns false, but is read again next time. The
  // mutex covers both the test and the update.
  if (fileServer_ == FileServer::kAbsent) return false;
  RegistryRead read = platform_.machineString(kFileServer, u"ComputerName", name);
  fileServer_ = read == RegistryRead::kNoKey ? FileServer::kAbsent : FileServer::kPresent;
  return read == RegistryRead::kFound;
}

bool IoLayer::volumePath(const std::u16string& volume, std::u16string* path) {
  std::vector<std::u16string> lines;
  // An empty value name would read the key's default value, so it is refused first.
  return !volume.empty() && platform_.machineLines(kVolumes, volume, kListBytes, &lines) == RegistryRead::kFound &&
         pathLine(lines, path);
}

bool IoLayer::sharePath(const std::u16string& share, std::u16string* path) {
  std::vector<std::u16string> lines;
  if (platform_.machineLines(kShares, share, kListBytes, &lines) == RegistryRead::kFound && pathLine(lines, path)) {
    return true;
  }
  // The machine's own shares come first. Only in cluster mode is each resource then asked for a
  // Parameters subkey named like the share, and the first with a Path wins.
  if (!clusterMode_) return false;
  std::vector<std::u16string> resources;
  if (!platform_.machineSubkeys(kClusterResources, &resources)) return false;
  for (const std::u16string& resource : resources) {
    std::u16string key = kClusterResources + u'\\' + resource + u"\\Parameters\\" + share;
    if (platform_.machineString(key, u"Path", path) == RegistryRead::kFound) return true;
  }
  return false;
}

// Steps up to the shares of this machine; false when the name does not resolve.
bool IoLayer::resolveName(std::u16string& name) {
  bool unresolvedVolume = false;
  size_t colon = name.find(u':');
  // A colon at index 1 is a drive letter, and a name with two colons is not a volume name either.
  if (colon != std::u16string::npos && colon != 1 && name.find(u':', colon + 1) == std::u16string::npos) {
    // A file-server volume: "[\\]server\VOLUME:rest".
    std::u16string unc = name;
    while (!unc.empty() && unc.front() == u'\\') unc.erase(0, 1);
    unc = u"\\\\" + unc;
    // The prefix has moved the colon, so it is searched again. In "\\NW\SYS:DIR\F" the slash is at
    // 4 and the colon at 8, giving volume "SYS"; with SYS at "C:\Vol" the name becomes
    // "C:\Vol\DIR\F". In "\\SYS:DIR\F" the first slash comes after the colon, so the volume starts
    // at 2.
    colon = unc.find(u':');
    size_t slash = unc.find(u'\\', 2);
    size_t start = slash != std::u16string::npos && slash < colon ? slash + 1 : 2;
    std::u16string path;
    if (volumePath(unc.substr(start, colon - start), &path)) {
      name = joined(path, unc.substr(colon + 1));
    } else {
      name = unc;
      // The name keeps its colon form and skips the full-path and drive steps below; the UNC steps
      // still see it.
      unresolvedVolume = true;
    }
  }

  std::u16string server;
  bool onFileServer = false;
  if (isUncForm(name) && fileServerName(&server) && sameNoCase(uncServer(name), server)) {
    size_t share = name.find(u'\\', 2);
    if (share != std::u16string::npos) {
      // With nothing after the share, find returns npos; min turns that into the name's size, so
      // the later substr is valid and empty.
      size_t rest = std::min(name.find(u'\\', share + 1), name.size());
      std::u16string path;
      if (volumePath(name.substr(share + 1, rest - share - 1), &path)) {
        name = joined(path, name.substr(rest));
        onFileServer = true;
      }
    }
  }
  // A path taken from a volume's registry entry is used as it stands; other names are made
  // absolute here, so the drive step sees a full path.
  if (!onFileServer && !unresolvedVolume) {
    std::u16string full;
    if (!platform_.fullPath(name, &full)) return false;
    name = std::move(full);
  }

  if (!unresolvedVolume && isDriveForm(name)) {
    std::u16string device;
    if (platform_.dosDevice(name[0], &device) && device.starts_with(u"\\??\\")) {
      std::u16string target = device.substr(4);
      // name.substr(2) brings its own backslash.
      if (!target.empty() && target.back() == u'\\') target.pop_back();
      if (target.starts_with(u"UNC\\")) target = u"\\\\" + target.substr(4);
      name = target + name.substr(2);
      if (name.size() > kMaxResultUnits) return false;
    }
    std::u16string unc;
    // Tests the name as substitution left it: a drive mapped to another drive is checked under the
    // new letter, and one that became a UNC name is skipped.
    if (isDriveForm(name) && platform_.isRemoteDrive(name[0]) && platform_.connectionName(name[0], &unc)) {
      name = joined(unc, name.substr(2));
    }
  }

  if (isUncForm(name) && platform_.isThisMyComputer(uncServer(name))) {
    size_t share = name.find(u'\\', 2);
    if (share == std::u16string::npos) return true;
    size_t rest = std::min(name.find(u'\\', share + 1), name.size());
    std::u16string shareName = name.substr(share + 1, rest - share - 1);
    std::u16string tail = rest < name.size() ? name.substr(rest + 1) : std::u16string();
    std::u16string path;
    // "\\HOST\C$\DIR" becomes "C:\DIR" without asking the registry, so this form wins over a
    // listed share of the same name. A share found in neither way keeps its UNC name.
    if (shareName.size() == 2 && isLetter(shareName[0]) && shareName[1] == u'$') {
      name = std::u16string{shareName[0], u':', u'\\'} + tail;
    } else if (sharePath(shareName, &path)) {
      name = joined(path, tail);
    }
  }
  return true;
}

// Each component with a tilde takes the name the find functions report for it; the
// rest stays as it is from the first one not found.
bool IoLayer::expandShortNames(std::u16string& path) {
  if (path.find(u'~') == std::u16string::npos) return true;
  std::u16string out = path.substr(0, firstComponent(path));
  for (size_t at = out.size(); at < path.size();) {
    size_t end = std::min(path.find(u'\\', at), path.size());
    std::u16string component = path.substr(at, end - at);
    if (component.find(u'~') != std::u16string::npos) {
      std::u16string found;
      // Looked up below the components already expanded: "C:\PROGRA~1\A" asks for "C:\PROGRA~1"
      // and goes on from "C:\Program Files\".
      if (!platform_.foundName(out + component, &found)) {
        out += path.substr(at);
        break;
      }
      component = found;
    }
    out += component;
    if (end < path.size()) out += u'\\';
    at = end + 1;
  }
  // path is replaced only on success, so when the long form does not fit, MapToLocalPath goes on
  // with the short one.
  if (out.size() > kMaxResultUnits) return false;
  path = std::move(out);
  return true;
}

uint16_t IoLayer::MapToLocalPath(const char* name, char* out) {
  // Cleared before any test, so every failure leaves an empty string.
  if (out) out[0] = 0;
  std::u16string path;
  if (!name || !out || !widen(name, &path) || path.size() > kMaxNameUnits) return kIoBadName;
  // The steps below look for backslashes only, so this must come first.
  std::replace(path.begin(), path.end(), u'/', u'\\');
  if (!resolveName(path)) return kIoBadName;
  expandShortNames(path);
  // Comes after expansion, because the names found on disk arrive in their own case.
  upperCase(path);
  // SIZE_MAX turns off the cut: a path too long in UTF-8 must fail, not be shortened into another
  // file's name. 259 units can take up to 777 bytes. An empty result means the text did not
  // convert.
  std::string utf8 = narrowName(path, SIZE_MAX);
  if (utf8.empty() || utf8.size() >= kIoPathBytes) return kIoBadName;
  utf8.copy(out, utf8.size());
  out[utf8.size()] = 0;
  return 0;
}

}  // namespace clcache::io
