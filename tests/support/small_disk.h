#pragma once
// Real small file systems for tests of what a full disk or a folder the user
// may not write does to a save: tmpfs mounts private to the test process,
// ways to use up their space and their inodes, and running as an ordinary
// user where the test runs as root.
#ifndef _WIN32
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

namespace tv::test {

// Mounts made by this test process only: a private mount namespace of its
// own (CTest runs each case in a process of its own), each mount undone when
// the test ends, and everything gone with the process anyway.
class PrivateMounts {
 public:
  PrivateMounts() {
    entered_ = unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  }
  ~PrivateMounts() {
    for (auto it = mounts_.rbegin(); it != mounts_.rend(); ++it) umount2(it->c_str(), MNT_DETACH);
  }
  PrivateMounts(const PrivateMounts&) = delete;
  PrivateMounts& operator=(const PrivateMounts&) = delete;
  bool entered() const { return entered_; }
  bool add(const char* source, const std::filesystem::path& target, const char* type, unsigned long flags,
           const char* options) {
    if (mount(source, target.c_str(), type, flags, options) != 0) return false;
    if ((flags & MS_REMOUNT) == 0) mounts_.push_back(target);
    return true;
  }
  void undo(const std::filesystem::path& target) {
    umount2(target.c_str(), MNT_DETACH);
    std::erase(mounts_, target);
  }

 private:
  bool entered_ = false;
  std::vector<std::filesystem::path> mounts_;
};

// Fills the file system of `filler` and then gives back `room` bytes of it.
inline bool fill_leaving(const std::filesystem::path& filler, off_t room) {
  const int fd = open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const std::string chunk(1 << 16, 'x');
  off_t size = 0;
  while (true) {
    const ssize_t written = write(fd, chunk.data(), chunk.size());
    if (written <= 0) break;
    size += written;
  }
  const bool ok = errno == ENOSPC && size > room && ftruncate(fd, size - room) == 0;
  close(fd);
  return ok;
}

// Creates empty files "<prefix>0", "<prefix>1"... in `folder` until the file
// system has no free inode left; true when it ran out of inodes.
inline bool use_every_inode(const std::filesystem::path& folder, const std::string& prefix) {
  for (int n = 0; n < 1'000'000; ++n) {
    const int fd = open((folder / (prefix + std::to_string(n))).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return errno == ENOSPC;
    close(fd);
  }
  return false;
}

inline uint64_t free_bytes(const std::filesystem::path& folder) {
  struct statvfs info {};
  if (statvfs(folder.c_str(), &info) != 0) return 0;
  return uint64_t{info.f_bavail} * info.f_frsize;
}

// While it lives the process acts as the user and group "nobody" (65534),
// real and effective ids alike and without supplementary groups, so that
// permission bits hold even though the test runs as root; root again after.
// Outside root it changes nothing (active() is false).
class AsNobody {
 public:
  AsNobody() {
    was_root_ = geteuid() == 0;
    if (!was_root_) return;
    groups_.resize(static_cast<size_t>(std::max(getgroups(0, nullptr), 0)));
    if (getgroups(static_cast<int>(groups_.size()), groups_.data()) < 0) groups_.clear();
    active_ = setgroups(0, nullptr) == 0 && setresgid(65534, 65534, 0) == 0 && setresuid(65534, 65534, 0) == 0;
  }
  ~AsNobody() {
    if (!was_root_) return;
    if (setresuid(0, 0, 0) == 0) {
      (void)setresgid(0, 0, 0);
      (void)setgroups(groups_.size(), groups_.data());
    }
  }
  AsNobody(const AsNobody&) = delete;
  AsNobody& operator=(const AsNobody&) = delete;
  bool active() const { return active_; }

 private:
  bool was_root_ = false;
  bool active_ = false;
  std::vector<gid_t> groups_;
};

}  // namespace tv::test
#endif
