// Virtual input ports of the test build: every named pipe in the folder named
// by NOTEWARDEN_VIRTUAL_MIDI_DIR is a port named after its file. A test plays
// by writing raw MIDI bytes into the pipe and unplugs by deleting it.
#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/midi_in_provider.h"

namespace nw::platform::detail {
namespace {

std::string virtualDir() {
  const char* dir = std::getenv("NOTEWARDEN_VIRTUAL_MIDI_DIR");
  return dir ? std::string(dir) : std::string();
}

class FifoSource final : public InputSource {
 public:
  // The watch tells of the file's deletion at once, even when nothing is
  // written into the pipe any more (the port holds a writer of its own, so
  // the pipe itself never reports a hang-up).
  FifoSource(int fd, const std::string& path) : fd_(fd) {
    watch_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch_ >= 0 && ::inotify_add_watch(watch_, path.c_str(), IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF) < 0) {
      ::close(watch_);
      watch_ = -1;
    }
  }
  ~FifoSource() override {
    if (watch_ >= 0) ::close(watch_);
    ::close(fd_);
  }

  int pollFds(pollfd* fds, int max) override {
    int n = 0;
    if (n < max) fds[n++] = pollfd{fd_, POLLIN, 0};
    if (watch_ >= 0 && n < max) fds[n++] = pollfd{watch_, POLLIN, 0};
    return n;
  }

  bool drain(ByteSink& sink) override {
    if (watch_ >= 0) {
      alignas(inotify_event) char events[1024];
      while (::read(watch_, events, sizeof events) > 0) {
      }
    }
    // A pipe whose file was deleted is an unplugged port: what is still in it
    // is not delivered.
    if (gone()) return false;
    // One read per wake-up: the reader goes back to poll() between reads, so a
    // stop request is seen even while a writer floods the pipe.
    std::uint8_t buffer[4096];
    ssize_t n;
    do {
      n = ::read(fd_, buffer, sizeof buffer);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK;
    if (n == 0) return true;
    if (gone()) return false;
    sink.bytes(buffer, static_cast<std::size_t>(n));
    return true;
  }

 private:
  bool gone() const {
    struct stat st {};
    return ::fstat(fd_, &st) != 0 || st.st_nlink == 0;
  }

  int fd_;
  int watch_ = -1;
};

}  // namespace

void scanVirtualPorts(std::vector<DeviceEntry>& out) {
  const std::string dir = virtualDir();
  if (dir.empty()) return;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  std::vector<DeviceEntry> found;
  while (dirent* e = ::readdir(d)) {
    const std::string file = e->d_name;
    if (file == "." || file == "..") continue;
    const std::string path = dir + "/" + file;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISFIFO(st.st_mode)) continue;
    DeviceEntry entry;
    entry.provider = Provider::Virtual;
    entry.name = utf8ToUtf16(file);
    entry.path = path;
    entry.dev = st.st_dev;
    entry.ino = st.st_ino;
    // With the inode, a pipe made again under the same name is another device
    // (unless the file system hands out the freed inode again).
    entry.interfacePath = utf8ToUtf16("virtual:" + path + "#" + std::to_string(st.st_ino));
    found.push_back(std::move(entry));
  }
  ::closedir(d);
  std::sort(found.begin(), found.end(),
            [](const DeviceEntry& a, const DeviceEntry& b) { return a.path < b.path; });
  for (auto& entry : found) out.push_back(std::move(entry));
}

bool virtualPortPresent(const DeviceEntry& entry) {
  struct stat st {};
  return ::stat(entry.path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode) && st.st_dev == entry.dev &&
         st.st_ino == entry.ino;
}

MMRESULT openVirtualSource(const DeviceEntry& entry, std::unique_ptr<InputSource>& source) {
  // Read and write: the port holds a writer of its own, so the pipe never
  // reports end of file when a test's writer closes.
  const int fd = ::open(entry.path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? MMSYSERR_NODRIVER : MMSYSERR_ERROR;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode) || st.st_dev != entry.dev || st.st_ino != entry.ino) {
    ::close(fd);
    return MMSYSERR_NODRIVER;
  }
  source = std::make_unique<FifoSource>(fd, entry.path);
  return MMSYSERR_NOERROR;
}

}  // namespace nw::platform::detail
