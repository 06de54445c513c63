/*
 * Writes the bytes to a hidden, uniquely named file beside the target, syncs it, renames it over
 * the target, then syncs the folder. Every failure after the temporary file exists removes it and
 * fills `error` through reason.
 */
#include "plugins/safe_save.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

namespace nw {
namespace {
std::string reason(const std::filesystem::path& p, int err) {
  return "could not write " + p.string() + ": " + std::strerror(err);
}
}  // namespace

bool safeSave(const std::filesystem::path& target, std::string_view bytes, std::string& error) {
  // A bare file name is written in the current folder.
  const auto dir = target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
  std::random_device rd;
  // The name has the form ".<name>.tmp<random>". O_EXCL below makes a clash fail instead of
  // reusing an existing file.
  const auto tmp = dir / ("." + target.filename().string() + ".tmp" + std::to_string(rd()));

  // A replaced file keeps its permissions; a new one gets the usual ones.
  mode_t mode = 0666;  // narrowed by the umask
  bool replacing = false;
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) {
    replacing = true;
    // A directory, device or other non-regular target is refused before anything is created.
    if (!S_ISREG(st.st_mode)) {
      error = "could not write " + target.string() + ": not a regular file";
      return false;
    }
    // The mask keeps the permission bits together with the setuid, setgid and sticky bits.
    mode = st.st_mode & 07777;
  }
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) {
    error = reason(target, errno);
    return false;
  }
  auto fail = [&](int err) {
    ::close(fd);
    ::unlink(tmp.c_str());
    error = reason(target, err);
    return false;
  };
  // open() applied the umask to `mode`, so fchmod restores the exact old mode. EPERM is tolerated,
  // which leaves the umask-narrowed mode in place.
  if (replacing && ::fchmod(fd, mode) != 0 && errno != EPERM) return fail(errno);
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      // An interrupted write is retried; a partial write advances p and shrinks `left`.
      if (errno == EINTR) continue;
      return fail(errno);
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0) return fail(errno);
  // fail is not used here, because the descriptor is already closed after this call.
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    error = reason(target, err);
    return false;
  }
  if (::rename(tmp.c_str(), target.c_str()) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    error = reason(target, err);
    return false;
  }
  // Make the rename itself durable.
  const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return true;
}

}  // namespace nw
