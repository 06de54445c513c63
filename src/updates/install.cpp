/*
 * Writes the new program bytes to a hidden file in the target's own folder, makes it executable
 * and flushes it, then renames it over the target and flushes the folder. Any failure up to the
 * rename removes the temporary file, puts a message for the user in `error` and returns false,
 * leaving the target as it was.
 */
#include "updates/install.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

namespace nw::updates {

bool replaceExecutable(const std::filesystem::path& target, std::span<const std::uint8_t> contents, std::string& error) {
  const auto dir = target.parent_path();
  if (::access(dir.c_str(), W_OK) != 0) {
    error = "Cannot install the update: the folder " + dir.string() + " is not writable (" + std::strerror(errno) + ")";
    return false;
  }
  std::random_device rd;
  // The random suffix together with O_EXCL makes open fail on an existing file instead of reusing
  // it. Staying in the target's folder keeps the rename on one filesystem.
  const auto temp = dir / ("." + target.filename().string() + ".update-" + std::to_string(rd()));
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0755);
  if (fd < 0) {
    error = "Cannot install the update: " + std::string(std::strerror(errno));
    return false;
  }
  std::size_t done = 0;
  bool ok = true;
  while (done < contents.size()) {
    const ssize_t n = ::write(fd, contents.data() + done, contents.size() - done);
    if (n < 0) {
      // A write interrupted by a signal is retried, and a short write advances `done` and loops
      // for the rest.
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  ok = ok && ::fchmod(fd, 0755) == 0 && ::fsync(fd) == 0;
  // errno is saved before close, so the message names the write, chmod or fsync failure rather
  // than whatever close leaves behind.
  const int savedErrno = errno;
  ok = (::close(fd) == 0) && ok;
  if (!ok || ::rename(temp.c_str(), target.c_str()) != 0) {
    error = "Cannot install the update: " + std::string(std::strerror(ok ? errno : savedErrno));
    ::unlink(temp.c_str());
    return false;
  }
  // The rename itself must reach the disk before the program is started again.
  if (const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return true;
}

}  // namespace nw::updates
