/*
 * Runs a Machine on a thread of its own and turns socket requests into work on it. The constructor
 * waits until MachineThread has booted or failed; after that OnMachine hands over one job at a
 * time and waits for it. lock_ guards the flags, the job slot and the service states, while
 * machine_ is used on the machine thread alone. End shuts the machine down and saves its disk
 * images, whether a request or the destructor asks for it, and later calls do nothing.
 */
#include "platform/ksim/host/machine_host.h"

#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include <unistd.h>

#include "platform/ksim/core/machine.h"
#include "platform/ksim/io/user_path.h"
#include "platform/ksim/sim/sim_disk.h"
#include "platform/ksim/sim/sim_fs.h"
#include "platform/ksim/status_values.h"
#include "platform/ksim/host/host_registry.h"

namespace ksim::host {
namespace {

namespace fs = std::filesystem;

// Service states as they go out in an answer. kStopped is not stored in states_: a missing entry
// means stopped.
constexpr uint32_t kStopped = 1;
constexpr uint32_t kStartPending = 2;
constexpr uint32_t kStopPending = 3;
constexpr uint32_t kRunning = 4;

// The cache's control device, its statistics code and block size.
constexpr char16_t kCacheDevice[] = u"\\\\.\\KeldCache";
constexpr ULONG kGetStatistics = 0xD9170050;
constexpr ULONG kStatisticsBytes = 472;

// Makes service names compare without regard to ASCII case: KeldCache becomes KELDCACHE. Other
// letters stay as they are, so keys of states_ must go through here.
std::u16string Folded(std::u16string_view name) {
  std::u16string folded(name);
  for (char16_t& c : folded) {
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
  }
  return folded;
}

// The cast gives the format its unsigned argument; the ten characters and the NUL fit in the
// buffer.
std::string Hex(NTSTATUS status) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(status));
  return text;
}

struct DiskFile {
  char16_t letter;
  fs::path image;   // <letter>.img
  fs::path simfs;   // <letter>.simfs
};

// The root's disks in letter order.
std::vector<DiskFile> Disks(const std::string& root) {
  std::vector<DiskFile> disks;
  std::error_code error;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const fs::path folder = fs::path(root) / "ksim" / "disks";
    fs::path image = folder / (std::string(1, letter) + ".img");
    if (fs::is_regular_file(image, error)) {
      // A disk's place in this list becomes its machine number: with C and E present, C is 0 and E
      // is 1.
      disks.push_back({static_cast<char16_t>(letter), image, folder / (std::string(1, letter) + ".simfs")});
    }
  }
  return disks;
}

// The SimFs images live beside their disks; the machine keeps its own copies by disk
// number in its folder while it runs.
fs::path MachineImage(const std::string& root, size_t number) {
  return fs::path(root) / "ksim" / "machine" / "simfs" / ("disk" + std::to_string(number) + ".img");
}

void PutImagesInPlace(const std::string& root, const std::vector<DiskFile>& disks) {
  std::error_code error;
  // Old copies go first, because a disk added since the last run can shift the numbers and would
  // otherwise pick up another disk's image.
  fs::remove_all(fs::path(root) / "ksim" / "machine" / "simfs", error);
  fs::create_directories(fs::path(root) / "ksim" / "machine" / "simfs", error);
  for (size_t number = 0; number < disks.size(); ++number) {
    if (fs::is_regular_file(disks[number].simfs, error)) {
      fs::copy_file(disks[number].simfs, MachineImage(root, number), fs::copy_options::overwrite_existing, error);
    }
  }
}

void SaveImages(const std::string& root, const std::vector<DiskFile>& disks) {
  std::error_code error;
  for (size_t number = 0; number < disks.size(); ++number) {
    const fs::path image = MachineImage(root, number);
    if (!fs::is_regular_file(image, error)) continue;
    // The copy goes to a side file and is then renamed over the old one, so a copy that fails
    // halfway leaves the last saved image whole. A failure is reported and the other disks are
    // still saved.
    const fs::path aside = disks[number].simfs.string() + ".new";
    fs::copy_file(image, aside, fs::copy_options::overwrite_existing, error);
    if (!error) fs::rename(aside, disks[number].simfs, error);
    if (error) std::fprintf(stderr, "ksimd: %s was not saved\n", disks[number].simfs.c_str());
  }
}

}  // namespace

MachineHost::MachineHost(std::string root, const MachineConf& conf, std::string& boot_report)
    : root_(std::move(root)) {
  // conf is copied into the thread, but boot_report is the caller's string. That works because the
  // constructor waits below, and MachineThread finishes writing the report before it sets booted_
  // or quit_.
  thread_ = std::thread([this, conf, &boot_report] { MachineThread(conf, boot_report); });
  std::unique_lock guard(lock_);
  changed_.wait(guard, [this] { return booted_ || quit_; });
}

MachineHost::~MachineHost() {
  // The machine is ended while its thread still takes jobs; quit_ then lets the loop finish. After
  // a failed boot quit_ is already set and this call returns at once.
  OnMachine([this] { End(); });
  {
    std::lock_guard guard(lock_);
    quit_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

bool MachineHost::running() const {
  std::lock_guard guard(lock_);
  return booted_ && !ended_;
}

bool MachineHost::ended() const {
  std::lock_guard guard(lock_);
  return ended_;
}

// Runs a job on the machine thread and waits for it, so jobs can write to the caller's locals.
// machine_calls_ is held throughout, which is why a single job slot is enough. A job must not call
// OnMachine itself, since it would wait for its own thread.
void MachineHost::OnMachine(const std::function<void()>& job) {
  std::lock_guard one(machine_calls_);
  std::unique_lock guard(lock_);
  // The job is dropped, so callers set up their answer for that case beforehand where it matters.
  if (quit_) return;
  job_ = job;
  // Cleared before the wait, or the flag left by the previous job would end it early.
  job_done_ = false;
  // Both sides wait on this one condition variable with different predicates, hence notify_all.
  changed_.notify_all();
  changed_.wait(guard, [this] { return job_done_ || quit_; });
}

void MachineHost::MachineThread(const MachineConf& conf, std::string& boot_report) {
  const std::vector<DiskFile> disks = Disks(root_);
  try {
    MachineProfile profile = conf.uniprocessor ? MachineProfile::Uniprocessor() : MachineProfile::Standard();
    profile.processors = conf.vcpus;
    profile.major_version = conf.major_version;
    profile.minor_version = conf.minor_version;
    profile.clock = ClockMode::kReal;
    profile.folder = root_ + "/ksim/machine";
    std::string message;
    profile.registry = OpenRootRegistry(root_, message);
    if (!profile.registry) throw std::runtime_error(message);
    // The images have to be in the machine's folder before the Machine is made and booted.
    PutImagesInPlace(root_, disks);
    machine_ = std::make_unique<Machine>(profile);
    BootPlan plan;
    for (const DiskFile& disk : disks) {
      SimDiskOptions options;
      std::error_code error;
      // Rounds down to whole sectors: a file of 1000 bytes gives a disk of 512.
      options.bytes = fs::file_size(disk.image, error) / 512 * 512;
      options.backing_file = disk.image.string();
      plan.disks.push_back(SimBootDisk(options, disk.letter));
    }
    plan.file_systems.push_back(SimFsDriver());
    plan.system_root = root_ + "/drive_c/Windows";
    // Boot failures are added to the report but do not stop the host; only an exception does.
    for (const BootFailure& failure : machine_->Boot(plan)) {
      boot_report += Utf8(failure.what) + ": " + Hex(failure.status) + "\n";
    }
    std::lock_guard guard(lock_);
    for (const std::u16string& name : ServiceNames()) {
      // A service counts as running when its driver is present after the boot.
      if (machine_->FindDriver(name)) states_[Folded(name)] = kRunning;
    }
  } catch (const std::exception& failure) {
    boot_report = std::string("the machine could not start: ") + failure.what() + "\n";
    machine_.reset();
    std::lock_guard guard(lock_);
    // quit_ releases the waiting constructor and turns later jobs away, while ended_ makes
    // running() false.
    quit_ = true;
    ended_ = true;
    changed_.notify_all();
    return;
  }
  std::unique_lock guard(lock_);
  booted_ = true;
  changed_.notify_all();
  while (true) {
    changed_.wait(guard, [this] { return job_ || quit_; });
    // Looked at before quit_, so a job already handed over is still run.
    if (job_) {
      auto job = std::move(job_);
      // A moved-from std::function has an unspecified value, so the slot is emptied explicitly;
      // otherwise the loop could take it for a new job.
      job_ = nullptr;
      // Jobs such as End take lock_ themselves, so it must be free while they run.
      guard.unlock();
      job();
      guard.lock();
      job_done_ = true;
      changed_.notify_all();
      continue;
    }
    if (quit_) break;
  }
  guard.unlock();
  End();
}

void MachineHost::End() {
  if (!machine_) return;
  {
    std::lock_guard guard(lock_);
    if (ended_) return;
  }
  machine_->ShutDown();
  // Drivers loaded by request are unloaded last first. Unload leaves names in this list, so
  // FindDriver decides whether there is still something to unload.
  for (auto it = loaded_by_host_.rbegin(); it != loaded_by_host_.rend(); ++it) {
    if (PDRIVER_OBJECT driver = machine_->FindDriver(*it)) machine_->UnloadDriver(driver);
  }
  // This pointer refers to a process inside the machine and must not outlive it.
  administrator_ = nullptr;
  machine_.reset();
  // Saved after the machine is destroyed, so the copies hold what it left behind.
  SaveImages(root_, Disks(root_));
  std::lock_guard guard(lock_);
  states_.clear();
  // Set last: whoever sees ended() true knows that the saving has been tried. Until then requests
  // can still pass the check in Handle, so jobs test machine_ again.
  ended_ = true;
}

uint32_t MachineHost::StateOf(const std::u16string& name) {
  std::lock_guard guard(lock_);
  auto it = states_.find(Folded(name));
  return it == states_.end() ? kStopped : it->second;
}

void MachineHost::SetState(const std::u16string& name, uint32_t state) {
  std::lock_guard guard(lock_);
  if (state == kStopped) {
    states_.erase(Folded(name));
  } else {
    states_[Folded(name)] = state;
  }
}

Answer MachineHost::Handle(const Request& request) {
  if (!running()) return {Result::kNotReady, kStopped, 0, {}};
  switch (request.operation) {
    case Operation::kPing:
      return {};
    case Operation::kState:
      return {Result::kDone, StateOf(request.name), 0, {}};
    case Operation::kLoad:
      return Load(request.name);
    case Operation::kUnload:
      return Unload(request.name);
    case Operation::kEvents:
      return Events();
    case Operation::kStatistics:
      return Statistics();
    case Operation::kShutDown:
      // Waits for End, so the client gets its answer after the images have been dealt with.
      OnMachine([this] { End(); });
      return {};
  }
  return {Result::kBadRequest, kStopped, 0, {}};
}

Answer MachineHost::Load(const std::u16string& name) {
  {
    std::lock_guard guard(lock_);
    auto it = states_.find(Folded(name));
    if (it != states_.end()) {
      return {it->second == kRunning ? Result::kAlreadyRunning : Result::kPending, it->second, 0, {}};
    }
    // The name is reserved before the lock is released, so a second load of it meanwhile gets
    // kPending with state 2 instead of loading the driver twice.
    states_[Folded(name)] = kStartPending;
  }
  Answer answer{Result::kNotReady, kStopped, 0, {}};
  OnMachine([&] {
    if (!machine_) return;  // a shut-down came between the request's check and this job
    DriverImage image;
    image.name = name;
    const std::u16string image_path = ServiceImagePath(name);
    if (!image_path.empty()) image.file = ServiceImageFile(root_ + "/drive_c/Windows", image_path);
    std::error_code error;
    if (image.file.empty() || !fs::is_regular_file(image.file, error)) {
      answer.result = Result::kNoImage;
      return;
    }
    const NTSTATUS status = machine_->LoadDriver(image);
    if (!NT_SUCCESS(status)) {
      answer.result = Result::kEntryFailed;
      answer.status = static_cast<uint32_t>(status);
      answer.text = Hex(status);
      return;
    }
    loaded_by_host_.push_back(name);
    answer = {Result::kDone, kRunning, 0, {}};
  });
  // On failure the state is kStopped, which removes the reservation and allows another try.
  SetState(name, answer.state);
  return answer;
}

Answer MachineHost::Unload(const std::u16string& name) {
  {
    std::lock_guard guard(lock_);
    auto it = states_.find(Folded(name));
    if (it == states_.end()) return {Result::kNotRunning, kStopped, 0, {}};
    if (it->second != kRunning) return {Result::kPending, it->second, 0, {}};
    // Claims the unload, so a second request gets kPending. If the driver refuses to unload,
    // answer.state is still kRunning and SetState puts that back.
    it->second = kStopPending;
  }
  Answer answer{Result::kNotReady, kRunning, 0, {}};
  OnMachine([&] {
    if (!machine_) {  // a shut-down came between the request's check and this job
      answer.state = kStopped;
      return;
    }
    PDRIVER_OBJECT driver = machine_->FindDriver(name);
    // A driver that has already gone counts as unloaded.
    const NTSTATUS status = driver ? machine_->UnloadDriver(driver) : STATUS_SUCCESS;
    if (NT_SUCCESS(status)) {
      answer = {Result::kDone, kStopped, 0, {}};
    } else {
      answer.result = status == STATUS_INVALID_DEVICE_REQUEST ? Result::kNoUnload : Result::kUnloadFailed;
    }
  });
  SetState(name, answer.state);
  return answer;
}

Answer MachineHost::Events() {
  Answer answer;
  OnMachine([&] {
    if (!machine_) {  // a shut-down came between the request's check and this job
      answer.result = Result::kNotReady;
      return;
    }
    for (const LoggedEvent& event : machine_->Events()) {
      // Trailing line ends are stripped below, so "text\r\n" comes out as "source: text\n"; line
      // breaks inside the text stay.
      std::string line = Utf8(event.Render());
      while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
      answer.text += Utf8(event.source) + ": " + line + "\n";
    }
  });
  return answer;
}

Answer MachineHost::Statistics() {
  Answer answer{Result::kNotReady, kStopped, 0, {}};
  OnMachine([&] {
    // A shut-down may have come between the request's check and this job.
    if (!machine_) return;
    // Made at the first statistics request and kept for later ones.
    if (!administrator_) administrator_ = &machine_->CreateUserProcess(static_cast<uint32_t>(::geteuid()), true);
    UserSession session(*administrator_);
    HANDLE device = nullptr;
    // From here the result is done, even if the device does not open; the device's own outcome
    // goes into status.
    answer = {};
    NTSTATUS status = session.OpenDevice(kCacheDevice, &device);
    if (NT_SUCCESS(status)) {
      const IoctlAnswer reply = session.Ioctl(device, kGetStatistics, {}, kStatisticsBytes);
      status = reply.status;
      answer.text.assign(reply.bytes.begin(), reply.bytes.end());
      session.Close(device);
    }
    answer.status = static_cast<uint32_t>(status);
  });
  return answer;
}

}  // namespace ksim::host
