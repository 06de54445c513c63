// Turns a raw MIDI byte stream into whole messages, as a driver does: running
// status is expanded, real-time bytes come out at once (also inside another
// message), data bytes without a status are dropped, and system-exclusive
// bytes are passed on as they come, with its end marked.
#pragma once

#include <cstddef>
#include <cstdint>

namespace nw::platform {

class MidiStreamParser {
 public:
  // Sink needs:
  //   void shortMessage(std::uint32_t packed, int length);  // status | d1 << 8 | d2 << 16
  //   void sysexBytes(const std::uint8_t* bytes, std::size_t count);
  //   void sysexEnd();
  template <class Sink>
  void feed(const std::uint8_t* bytes, std::size_t count, Sink& sink) {
    std::size_t sysexStart = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint8_t b = bytes[i];
      if (inSysex_) {
        if (b < 0x80) continue;  // stays in the run passed on below
        if (b >= 0xF8) {  // real-time byte inside system exclusive
          if (i > sysexStart) sink.sysexBytes(bytes + sysexStart, i - sysexStart);
          sink.shortMessage(b, 1);
          sysexStart = i + 1;
          continue;
        }
        if (b == 0xF7) {
          sink.sysexBytes(bytes + sysexStart, i + 1 - sysexStart);
          sink.sysexEnd();
          inSysex_ = false;
          continue;
        }
        // Any other status ends the message unterminated.
        if (i > sysexStart) sink.sysexBytes(bytes + sysexStart, i - sysexStart);
        sink.sysexEnd();
        inSysex_ = false;
      }
      if (b >= 0xF8) {
        sink.shortMessage(b, 1);
      } else if (b == 0xF0) {
        inSysex_ = true;
        status_ = 0;
        sysexStart = i;
      } else if (b == 0xF7) {
        status_ = 0;  // stray end of exclusive
      } else if (b >= 0x80) {
        status_ = b;
        have_ = 0;
        need_ = dataLength(b);
        if (need_ == 0) {
          sink.shortMessage(b, 1);
          status_ = 0;
        }
      } else if (status_ != 0) {
        data_[have_++] = b;
        if (have_ == need_) {
          const std::uint32_t packed = status_ | (std::uint32_t(data_[0]) << 8) |
                                       (need_ == 2 ? std::uint32_t(data_[1]) << 16 : 0);
          sink.shortMessage(packed, 1 + need_);
          have_ = 0;
          if (status_ >= 0xF0) status_ = 0;  // only channel messages run on
        }
      }
    }
    if (inSysex_ && count > sysexStart) sink.sysexBytes(bytes + sysexStart, count - sysexStart);
  }

  void reset() {
    status_ = 0;
    have_ = need_ = 0;
    inSysex_ = false;
  }

  static int dataLength(std::uint8_t status) {
    switch (status & 0xF0) {
      case 0xC0:
      case 0xD0:
        return 1;
      case 0xF0:
        switch (status) {
          case 0xF1:
          case 0xF3:
            return 1;
          case 0xF2:
            return 2;
          default:
            return 0;
        }
      default:
        return 2;
    }
  }

 private:
  std::uint8_t status_ = 0;
  std::uint8_t data_[2] = {0, 0};
  int have_ = 0;
  int need_ = 0;
  bool inSysex_ = false;
};

}  // namespace nw::platform
