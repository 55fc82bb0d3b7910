// SimFs: the simulated disk file system, and its recogniser.
//
// SimFsDriver() is the in-process image "SimFs": its entry registers the control
// device "\Device\SimFs" (a disk file system). SimFsRecognizerDriver() is
// "SimFsRecognizer": "\Device\SimFsRecognizer" answers every mount
// STATUS_FS_DRIVER_REQUIRED and at IRP_MN_LOAD_FILE_SYSTEM loads SimFs and unregisters
// itself, so the kernel's load path runs.
//
// A mount on a SimDisk makes a volume device whose RealDevice is the disk and which
// sends all disk I/O to the device its own location's MountVolume.DeviceObject named
// at the mount (the storage top), kept from then on. The volume's metadata lives in its
// SimFs image (sim_fs_image.h, kept by the machine): a disk without one is formatted
// empty at its first mount; one the image loader refuses does not mount
// (STATUS_UNRECOGNIZED_VOLUME).
//
// Files: one FCB per file as FsContext (an open's own record as FsContext2); create
// dispositions open, create, open-if (supersede is taken as open-if); folders exist as
// names (a file's parents, or made with FILE_DIRECTORY_FILE). Reads and writes are
// non-cached, 512-aligned (else STATUS_INVALID_PARAMETER); a read at or past the end of
// file answers STATUS_END_OF_FILE; writes extend the file in clusters (4096 bytes), a
// full volume answers STATUS_DISK_FULL. A transfer within one extent goes down as the
// caller's IRP; over several, one associated IRP per extent over partial MDLs of the
// caller's. Writes of a FILE_WRITE_THROUGH open carry SL_WRITE_THROUGH. A flush sends a
// flush to the storage top. FileNameInformation, renames (FileRenameInformation:
// {BOOLEAN replace, pointer root (0), u32 name bytes, UTF-16 name}) and FSCTL_MOVE_FILE
// on a volume open ({u64 file, i64 starting VCN, i64 starting LCN, u32 clusters, u32 0},
// the file named by its file object's address among the volume's opens; the clusters
// move by reads and writes through the storage top, after the file's transfers on their
// way have ended, and the file's transfers that arrive meanwhile go down once the new
// map is in place).
#pragma once

#include <memory>
#include <vector>

#include "platform/ksim/irp.h"
#include "platform/ksim/sim/sim_fs_image.h"
#include "platform/ksim/system/driver_image.h"

namespace ksim {

KSIM_EXPORT DriverImage SimFsDriver();
KSIM_EXPORT DriverImage SimFsRecognizerDriver();

// A mounted SimFs volume's test controls. Thread-safe.
class KSIM_EXPORT SimFsVolume {
 public:
  // The SimFs volume mounted on storage device `disk`, or null.
  static SimFsVolume* Of(PDEVICE_OBJECT disk);

  PDEVICE_OBJECT device() const;
  // The device the volume sends its disk I/O to.
  PDEVICE_OBJECT storage() const;
  // The volume's metadata as it stands.
  SimFsImage Image() const;
  // The extents of an open file.
  std::vector<SimFsExtent> Extents(PFILE_OBJECT file) const;

  // Forces the file's clusters apart: `extents` runs with a free cluster between them,
  // at least one cluster each (allocated when the file has fewer), data moved along.
  NTSTATUS Fragment(PFILE_OBJECT file, int extents);
  // A stream file object for `file`'s FCB (FO_STREAM_FILE, no create sent); the caller
  // drops it with ObDereferenceObject, which sends IRP_MJ_CLOSE.
  PFILE_OBJECT OpenStream(PFILE_OBJECT file);
  // Sets (a data or image section) or clears the FCB's section object pointers.
  void MapSection(PFILE_OBJECT file, bool image);
  void UnmapSection(PFILE_OBJECT file);
  // The next request of `major` on the volume ends with `status`: after its work for a
  // success or warning, without it for an error.
  void AnswerNext(UCHAR major, NTSTATUS status);
  // Creates are marked pending and completed at DISPATCH_LEVEL by a completion thread.
  void PendCreates(bool on);

 struct Impl;
  explicit SimFsVolume(std::unique_ptr<Impl> impl);
  ~SimFsVolume();
  SimFsVolume(const SimFsVolume&) = delete;
  SimFsVolume& operator=(const SimFsVolume&) = delete;
  Impl& impl() { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace ksim
