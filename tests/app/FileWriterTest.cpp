// The one file writer: the files as users keep them (links, hard links, owners, modes,
// folders they cannot write), what it refuses, and what a failed or killed save leaves.
// Root may write any file, so every situation is saved once by the superuser and once
// by the unprivileged user "nobody", each in a child process, which also shows that no
// save blocks.
#include "app/FileWriter.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace kestrava {
namespace {

// Saves files through the writer in many situations and compares content, owner, mode, inode and
// leftover temporary files afterwards. For the table of situations, a scene is built in a new
// folder, the save runs in a forked child under the chosen user, its outcome comes back through a
// pipe as text, and the parent inspects the result. The remaining tests limit the file size,
// append, kill saves after random delays and let two processes save at once. The fixture gives
// them a common base folder and a fixed umask, on which the expected modes rest.
const std::string kOld = "the previous content\r\n";
const std::string kNew = "the new content, longer than the previous one\r\n";

// A file that is missing or cannot be opened reads as an empty string, so a comparison with
// expected content fails instead of throwing.
std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  // The stream is a temporary, so it is flushed and closed at the end of this statement and the
  // bytes are in the file on return.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

struct stat StatOf(const std::string& path) {
  struct stat info {};
  // Looks at the path itself and does not follow a symbolic link, which lets the tests see whether
  // a link is still a link.
  EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
  return info;
}

// Every hidden temporary file (".<name>.XXXXXX.tmp") below `folder`.
std::vector<std::string> TemporaryFiles(const std::string& folder) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    const std::string name = entry.path().filename();
    // The dots, the six random characters and ".tmp" make 12 characters, so a longer name has at
    // least one character of the saved file's name: ".kept.ipr.Ab12Cd.tmp" has 20.
    if (name.size() > 12 && name[0] == '.' && name.ends_with(".tmp")) found.push_back(entry.path());
  }
  return found;
}

// Who saves: the superuser, or an unprivileged user.
struct Runner {
  const char* name;
  uid_t uid;
  gid_t gid;
  bool Superuser() const { return uid == 0; }
};

constexpr Runner kSuperuser{"the superuser", 0, 0};
// 65534 is the customary id of "nobody" on Linux; the numbers are used directly, so no account has
// to be looked up.
constexpr Runner kNobody{"nobody", 65534, 65534};

// The runners this machine offers: as root both, otherwise the user the test runs as.
std::vector<Runner> Runners() {
  // Without root the process cannot change its user, so the situations run once and are judged by
  // the expectations for a user.
  if (geteuid() == 0) return {kSuperuser, kNobody};
  return {{"this user", geteuid(), getegid()}};
}

// What a save run in a child process did.
struct SaveOutcome {
  bool finished = false;  // false: it blocked (or died)
  FileWriteResult result = FileWriteResult::OpenFailed;
  bool notRegular = false;
  bool inPlace = false;
  std::string reason;
};

// Saves `content` to `path` in a child process that has become `runner`; a child that
// has not answered within a generous wait is killed and the save counts as blocked.
SaveOutcome SaveInChild(const std::string& path, const std::string& content, const Runner& runner) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    // This text is sent when the switch of user fails. It does not start with a number, so the
    // parent cannot parse it and hands it on as the reason.
    std::string answer = "could not become " + std::string(runner.name);
    // The order is needed: once setuid has given up root, the process may no longer change its
    // groups. Dropping the supplementary groups first keeps root's group rights out of the user's
    // save.
    if (runner.uid == geteuid() || (setgroups(0, nullptr) == 0 && setgid(runner.gid) == 0 && setuid(runner.uid) == 0)) {
      FileWriter writer(path);
      const FileWriteResult result = writer.Replace(content);
      // Three numbers, then the reason, which comes last because it may contain spaces, as in
      // "Permission denied".
      answer = std::to_string(static_cast<int>(result)) + " " + (writer.NotARegularFile() ? "1" : "0") + " " +
               (writer.WroteInPlace() ? "1" : "0") + " " + writer.Reason();
    }
    const ssize_t written = write(fds[1], answer.data(), answer.size());
    // Leaves without running exit handlers or flushing the stream buffers copied from the parent,
    // which would print test output twice.
    _exit(written == static_cast<ssize_t>(answer.size()) ? 0 : 1);
  }
  // The parent must close its own write end, or the read would never meet the end of the pipe and
  // a finished save would wait out the full minute.
  close(fds[1]);
  std::string answer;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    // The time left is worked out anew on each pass, so the 60 seconds bound the whole answer and
    // not each piece of it.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd readable{fds[0], POLLIN, 0};
    if (left.count() <= 0 || poll(&readable, 1, static_cast<int>(left.count())) <= 0) break;
    char buffer[256];
    const ssize_t got = read(fds[0], buffer, sizeof buffer);
    if (got <= 0) break;
    answer.append(buffer, static_cast<size_t>(got));
  }
  close(fds[0]);
  // Ends a blocked child. One that has already exited stays a zombie until waitpid, so its id
  // cannot have passed to another process.
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  SaveOutcome outcome;
  std::istringstream fields(answer);
  int result = -1, notRegular = 0, inPlace = 0;
  // Fails for an empty answer, from a child that blocked or died, and for the text of a failed
  // switch; finished then stays false.
  if (!(fields >> result >> notRegular >> inPlace)) {
    outcome.reason = answer;
    return outcome;
  }
  outcome.finished = true;
  outcome.result = static_cast<FileWriteResult>(result);
  outcome.notRegular = notRegular != 0;
  outcome.inPlace = inPlace != 0;
  std::getline(fields >> std::ws, outcome.reason);
  return outcome;
}

// One situation's folder, owned by the runner, and the other user's ids.
struct Scene {
  std::string folder;  // with a trailing slash
  Runner runner;
  Runner other;  // a user who is not the runner
  std::string Path(const std::string& name) const { return folder + name; }
  // A file with `content`, `mode` and owner `owner`; false when this user cannot give
  // it that owner.
  bool File(const std::string& name, const std::string& content, mode_t mode, const Runner& owner) const {
    WriteBytes(Path(name), content);
    // The owner comes first, and if that is refused the mode is not touched. The explicit chmod
    // gives the exact mode, which creation under the umask would not: 0664 would become 0644.
    return chown(Path(name).c_str(), owner.uid, owner.gid) == 0 && chmod(Path(name).c_str(), mode) == 0;
  }
};

struct Situation {
  const char* name;
  // Makes the situation; returns the path the save names ("" when this machine cannot
  // make it, for example a device without the superuser).
  std::function<std::string(const Scene&)> make;
  // Null where there is no regular file to compare, as for a FIFO, a folder or a device.
  const char* checked;  // the file whose content, owner and mode are looked at afterwards
  FileWriteResult bySuperuser;
  FileWriteResult byUser;
  // Also turns off the check for "Permission denied", as these refusals have another cause.
  bool notRegular = false;
  bool inPlaceByUser = false;  // the user's save goes in place (the superuser's as well when set below)
  bool inPlaceBySuperuser = false;
  // Checks what the situation adds to the common ones.
  std::function<void(const Scene&)> alsoCheck = nullptr;
};

class FileWriterTest : public testing::Test {
 protected:
  FileWriterTest() {
    // Fixes the umask so that the expected modes do not depend on the shell that starts the test.
    previousMask_ = umask(022);
    char pattern[] = "/tmp/kestrava-writer-XXXXXX";
    base_ = mkdtemp(pattern);
    // mkdtemp makes the folder with mode 0700, which would stop "nobody" at the door and make its
    // saves fail for the wrong reason.
    chmod(base_.c_str(), 0755);  // an unprivileged child must reach what is inside
  }
  ~FileWriterTest() override {
    std::filesystem::remove_all(base_);
    umask(previousMask_);
  }
  // A fresh folder for one situation, owned by the runner.
  Scene NewScene(const Runner& runner) {
    const std::string folder = base_ + "/" + std::to_string(++scenes_) + "/";
    EXPECT_EQ(mkdir(folder.c_str(), 0755), 0);
    EXPECT_EQ(chown(folder.c_str(), runner.uid, runner.gid), 0);
    // When an ordinary user runs the tests, the other is the superuser. That user cannot give
    // files away, so File returns false and the situations with a foreign owner are skipped.
    const Runner other = runner.Superuser() ? kNobody : kSuperuser;
    return {folder, runner, other};
  }

  std::string base_;
  int scenes_ = 0;
  mode_t previousMask_ = 0;
};

TEST_F(FileWriterTest, EverySituationAsTheSuperuserAndAsAnUnprivilegedUser) {
  const auto linkText = [](const std::string& path) {
    std::string text(4096, '\0');
    const ssize_t length = readlink(path.c_str(), text.data(), text.size());
    // readlink adds no terminating zero, so the text is cut to the length it returns; a failure
    // gives an empty text.
    text.resize(length > 0 ? static_cast<size_t>(length) : 0);
    return text;
  };
  int liveSave = -1;  // the lock of a save running in another process
  const std::vector<Situation> situations = {
      {"a new file",
       [](const Scene& s) { return s.Path("new.ipr"); },
       "new.ipr", FileWriteResult::Written, FileWriteResult::Written, false, false, false,
       [](const Scene& s) {
         const struct stat info = StatOf(s.Path("new.ipr"));
         EXPECT_EQ(info.st_mode & 07777, 0644u) << "0666 less the umask";
         EXPECT_EQ(info.st_uid, s.runner.uid);
       }},
      {"a symbolic link, through a chain of two in different folders",
       [](const Scene& s) {
         s.File("site.ipr", kOld, 0640, s.runner);
         mkdir(s.Path("links").c_str(), 0755);
         // A relative target is resolved from the folder that holds the link, so "../site.ipr" in
         // links leads back to the scene's folder. A writer that resolved it from elsewhere would
         // miss the file.
         EXPECT_EQ(symlink("../site.ipr", s.Path("links/middle").c_str()), 0);
         EXPECT_EQ(symlink("links/middle", s.Path("current.ipr").c_str()), 0);
         return s.Path("current.ipr");
       },
       "site.ipr", FileWriteResult::Written, FileWriteResult::Written, false, false, false,
       [&](const Scene& s) {
         // A rename onto the link's own path would have put a regular file in its place.
         EXPECT_TRUE(S_ISLNK(StatOf(s.Path("current.ipr")).st_mode));
         EXPECT_EQ(linkText(s.Path("current.ipr")), "links/middle");
         EXPECT_EQ(linkText(s.Path("links/middle")), "../site.ipr");
       }},
      {"a dangling symbolic link",
       [](const Scene& s) {
         EXPECT_EQ(symlink(s.Path("made.ipr").c_str(), s.Path("pointer.ipr").c_str()), 0);
         return s.Path("pointer.ipr");
       },
       "made.ipr", FileWriteResult::Written, FileWriteResult::Written, false, false, false,
       [&](const Scene& s) { EXPECT_EQ(linkText(s.Path("pointer.ipr")), s.Path("made.ipr")); }},
      {"a file with a second hard link, its old content longer than the new",
       [](const Scene& s) {
         // Three times the old content is 66 bytes and the new one 47, so a save in place that did
         // not shorten the file would leave 19 old bytes at its end.
         s.File("one.ipr", kOld + kOld + kOld, 0644, s.runner);
         EXPECT_EQ(link(s.Path("one.ipr").c_str(), s.Path("two.ipr").c_str()), 0);
         return s.Path("one.ipr");
       },
       "one.ipr", FileWriteResult::Written, FileWriteResult::Written, false, true, true,
       [](const Scene& s) {
         EXPECT_EQ(ReadBytes(s.Path("two.ipr")), kNew);
         // The same inode shows that the two names still share one file; replacing by a rename
         // would have split them.
         EXPECT_EQ(StatOf(s.Path("one.ipr")).st_ino, StatOf(s.Path("two.ipr")).st_ino);
       }},
      {"a file of mode 0600",
       [](const Scene& s) {
         s.File("private.ipr", kOld, 0600, s.runner);
         return s.Path("private.ipr");
       },
       "private.ipr", FileWriteResult::Written, FileWriteResult::Written},
      {"a FIFO",
       [](const Scene& s) {
         // Opening a FIFO for writing waits for a reader and none comes, so a writer that did not
         // look first would hang until the child's wait runs out.
         EXPECT_EQ(mkfifo(s.Path("pipe.ipr").c_str(), 0666), 0);
         EXPECT_EQ(chown(s.Path("pipe.ipr").c_str(), s.runner.uid, s.runner.gid), 0);
         return s.Path("pipe.ipr");
       },
       nullptr, FileWriteResult::OpenFailed, FileWriteResult::OpenFailed, true, false, false,
       [](const Scene& s) { EXPECT_TRUE(S_ISFIFO(StatOf(s.Path("pipe.ipr")).st_mode)); }},
      {"a folder",
       [](const Scene& s) {
         EXPECT_EQ(mkdir(s.Path("folder.ipr").c_str(), 0777), 0);
         return s.Path("folder.ipr");
       },
       nullptr, FileWriteResult::OpenFailed, FileWriteResult::OpenFailed, true, false, false,
       [](const Scene& s) { EXPECT_TRUE(S_ISDIR(StatOf(s.Path("folder.ipr")).st_mode)); }},
      {"a device that anyone may write (as /dev/null)",
       [](const Scene& s) -> std::string {
         // Device 1, 3 is the null device on Linux. Making it needs privileges, so an empty path
         // skips the situation where that is refused.
         if (mknod(s.Path("null.ipr").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) return "";
         // The umask took the write right from group and others, 0666 to 0644; it is given back so
         // that permissions alone would not explain the refusal.
         chmod(s.Path("null.ipr").c_str(), 0666);
         return s.Path("null.ipr");
       },
       nullptr, FileWriteResult::OpenFailed, FileWriteResult::OpenFailed, true, false, false,
       [](const Scene& s) { EXPECT_TRUE(S_ISCHR(StatOf(s.Path("null.ipr")).st_mode)); }},
      {"a read-only file (0444)",
       [](const Scene& s) {
         // Root may open such a file in spite of its mode, so the superuser's refusal has to come
         // from the writer honouring the missing write permission.
         s.File("locked.ipr", kOld, 0444, s.runner);
         return s.Path("locked.ipr");
       },
       "locked.ipr", FileWriteResult::OpenFailed, FileWriteResult::OpenFailed},
      {"a writable file in a folder the user cannot write",
       [](const Scene& s) {
         mkdir(s.Path("shut").c_str(), 0755);
         s.File("shut/inside.ipr", kOld, 0644, s.runner);
         EXPECT_EQ(chown(s.Path("shut").c_str(), s.runner.uid, s.runner.gid), 0);
         // Closed after the file is inside, since an ordinary user could not create it later. No
         // temporary file fits in such a folder, so the user's save has to go in place.
         EXPECT_EQ(chmod(s.Path("shut").c_str(), 0555), 0);  // the superuser may write it all the same
         return s.Path("shut/inside.ipr");
       },
       "shut/inside.ipr", FileWriteResult::Written, FileWriteResult::Written, false, true, false,
       [](const Scene& s) { chmod(s.Path("shut").c_str(), 0755); }},
      {"another user's file the user's group may write",
       [](const Scene& s) {
         // The user may write by the group's right but could not give a replacement file to its
         // owner. Writing in place keeps the owner; the superuser can hand over a new file and so
         // needs no writing in place.
         return s.File("shared.ipr", kOld, 0664, {"owner", s.other.uid, s.runner.gid}) ? s.Path("shared.ipr") : "";
       },
       "shared.ipr", FileWriteResult::Written, FileWriteResult::Written, false, true, false},
      {"another user's file the user may not write, in the user's folder",
       [](const Scene& s) { return s.File("theirs.ipr", kOld, 0644, s.other) ? s.Path("theirs.ipr") : ""; },
       "theirs.ipr", FileWriteResult::Written, FileWriteResult::OpenFailed},
      {"temporary files of a killed save and of one still running",
       [&](const Scene& s) {
         s.File("kept.ipr", kOld, 0644, s.runner);
         s.File(".kept.ipr.Ab12Cd.tmp", "a killed save's half", 0600, s.runner);
         s.File(".kept.ipr.Live12.tmp", "a running save's half", 0600, s.runner);
         liveSave = open(s.Path(".kept.ipr.Live12.tmp").c_str(), O_RDONLY | O_CLOEXEC);
         // The lock belongs to this open of the file. The child inherits the descriptor, but its
         // writer opens the file anew and therefore meets the lock as a foreign one.
         EXPECT_EQ(flock(liveSave, LOCK_EX), 0);  // as that save holds it
         // This file and the next two are near misses of the temporary name: a wrong ending, no
         // leading dot, and another file's name. Cleaning must match all of it.
         s.File(".kept.ipr.old", "the user's own copy", 0644, s.runner);
         s.File("kept.ipr.Ab12Cd.tmp", "the user's, not hidden", 0644, s.runner);
         s.File(".other.ipr.Zz99Yy.tmp", "another file's", 0600, s.runner);
         return s.Path("kept.ipr");
       },
       "kept.ipr", FileWriteResult::Written, FileWriteResult::Written, false, false, false,
       [&](const Scene& s) {
         EXPECT_EQ(access(s.Path(".kept.ipr.Ab12Cd.tmp").c_str(), F_OK), -1) << "the killed save's file is removed";
         EXPECT_EQ(ReadBytes(s.Path(".kept.ipr.Live12.tmp")), "a running save's half");
         EXPECT_EQ(ReadBytes(s.Path(".kept.ipr.old")), "the user's own copy");
         EXPECT_EQ(ReadBytes(s.Path("kept.ipr.Ab12Cd.tmp")), "the user's, not hidden");
         EXPECT_EQ(ReadBytes(s.Path(".other.ipr.Zz99Yy.tmp")), "another file's") << "only the saved file's are looked at";
         close(liveSave);
         // These two were rightly left by the save, so they are removed here for the common check
         // that no temporary file remains.
         std::filesystem::remove(s.Path(".kept.ipr.Live12.tmp"));
         std::filesystem::remove(s.Path(".other.ipr.Zz99Yy.tmp"));
       }},
  };

  for (const Runner& runner : Runners()) {
    for (const Situation& situation : situations) {
      SCOPED_TRACE(std::string(situation.name) + ", saved by " + runner.name);
      const Scene scene = NewScene(runner);
      const std::string path = situation.make(scene);
      if (path.empty()) continue;
      struct stat before {};
      // Taken before the save, as a rename changes the inode. For a new file or a dangling link
      // nothing exists yet, and just the content is compared.
      const bool existed = situation.checked != nullptr && lstat(scene.Path(situation.checked).c_str(), &before) == 0;
      const std::string oldContent = existed ? ReadBytes(scene.Path(situation.checked)) : std::string();

      const SaveOutcome outcome = SaveInChild(path, kNew, runner);
      // Skips the whole test and not just this situation, since the later saves by "nobody" would
      // fail in the same way.
      if (outcome.reason == "could not become nobody") GTEST_SKIP() << outcome.reason;
      ASSERT_TRUE(outcome.finished) << "the save blocked: " << outcome.reason;
      const FileWriteResult expected = runner.Superuser() ? situation.bySuperuser : situation.byUser;
      EXPECT_EQ(outcome.result, expected) << outcome.reason;
      EXPECT_EQ(outcome.notRegular, situation.notRegular);
      if (expected == FileWriteResult::Written) {
        EXPECT_EQ(outcome.inPlace, runner.Superuser() ? situation.inPlaceBySuperuser : situation.inPlaceByUser);
      } else if (!situation.notRegular) {
        EXPECT_EQ(outcome.reason, "Permission denied");
      }

      if (situation.checked != nullptr) {
        const std::string checked = scene.Path(situation.checked);
        // A refused save must leave the old content untouched, so this line covers success and
        // failure alike.
        EXPECT_EQ(ReadBytes(checked), expected == FileWriteResult::Written ? kNew : oldContent);
        if (existed) {
          const struct stat after = StatOf(checked);
          EXPECT_EQ(after.st_uid, before.st_uid) << "owner";
          EXPECT_EQ(after.st_gid, before.st_gid) << "group";
          EXPECT_EQ(after.st_mode, before.st_mode) << "mode";
          if (outcome.inPlace) {
            EXPECT_EQ(after.st_ino, before.st_ino) << "written in place";
          }
        }
      }
      // Runs before the search for leftovers, because some of these checks first remove files the
      // scene itself had placed.
      if (situation.alsoCheck) situation.alsoCheck(scene);
      EXPECT_EQ(TemporaryFiles(scene.folder), std::vector<std::string>{});
    }
  }
}

TEST_F(FileWriterTest, AFailedWriteLeavesThePreviousContentAndNoTemporaryFile) {
  // Files may grow to 100 bytes only, as on a disk that is full past them: by a rename
  // the previous file stays whole, and in place (a second hard link) the room for the
  // new content is found missing before a byte of the old one has changed.
  const Scene scene = NewScene(Runners().front());
  scene.File("single.ipr", kOld, 0644, scene.runner);
  scene.File("linked.ipr", kOld, 0644, scene.runner);
  ASSERT_EQ(link(scene.Path("linked.ipr").c_str(), scene.Path("other-name.ipr").c_str()), 0);
  const std::string large(200, 'x');
  // Writing past the limit raises a signal that ends the process by default. Ignored, the write
  // fails with "File too large" instead, which the writer can report.
  const sighandler_t previousSignal = signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  // Lowers the soft limit and keeps the hard one, so that the old value can be restored without
  // privileges.
  small.rlim_cur = 100;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  // Outcomes are collected and compared after the limit is lifted, so that a report written to a
  // file by the test program does not run into it.
  std::vector<std::pair<FileWriteResult, bool>> outcomes;
  std::vector<std::string> reasons;
  for (const char* name : {"single.ipr", "linked.ipr"}) {
    FileWriter writer(scene.Path(name));
    // The first piece has 13 bytes and fits in the 100; with the second the content needs 213. The
    // failure therefore comes after a start could have been made.
    const FileWriteResult result = writer.Replace({std::string("first piece\r\n"), large});
    outcomes.emplace_back(result, writer.WroteInPlace());
    reasons.push_back(writer.Reason());
  }
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, previousSignal);
  EXPECT_EQ(outcomes, (std::vector<std::pair<FileWriteResult, bool>>{{FileWriteResult::WriteFailed, false},
                                                                      {FileWriteResult::WriteFailed, true}}));
  EXPECT_EQ(reasons, (std::vector<std::string>{"File too large", "File too large"}));
  for (const char* name : {"single.ipr", "linked.ipr", "other-name.ipr"}) EXPECT_EQ(ReadBytes(scene.Path(name)), kOld) << name;
  // The size is back at the old 22 bytes, so no room reserved for the new content stays behind.
  EXPECT_EQ(StatOf(scene.Path("linked.ipr")).st_size, static_cast<off_t>(kOld.size()));
  EXPECT_EQ(TemporaryFiles(scene.folder), std::vector<std::string>{});

  // Where the file cannot even be created, nothing is.
  FileWriter missing(scene.Path("none/x.ipr"));
  EXPECT_EQ(missing.Replace(kNew), FileWriteResult::OpenFailed);
  EXPECT_EQ(missing.Reason(), "No such file or directory");
  EXPECT_EQ(FileWriter("").Replace(kNew), FileWriteResult::OpenFailed);
}

TEST_F(FileWriterTest, AppendingFollowsLinksAndRefusesWhatIsNoFileWithoutBlocking) {
  const Scene scene = NewScene(Runners().front());
  scene.File("trend.csv", "row 1\n", 0600, scene.runner);
  ASSERT_EQ(symlink("trend.csv", scene.Path("current.csv").c_str()), 0);
  ASSERT_EQ(symlink("made.csv", scene.Path("dangling.csv").c_str()), 0);
  ASSERT_EQ(mkfifo(scene.Path("pipe.csv").c_str(), 0600), 0);
  scene.File("locked.csv", "row 1\n", 0444, scene.runner);
  for (const char* name : {"current.csv", "dangling.csv"}) {
    FileWriter writer(scene.Path(name));
    const int fd = writer.OpenForAppending();
    ASSERT_GE(fd, 0) << name << ": " << writer.Reason();
    // The descriptor is the caller's to write and close. A plain write must land after "row 1",
    // which shows that it was opened at the end and not truncated.
    EXPECT_EQ(write(fd, "row 2\n", 6), 6);
    close(fd);
  }
  EXPECT_EQ(ReadBytes(scene.Path("trend.csv")), "row 1\nrow 2\n");
  // Appending through the link must leave the target's private mode as it was.
  EXPECT_EQ(StatOf(scene.Path("trend.csv")).st_mode & 07777, 0600u);
  EXPECT_EQ(ReadBytes(scene.Path("made.csv")), "row 2\n");
  EXPECT_TRUE(S_ISLNK(StatOf(scene.Path("dangling.csv")).st_mode));

  struct Refusal {
    std::string path;
    bool notRegular;
    const char* reason;
  };
  const Refusal refusals[] = {
      {scene.Path("pipe.csv"), true, "Invalid argument"},  // opening it would wait for a reader
      {scene.folder, true, "Is a directory"},
      {scene.Path("locked.csv"), false, "Permission denied"},  // also for the superuser
      {scene.Path("none/trend.csv"), false, "No such file or directory"},
  };
  for (const Refusal& refusal : refusals) {
    FileWriter writer(refusal.path);
    EXPECT_EQ(writer.OpenForAppending(), -1) << refusal.path;
    // Separates a path that is no regular file from one that is refused or missing, although all
    // of them return -1.
    EXPECT_EQ(writer.NotARegularFile(), refusal.notRegular) << refusal.path;
    EXPECT_EQ(writer.Reason(), refusal.reason) << refusal.path;
  }
  EXPECT_EQ(ReadBytes(scene.Path("locked.csv")), "row 1\n");
}

// A save killed at random points: the file holds the previous content or the new one,
// never a mixture or nothing, and the next save leaves no temporary file behind.
TEST_F(FileWriterTest, ASaveKilledAnywhereLeavesTheOldOrTheNewContent) {
  const Scene scene = NewScene(Runners().front());
  const std::string path = scene.Path("large.txt");
  std::string previous(1 << 20, '\0'), next(3 << 19, '\0');
  // Small letters in the old content and capitals in the new make any mixture differ from both,
  // and the lengths of 1 MiB and 1.5 MiB show a cut.
  for (size_t i = 0; i < previous.size(); ++i) previous[i] = static_cast<char>('a' + i % 23);
  for (size_t i = 0; i < next.size(); ++i) next[i] = static_cast<char>('A' + i % 19);
  // Many pieces, as the program's files are written.
  std::vector<std::string> pieces;
  // 1.5 MiB in pieces of 64 KiB makes 24 pieces, which gives a kill many places to fall between
  // writes.
  for (size_t at = 0; at < next.size(); at += 64 << 10) pieces.push_back(next.substr(at, 64 << 10));
  ASSERT_EQ(FileWriter(path).Replace(previous), FileWriteResult::Written);

  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(FileWriter(path).Replace(pieces), FileWriteResult::Written);
  const auto saveTime = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
  std::mt19937 random(20270101);
  // Delays run up to one and a half times a measured save, so kills can fall before, during and
  // after it. The lower bound of 1 keeps the range valid for a very short measurement.
  std::uniform_int_distribution<long> delay(0, std::max<long>(1, saveTime.count() * 3 / 2));
  int newSeen = 0, oldSeen = 0, temporaryLeft = 0;
  for (int kill = 0; kill < 24; ++kill) {
    // Puts the old content back and is also the save that must clear what the previous kill left,
    // as the next line checks.
    ASSERT_EQ(FileWriter(path).Replace(previous), FileWriteResult::Written);
    EXPECT_EQ(TemporaryFiles(scene.folder), std::vector<std::string>{}) << "after the save that followed kill " << kill;
    const pid_t child = fork();
    if (child == 0) _exit(FileWriter(path).Replace(pieces) == FileWriteResult::Written ? 0 : 1);
    usleep(static_cast<useconds_t>(delay(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    // Reads the file after the child is gone, so the content can no longer change during the
    // comparison.
    waitpid(child, &status, 0);
    const std::string content = ReadBytes(path);
    ASSERT_TRUE(content == previous || content == next) << "kill " << kill << ": " << content.size() << " bytes";
    ++(content == next ? newSeen : oldSeen);
    temporaryLeft += TemporaryFiles(scene.folder).empty() ? 0 : 1;
  }
  ASSERT_EQ(FileWriter(path).Replace(previous), FileWriteResult::Written);
  EXPECT_EQ(TemporaryFiles(scene.folder), std::vector<std::string>{});
  // The counts depend on timing and are recorded for the report, not asserted.
  RecordProperty("kills_that_left_the_new_content", newSeen);
  RecordProperty("kills_that_left_the_old_content", oldSeen);
  RecordProperty("kills_that_left_a_temporary_file", temporaryLeft);
}

// Two processes saving the same file at once (two program runs): each save's cleaning
// leaves the other's temporary file alone while it is written, so every save succeeds.
TEST_F(FileWriterTest, TwoSavesOfTheSameFileAtOnceBothSucceed) {
  const Scene scene = NewScene(Runners().front());
  const std::string path = scene.Path("shared.txt");
  // Different letters and different sizes, 256 and 300 KiB, make a mixed or cut file unlike either
  // content.
  const std::string contents[2] = {std::string(256 << 10, 'a'), std::string(300 << 10, 'b')};
  pid_t children[2];
  for (int i = 0; i < 2; ++i) {
    children[i] = fork();
    if (children[i] == 0) {
      int failures = 0;
      for (int save = 0; save < 40; ++save) failures += FileWriter(path).Replace(contents[i]) != FileWriteResult::Written;
      // The number of failed saves is the exit status; at most 40, it fits in the eight bits a
      // parent can read.
      _exit(failures);
    }
  }
  for (const pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child ended by a signal has no exit status to trust, so a normal exit is checked before
    // the count.
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "saves that failed";
  }
  const std::string content = ReadBytes(path);
  // Which process saves last is open, so either content is right as long as it is whole.
  EXPECT_TRUE(content == contents[0] || content == contents[1]) << content.size() << " bytes";
  EXPECT_EQ(TemporaryFiles(scene.folder), std::vector<std::string>{});
}

}  // namespace
}  // namespace kestrava
