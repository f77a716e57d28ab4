// The floor of polling cost: a poller with nothing but the line. It sends the poll
// cycle's status requests (the system, inverter modules 1 .. N, the bypass) one after
// another and takes each reply in the fewest wake-ups a line allows: a blocking read of
// the sync and length bytes, a sleep through the line time of the rest of the frame, and
// a blocking read of whatever is still to come. No engine, no time-outs of its own beyond
// the terminal's, no decoding. (A blocking read of a whole body with the terminal's
// minimum set to it is no floor: the terminal wakes the reader for every byte.)
// bench/cli_poll_cost.sh and bench/desktop_cpu.sh measure it beside the programs.
//
//   bench_bare_reader PORT BAUD MODULES
//
// Prints "cycle" on standard output after every full cycle; runs until killed.

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "link/Frame.h"

namespace {

constexpr uint8_t kSystemAddress = 0xFF;
constexpr uint8_t kBypassAddress = 0xFA;
constexpr uint8_t kSystemStatus = 0x61;
constexpr uint8_t kUnitStatus = 0x63;

speed_t SpeedFor(int baud) {
  switch (baud) {
    case 1200: return B1200;
    case 2400: return B2400;
    case 9600: return B9600;
    case 19200: return B19200;
    default: return B4800;
  }
}

// Reads exactly `count` bytes with the terminal's minimum set to them and its timer to
// half a second, so that a missing reply ends the read instead of hanging the cycle.
bool ReadExactly(int fd, termios& settings, uint8_t* into, size_t count) {
  settings.c_cc[VMIN] = static_cast<cc_t>(count > 255 ? 255 : count);
  settings.c_cc[VTIME] = 5;
  if (::tcsetattr(fd, TCSANOW, &settings) != 0) return false;
  size_t got = 0;
  while (got < count) {
    const ssize_t moved = ::read(fd, into + got, count - got);
    if (moved <= 0) return false;
    got += static_cast<size_t>(moved);
  }
  return true;
}

// One transaction: the request out, its reply frame in (skipping nothing: the simulator
// answers cleanly).
void Transact(int fd, termios& settings, int baud, uint8_t destination, uint8_t command) {
  std::array<uint8_t, 15> request{};
  const std::array<uint8_t, 8> payload{};
  kestrava::BuildRequest(request.data(), destination, command, payload.data(), payload.size());
  kestrava::WriteFrameCrc(request.data());
  if (::write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size())) return;
  std::array<uint8_t, 256> reply{};
  if (!ReadExactly(fd, settings, reply.data(), 2) || reply[0] != kestrava::kFrameSync || reply[1] < 7) {
    ::tcflush(fd, TCIFLUSH);
    return;
  }
  const size_t body = reply[1] - 2u;
  const long lineMicroseconds = static_cast<long>(body - 1) * 10 * 1000000L / baud;
  ::usleep(static_cast<useconds_t>(lineMicroseconds));
  if (!ReadExactly(fd, settings, reply.data() + 2, body)) ::tcflush(fd, TCIFLUSH);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: bench_bare_reader PORT BAUD MODULES\n");
    return 2;
  }
  const int fd = ::open(argv[1], O_RDWR | O_NOCTTY);
  if (fd < 0) {
    std::perror(argv[1]);
    return 1;
  }
  termios settings{};
  if (::tcgetattr(fd, &settings) != 0) {
    std::perror("tcgetattr");
    return 1;
  }
  ::cfmakeraw(&settings);
  ::cfsetspeed(&settings, SpeedFor(std::atoi(argv[2])));
  if (::tcsetattr(fd, TCSANOW, &settings) != 0) {
    std::perror("tcsetattr");
    return 1;
  }
  const int baud = std::atoi(argv[2]);
  const int modules = std::atoi(argv[3]);
  for (;;) {
    Transact(fd, settings, baud, kSystemAddress, kSystemStatus);
    for (int module = 1; module <= modules; ++module) Transact(fd, settings, baud, static_cast<uint8_t>(module), kUnitStatus);
    Transact(fd, settings, baud, kBypassAddress, kUnitStatus);
    std::puts("cycle");
    std::fflush(stdout);
  }
}
