// The serial ports the connection dialog offers, from a made-up device folder: the stable
// names first, then USB adapters and built-in ports in their numbers' order, built-in
// ports without hardware left out.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/SerialPortList.h"

namespace kestrava {
namespace {

namespace fs = std::filesystem;

class SerialPortListTest : public ::testing::Test {
 protected:
  SerialPortListTest() {
    char pattern[] = "/tmp/kestrava-ports-XXXXXX";
    root_ = mkdtemp(pattern);
    dev_ = root_ + "/dev";
    sys_ = root_ + "/sys";
    fs::create_directories(dev_);
    fs::create_directories(sys_);
  }
  ~SerialPortListTest() override { fs::remove_all(root_); }

  void Device(const std::string& name) { std::ofstream(dev_ + "/" + name).put('\0'); }
  void SysType(const std::string& name, const std::string& type) {
    fs::create_directories(sys_ + "/" + name);
    std::ofstream(sys_ + "/" + name + "/type") << type << "\n";
  }

  std::string root_, dev_, sys_;
};

TEST_F(SerialPortListTest, StableNamesFirstThenAdaptersAndBuiltInPortsWithHardware) {
  for (const char* name : {"ttyS1", "ttyUSB10", "ttyS0", "ttyACM0", "ttyUSB2", "ttyS2", "tty0", "ttyUSBx", "ttyprintk",
                           "ttyS", "null"}) {
    Device(name);
  }
  SysType("ttyS0", "4");  // a 16550A
  SysType("ttyS1", "0");  // no hardware behind it
  // ttyS2 has no type to read: it is offered.
  fs::create_directories(dev_ + "/serial/by-id");
  fs::create_symlink("../../ttyUSB2", dev_ + "/serial/by-id/usb-Silicon_Labs_CP2102_0001-if00-port0");
  fs::create_symlink("../../ttyUSB10", dev_ + "/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");

  EXPECT_EQ(PresentSerialPorts(dev_, sys_), (std::vector<std::string>{
                                                dev_ + "/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0",
                                                dev_ + "/serial/by-id/usb-Silicon_Labs_CP2102_0001-if00-port0",
                                                dev_ + "/ttyUSB2",
                                                dev_ + "/ttyUSB10",
                                                dev_ + "/ttyACM0",
                                                dev_ + "/ttyS0",
                                                dev_ + "/ttyS2",
                                            }));
}

TEST_F(SerialPortListTest, FoldersThatDoNotExistGiveNothing) {
  EXPECT_TRUE(PresentSerialPorts(dev_, sys_).empty());
  EXPECT_TRUE(PresentSerialPorts(root_ + "/nowhere", root_ + "/nowhere").empty());
}

}  // namespace
}  // namespace kestrava
