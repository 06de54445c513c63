// ALSA sequencer devices: every readable, subscribable port of another client.
// An open device is a sequencer client of its own with one writable port
// subscribed to the source; its events are decoded back to raw MIDI bytes
// without running status and go through the same parser as every provider.
#include <alsa/asoundlib.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>

#include "platform/midi_in_provider.h"

namespace nw::platform::detail {
namespace {

constexpr const char* kSeqDevice = "/dev/snd/seq";
constexpr const char* kClientName = "Notewarden";

// One client for listing, kept for the process: opening a client for each
// listing (every few seconds) would announce a new client each time.
struct QueryClient {
  std::mutex mu;
  snd_seq_t* seq = nullptr;

  // Without the sequencer device there is nothing to list, and trying to open
  // it would have alsa-lib print an error on every listing.
  snd_seq_t* get() {
    if (seq) return seq;
    if (::access(kSeqDevice, F_OK) != 0) return nullptr;
    if (snd_seq_open(&seq, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK) < 0) {
      seq = nullptr;
      return nullptr;
    }
    snd_seq_set_client_name(seq, kClientName);
    return seq;
  }
};

QueryClient& queryClient() {
  static QueryClient client;
  return client;
}

std::u16string alsaInterfacePath(int client, int port, const char* clientName) {
  return utf8ToUtf16("alsa:" + std::to_string(client) + ":" + std::to_string(port) + ":" + clientName);
}

bool listable(const snd_seq_port_info_t* info) {
  const unsigned caps = snd_seq_port_info_get_capability(info);
  const unsigned wanted = SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ;
  if ((caps & wanted) != wanted || (caps & SND_SEQ_PORT_CAP_NO_EXPORT)) return false;
  return (snd_seq_port_info_get_type(info) & SND_SEQ_PORT_TYPE_MIDI_GENERIC) != 0;
}

class AlsaSource final : public InputSource {
 public:
  AlsaSource(snd_seq_t* seq, snd_midi_event_t* decoder, int client, int port, int ownPort)
      : seq_(seq), decoder_(decoder), client_(client), port_(port), ownPort_(ownPort) {}
  ~AlsaSource() override {
    snd_midi_event_free(decoder_);
    snd_seq_close(seq_);
  }

  int pollFds(pollfd* fds, int max) override { return snd_seq_poll_descriptors(seq_, fds, unsigned(max), POLLIN); }

  bool drain(ByteSink& sink) override {
    std::uint8_t buffer[256];
    for (;;) {
      snd_seq_event_t* ev = nullptr;
      const int r = snd_seq_event_input(seq_, &ev);
      if (r == -EAGAIN) return true;
      if (r == -ENOSPC) continue;  // overrun: the sequencer dropped events
      if (r < 0 || !ev) return r == -EINTR;
      switch (ev->type) {
        // The sequencer's announcements: the source port or its client left,
        // or our subscription to it was taken away. The reader then stops,
        // and the port is reported gone.
        case SND_SEQ_EVENT_PORT_EXIT:
          if (ev->data.addr.client == client_ && ev->data.addr.port == port_) return false;
          break;
        case SND_SEQ_EVENT_CLIENT_EXIT:
          if (ev->data.addr.client == client_) return false;
          break;
        case SND_SEQ_EVENT_PORT_UNSUBSCRIBED:
          if (ev->data.connect.sender.client == client_ && ev->data.connect.sender.port == port_ &&
              ev->data.connect.dest.port == ownPort_)
            return false;
          break;
        case SND_SEQ_EVENT_PORT_START:
        case SND_SEQ_EVENT_PORT_CHANGE:
        case SND_SEQ_EVENT_PORT_SUBSCRIBED:
        case SND_SEQ_EVENT_CLIENT_START:
        case SND_SEQ_EVENT_CLIENT_CHANGE:
          break;
        case SND_SEQ_EVENT_SYSEX:
          sink.bytes(static_cast<const std::uint8_t*>(ev->data.ext.ptr), ev->data.ext.len);
          break;
        default: {
          const long n = snd_midi_event_decode(decoder_, buffer, sizeof buffer, ev);
          if (n > 0) sink.bytes(buffer, static_cast<std::size_t>(n));
          break;
        }
      }
    }
  }

 private:
  snd_seq_t* seq_;
  snd_midi_event_t* decoder_;
  int client_;
  int port_;
  int ownPort_;
};

}  // namespace

void scanAlsaPorts(std::vector<DeviceEntry>& out) {
  auto& q = queryClient();
  std::lock_guard lock(q.mu);
  snd_seq_t* seq = q.get();
  if (!seq) return;
  const int self = snd_seq_client_id(seq);
  snd_seq_client_info_t* cinfo;
  snd_seq_port_info_t* pinfo;
  snd_seq_client_info_alloca(&cinfo);
  snd_seq_port_info_alloca(&pinfo);
  snd_seq_client_info_set_client(cinfo, -1);
  while (snd_seq_query_next_client(seq, cinfo) >= 0) {
    const int client = snd_seq_client_info_get_client(cinfo);
    if (client == SND_SEQ_CLIENT_SYSTEM || client == self) continue;
    snd_seq_port_info_set_client(pinfo, client);
    snd_seq_port_info_set_port(pinfo, -1);
    while (snd_seq_query_next_port(seq, pinfo) >= 0) {
      if (!listable(pinfo)) continue;
      DeviceEntry entry;
      entry.provider = Provider::Alsa;
      entry.client = client;
      entry.port = snd_seq_port_info_get_port(pinfo);
      entry.name = utf8ToUtf16(snd_seq_port_info_get_name(pinfo));
      entry.interfacePath = alsaInterfacePath(client, entry.port, snd_seq_client_info_get_name(cinfo));
      out.push_back(std::move(entry));
    }
  }
}

bool alsaPortPresent(const DeviceEntry& entry) {
  auto& q = queryClient();
  std::lock_guard lock(q.mu);
  snd_seq_t* seq = q.get();
  if (!seq) return false;
  snd_seq_client_info_t* cinfo;
  snd_seq_port_info_t* pinfo;
  snd_seq_client_info_alloca(&cinfo);
  snd_seq_port_info_alloca(&pinfo);
  if (snd_seq_get_any_client_info(seq, entry.client, cinfo) < 0) return false;
  if (snd_seq_get_any_port_info(seq, entry.client, entry.port, pinfo) < 0) return false;
  return listable(pinfo) &&
         alsaInterfacePath(entry.client, entry.port, snd_seq_client_info_get_name(cinfo)) == entry.interfacePath;
}

MMRESULT openAlsaSource(const DeviceEntry& entry, std::unique_ptr<InputSource>& source) {
  if (::access(kSeqDevice, F_OK) != 0) return MMSYSERR_NODRIVER;
  snd_seq_t* seq = nullptr;
  if (snd_seq_open(&seq, "default", SND_SEQ_OPEN_INPUT, SND_SEQ_NONBLOCK) < 0) return MMSYSERR_NODRIVER;
  snd_seq_set_client_name(seq, kClientName);
  const int port = snd_seq_create_simple_port(seq, "input", SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
                                              SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
  if (port < 0) {
    snd_seq_close(seq);
    return MMSYSERR_ERROR;
  }
  const int r = snd_seq_connect_from(seq, port, entry.client, entry.port);
  if (r < 0) {
    snd_seq_close(seq);
    // An exclusively held port is busy: the device is in use.
    return r == -EBUSY ? MMSYSERR_ALLOCATED : MMSYSERR_NODRIVER;
  }
  // The system's announcements tell when the source port or its client goes
  // away; without them a vanished port would just fall silent.
  snd_seq_connect_from(seq, port, SND_SEQ_CLIENT_SYSTEM, SND_SEQ_PORT_SYSTEM_ANNOUNCE);
  snd_midi_event_t* decoder = nullptr;
  if (snd_midi_event_new(256, &decoder) < 0) {
    snd_seq_close(seq);
    return MMSYSERR_NOMEM;
  }
  snd_midi_event_no_status(decoder, 1);
  source = std::make_unique<AlsaSource>(seq, decoder, entry.client, entry.port, port);
  return MMSYSERR_NOERROR;
}

}  // namespace nw::platform::detail
