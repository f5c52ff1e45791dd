#include "watcher/source_choice.h"

#include <sys/vfs.h>

namespace quorva::watcher {

std::string_view blindFileSystem(long type) {
  // statfs(2) magic numbers; the kernel's headers do not name them all.
  switch (static_cast<unsigned long>(type) & 0xFFFFFFFFul) {
    case 0x6969: return "nfs";
    case 0x517B: return "smb";
    case 0xFF534D42: return "cifs";
    case 0xFE534D42: return "smb2";
    case 0x01021997: return "9p";  // WSL 2's Windows drives, QEMU's shared folders
    case 0x65735546: return "fuse";  // sshfs, virtiofs, VMware's and container desktops' shares
    case 0x786F4256: return "vboxsf";
    case 0xBACBACBC: return "vmhgfs";
    case 0x5346414F: return "afs";
    case 0x00C36400: return "ceph";
    case 0x73757245: return "coda";
    default: return "";
  }
}

SourceChoice chooseSource(const std::filesystem::path& dir, std::optional<std::chrono::milliseconds> poll,
                          const SourceFactory& notifications) {
  if (poll) return {.source = newPollingSource(*poll), .pollInterval = *poll};
  auto polling = [](Fallback why, std::string detail) {
    return SourceChoice{.source = newPollingSource(kDefaultPollInterval),
                        .fallback = why,
                        .detail = std::move(detail),
                        .pollInterval = kDefaultPollInterval};
  };
  // A directory that cannot be looked at is left to registration, which says why.
  if (struct statfs st; ::statfs(dir.c_str(), &st) == 0) {
    if (auto name = blindFileSystem(static_cast<long>(st.f_type)); !name.empty())
      return polling(Fallback::blindFileSystem, std::string(name));
  }
  auto source = notifications();
  if (!source) return polling(Fallback::unavailable, source.error().message);
  return {.source = std::move(*source)};
}

}  // namespace quorva::watcher
