#include "link/PosixSerialPort.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>

namespace kestrava {
namespace {

// COM numbers count from 1 and ttyS numbers from 0, so COM10 becomes ttyS9, in either letter case.
// COM0 would give -1, so it is left as typed, as is any name without a plain number after COM.
TEST(PosixSerialPort, ComNamesBecomeTtySAndOtherNamesAreUsedAsTyped) {
  const std::pair<const char*, const char*> rows[] = {
      {"COM1", "/dev/ttyS0"},     {"COM10", "/dev/ttyS9"},        {"com3", "/dev/ttyS2"},
      {"COM0", "COM0"},           {"COM", "COM"},                 {"COMX", "COMX"},
      {"COM1a", "COM1a"},         {"/dev/ttyUSB0", "/dev/ttyUSB0"}, {"/dev/pts/7", "/dev/pts/7"},
  };
  for (const auto& [name, path] : rows) EXPECT_EQ(PosixSerialPort::DevicePath(name), path) << name;
}

ConnectionSettings Settings(const std::string& port, int baud, bool rtsCts = false) {
  ConnectionSettings settings;
  settings.portName = port;
  settings.baudRate = baud;
  settings.rtsCts = rtsCts;
  return settings;
}

TEST(PosixSerialPort, RefusesUnsupportedBaudRatesAndMissingPortsWithAReason) {
  std::string error;
  // The same path fails in two ways: at 300 baud the rate is reported, at 4800 the kind of device.
  // The rate complaint therefore has to win over the terminal check.
  EXPECT_EQ(PosixSerialPort::Open(Settings("/dev/null", 300), &error), nullptr);
  EXPECT_NE(error.find("unsupported baud rate 300"), std::string::npos) << error;
  EXPECT_EQ(PosixSerialPort::Open(Settings("/dev/kestrava-missing", 4800), &error), nullptr);
  EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
  // Not a terminal at all.
  EXPECT_EQ(PosixSerialPort::Open(Settings("/dev/null", 4800), &error), nullptr);
  EXPECT_NE(error.find("/dev/null is not a serial port"), std::string::npos) << error;
}

// A new pair for each test, so settings and marks left on one line cannot reach the next test.
class PtyPair : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[256] = {};
    ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
    path = name;
  }
  void TearDown() override {
    ::close(master);
    ::close(slave);
  }
  // If openpty fails, the test body is skipped but TearDown still runs; closing -1 then merely
  // returns an error.
  int master = -1;
  int slave = -1;
  std::string path;
};

TEST_F(PtyPair, ConfiguresRaw8N1AtTheBaudRateWithFlowControlOnRequest) {
  for (bool rtsCts : {false, true}) {
    std::string error;
    // The port lives for one pass of the loop, so the first is closed before the second opens the
    // same path, which exclusive use would otherwise refuse to an ordinary user.
    auto port = PosixSerialPort::Open(Settings(path, 2400, rtsCts), &error);
    ASSERT_NE(port, nullptr) << error;
    termios tio{};
    // Terminal attributes belong to the line, not to a descriptor, so the slave descriptor reads
    // back what the port set through its own.
    ASSERT_EQ(::tcgetattr(slave, &tio), 0);
    EXPECT_EQ(::cfgetospeed(&tio), static_cast<speed_t>(B2400));
    // CSIZE is a field of several bits, so the masked value is compared with CS8 as a whole.
    EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB), 0u);
    EXPECT_EQ((tio.c_cflag & CRTSCTS) != 0, rtsCts);
    EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | ICRNL | ISTRIP), 0u);
    // No parity checking or marking; modem status ignored, receiver on.
    EXPECT_EQ(tio.c_iflag & (INPCK | PARMRK), 0u);
    EXPECT_EQ(tio.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(tio.c_oflag & OPOST, 0u);
  }
}

TEST_F(PtyPair, IsExclusiveWhileOpen) {
  if (::geteuid() == 0) GTEST_SKIP() << "exclusive use does not bind the superuser";
  std::string error;
  auto port = PosixSerialPort::Open(Settings(path, 4800), &error);
  ASSERT_NE(port, nullptr) << error;
  EXPECT_EQ(PosixSerialPort::Open(Settings(path, 4800), &error), nullptr);
  EXPECT_NE(error.find("Device or resource busy"), std::string::npos) << error;
}

// The exclusive mark belongs to the line, not to our descriptor: left behind, it keeps
// every later open by an ordinary user out while the far end (a simulator) holds the
// line. Asked of the far end's descriptor, so that it also holds for the superuser.
TEST_F(PtyPair, ClosingThePortGivesUpExclusiveUse) {
  std::string error;
  auto port = PosixSerialPort::Open(Settings(path, 4800), &error);
  ASSERT_NE(port, nullptr) << error;
  int exclusive = 0;
  ASSERT_EQ(::ioctl(slave, TIOCGEXCL, &exclusive), 0);
  EXPECT_EQ(exclusive, 1);
  port.reset();
  ASSERT_EQ(::ioctl(slave, TIOCGEXCL, &exclusive), 0);
  EXPECT_EQ(exclusive, 0);
}

// A read sleeps through the line time of all but the last two bytes due: when fewer came
// in that time than the line carries, the line fell silent and the read ends at once
// with what came; the last two are watched for until the time-out.
TEST_F(PtyPair, ReadsEndWithWhatCameWhenTheLineFallsSilentOrTheTimeRunsOutAndAWakeInterruptsTheWait) {
  std::string error;
  auto port = PosixSerialPort::Open(Settings(path, 4800), &error);
  ASSERT_NE(port, nullptr) << error;
  const uint8_t sent[] = {0xEF, 0x07, 0x01};
  struct Row {
    size_t wanted;
    int timeoutMs;
    SerialIoResult::Outcome outcome;
  };
  for (const Row row : {Row{200, 60000, SerialIoResult::Outcome::Silent}, Row{5, 200, SerialIoResult::Outcome::Done}}) {
    SCOPED_TRACE(row.wanted);
    ASSERT_EQ(::write(master, sent, sizeof sent), 3);
    uint8_t got[200] = {};
    const auto started = std::chrono::steady_clock::now();
    const SerialIoResult partial = port->Read(got, row.wanted, row.timeoutMs, -1);
    EXPECT_EQ(partial.outcome, row.outcome);
    EXPECT_EQ(partial.count, 3u);
    EXPECT_EQ(got[2], 0x01);
    // Silent: long before its time-out of a minute.
    if (row.outcome == SerialIoResult::Outcome::Done) continue;
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
  }

  int wake[2];
  ASSERT_EQ(::pipe(wake), 0);
  ASSERT_EQ(::write(wake[1], "x", 1), 1);
  uint8_t got[1] = {};
  const SerialIoResult woken = port->Read(got, 1, 60000, wake[0]);
  EXPECT_EQ(woken.outcome, SerialIoResult::Outcome::Woken);
  EXPECT_EQ(woken.count, 0u);
  ::close(wake[0]);
  ::close(wake[1]);

  const SerialIoResult written = port->Write(sent, sizeof sent, 500, -1);
  EXPECT_EQ(written.outcome, SerialIoResult::Outcome::Done);
  EXPECT_EQ(written.count, 3u);
  EXPECT_TRUE(port->Flush());
  uint8_t echoed[3] = {};
  EXPECT_EQ(::read(master, echoed, sizeof echoed), 3);
  EXPECT_EQ(echoed[0], 0xEF);
}

TEST_F(PtyPair, AHangUpFailsTheReadWithTheReason) {
  std::string error;
  auto port = PosixSerialPort::Open(Settings(path, 4800), &error);
  ASSERT_NE(port, nullptr) << error;
  ::close(master);
  // TearDown closes master once more; a new descriptor in its place makes sure that this close has
  // something valid to act on.
  master = ::open("/dev/null", O_RDONLY);  // keeps TearDown simple
  uint8_t got[1];
  // The slave descriptor is still open, but closing the master alone hangs up the line. The read
  // must end as Failed, not wait out its minute or pass for a short read.
  const SerialIoResult result = port->Read(got, 1, 60000, -1);
  EXPECT_EQ(result.outcome, SerialIoResult::Outcome::Failed);
  EXPECT_FALSE(port->LastError().empty());
}

}  // namespace
}  // namespace kestrava
