// A serial port refused for lack of rights: the port's error keeps its own first line and
// gains a second naming the group that owns the device and what the user can do.
#include <gtest/gtest.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "link/PortAccessHint.h"
#include "link/PosixSerialPort.h"

namespace kestrava {
namespace {

std::string GroupHint(const std::string& path, const std::string& group) {
  return "Нет прав на порт " + path + ": он принадлежит группе " + group +
         ". Добавьте пользователя в эту группу (sudo usermod -aG " + group + " $USER) и войдите в систему заново.";
}

std::string ClosedHint(const std::string& path, const std::string& group) {
  return "Нет прав на порт " + path + ": доступ к нему закрыт и для группы " + group +
         ", которой он принадлежит. Откройте доступ к порту (например, правилом udev) или обратитесь к администратору.";
}

TEST(PortAccessTest, HintTexts) {
  EXPECT_EQ(PortAccessHintText("/dev/ttyUSB0", "dialout", true), GroupHint("/dev/ttyUSB0", "dialout"));
  EXPECT_EQ(PortAccessHintText("/dev/ttyS1", "uucp", false), ClosedHint("/dev/ttyS1", "uucp"));
  EXPECT_EQ(PortAccessHint("/dev/kestrava-missing"), "");
}

// Opens `path` as a serial port and returns its error. Root ignores file modes, so
// as root the port is opened by a child process that has become the unprivileged user
// "nobody", as a user without the device's group would open it.
std::string OpenError(const std::string& path, bool asNobody) {
  ConnectionSettings settings;
  settings.portName = path;
  settings.baudRate = 9600;
  if (!asNobody) {
    std::string error;
    EXPECT_EQ(PosixSerialPort::Open(settings, &error), nullptr);
    return error;
  }
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return "pipe failed";
  const pid_t child = fork();
  if (child == 0) {
    close(pipeFds[0]);
    std::string error = "could not become nobody";
    if (setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0) {
      error.clear();
      if (PosixSerialPort::Open(settings, &error) != nullptr) error = "opened";
    }
    const ssize_t written = write(pipeFds[1], error.data(), error.size());
    _exit(written == static_cast<ssize_t>(error.size()) ? 0 : 1);
  }
  close(pipeFds[1]);
  std::string error;
  char buffer[512];
  for (ssize_t got; (got = read(pipeFds[0], buffer, sizeof buffer)) > 0;)
    error.append(buffer, static_cast<size_t>(got));
  close(pipeFds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return error;
}

TEST(PortAccessTest, APortRefusedForLackOfRightsNamesItsGroup) {
  const bool root = geteuid() == 0;
  char pattern[] = "/tmp/kestrava-port-XXXXXX";
  const std::string folder = mkdtemp(pattern);
  chmod(folder.c_str(), 0755);  // the unprivileged child must reach the file
  std::string groupName;
  gid_t gid = getegid();
  if (root) {
    // As on a real system: the device belongs to root and its group, here dialout.
    const struct group* dialout = getgrnam("dialout");
    if (dialout == nullptr) GTEST_SKIP() << "this system has no group dialout";
    gid = dialout->gr_gid;
    groupName = "dialout";
  } else {
    const struct group* own = getgrgid(gid);
    groupName = own != nullptr ? own->gr_name : std::to_string(gid);
  }
  // As root the group may use the device and "nobody" is not in it; otherwise the owner
  // (this user) is shut out by the mode while the group is not.
  struct Case {
    mode_t mode;
    bool groupMayUse;
  };
  const Case cases[] = {{static_cast<mode_t>(root ? 0660 : 0060), true}, {0000, false}};
  for (const Case& c : cases) {
    const std::string path = folder + "/port";
    std::ofstream(path) << "";
    ASSERT_EQ(chown(path.c_str(), geteuid(), gid), 0);
    ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
    const std::string error = OpenError(path, root);
    if (error == "could not become nobody") GTEST_SKIP() << error;
    const std::string firstLine = "cannot open " + path + ": Permission denied";
    EXPECT_EQ(error, firstLine + "\n" + (c.groupMayUse ? GroupHint(path, groupName) : ClosedHint(path, groupName)));
    std::filesystem::remove(path);
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace kestrava
