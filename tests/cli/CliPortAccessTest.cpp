// kestrava-cli with a port it has no rights to: the error names the group that owns it.
#include <gtest/gtest.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/ChildProcess.h"

namespace kestrava {
namespace {

TEST(CliPortAccessTest, APortWithoutRightsNamesItsGroupOnStandardError) {
  char pattern[] = "/tmp/kestrava-cli-port-XXXXXX";
  const std::string folder = mkdtemp(pattern);
  chmod(folder.c_str(), 0755);
  const std::string port = folder + "/port";
  std::ofstream(port) << "";
  std::vector<std::string> args;
  std::string group;
  if (geteuid() == 0) {
    // Root ignores file modes: the tool runs as "nobody", who is not in the port's group.
    const struct group* dialout = getgrnam("dialout");
    if (dialout == nullptr || access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "needs group dialout and setpriv";
    ASSERT_EQ(chown(port.c_str(), 0, dialout->gr_gid), 0);
    ASSERT_EQ(chmod(port.c_str(), 0660), 0);
    group = "dialout";
    args = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  } else {
    // The owner is shut out by the mode, the group is not.
    ASSERT_EQ(chmod(port.c_str(), 0060), 0);
    const struct group* own = getgrgid(getegid());
    group = own != nullptr ? own->gr_name : std::to_string(getegid());
  }
  args.insert(args.end(), {KESTRAVA_CLI_PATH, "status", "--port", port});
  test::ChildProcess cli(args);
  cli.ReadToEnd();
  EXPECT_EQ(cli.Output(), "");
  const std::string errors = cli.Errors();
  EXPECT_EQ(cli.Wait(), 1) << errors;
  EXPECT_EQ(errors, "kestrava-cli status: Невозможно открыть последовательный порт " + port + ": cannot open " + port +
                        ": Permission denied\nНет прав на порт " + port + ": он принадлежит группе " + group +
                        ". Добавьте пользователя в эту группу (sudo usermod -aG " + group +
                        " $USER) и войдите в систему заново.\n");
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace kestrava
