#include "app/FileWriter.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <system_error>

namespace kestrava {

namespace {

// Links followed before a path counts as a loop, as the system counts them.
constexpr int kMaxLinks = 40;
// Bytes of the file's name a temporary file's name keeps, so that it stays within the
// longest name a folder takes (255) with the dot, the six letters and ".tmp".
constexpr size_t kMaxStem = 200;
constexpr size_t kRandomLetters = 6;
constexpr std::string_view kTemporarySuffix = ".tmp";

// The folder part of `path` with its slash ("" for a name in the working folder).
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string NameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// What a temporary file's name keeps of the file's name: at most kMaxStem bytes, cut
// before a UTF-8 character rather than inside it.
std::string TemporaryStem(const std::string& name) {
  if (name.size() <= kMaxStem) return name;
  size_t cut = kMaxStem;
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  return name.substr(0, cut);
}

// ".<stem>.XXXXXX.tmp"
bool IsTemporaryName(std::string_view entry, const std::string& stem) {
  const size_t length = 1 + stem.size() + 1 + kRandomLetters + kTemporarySuffix.size();
  return entry.size() == length && entry[0] == '.' && entry.substr(1, stem.size()) == stem &&
         entry[1 + stem.size()] == '.' && entry.substr(length - kTemporarySuffix.size()) == kTemporarySuffix;
}

std::string RandomLetters() {
  static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device random;
  std::uniform_int_distribution<size_t> pick(0, sizeof kLetters - 2);
  std::string letters;
  for (size_t i = 0; i < kRandomLetters; ++i) letters += kLetters[pick(random)];
  return letters;
}

// The descriptor's file is still the one named `name` (a cleaner may have removed it
// between its creation and its lock).
bool StillNamed(int fd, const std::string& name) {
  struct stat opened {}, named {};
  return ::fstat(fd, &opened) == 0 && ::lstat(name.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
         opened.st_ino == named.st_ino;
}

// Removes the temporary files of `stem` in `folder` that no save holds locked: those of
// runs that were killed. Failures are of no account.
void RemoveStaleTemporaries(const std::string& folder, const std::string& stem) {
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return;
  while (const dirent* entry = ::readdir(dir)) {
    if (!IsTemporaryName(entry->d_name, stem)) continue;
    const std::string name = folder + entry->d_name;
    const int fd = ::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        StillNamed(fd, name))
      ::unlink(name.c_str());
    ::close(fd);
  }
  ::closedir(dir);
}

// Creates a temporary file for `stem` in `folder` with `mode` (less the umask), locked
// for as long as the descriptor is open; -1 with errno on failure.
int CreateTemporary(const std::string& folder, const std::string& stem, mode_t mode, std::string* name) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    *name = folder + "." + stem + "." + RandomLetters() + std::string(kTemporarySuffix);
    const int fd = ::open(name->c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return -1;
    }
    // Another save's cleaning may have taken the new file for a stale one between its
    // creation and this lock: then it is gone or going, and another name is tried.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && StillNamed(fd, *name)) return fd;
    ::close(fd);
  }
  errno = EEXIST;
  return -1;
}

// Gives the temporary file the owner, group and mode of the file it replaces; false
// when any of them cannot be had (the rename would then change the file).
bool TakeOwnerAndMode(int fd, const struct stat& target) {
  struct stat own {};
  if (::fstat(fd, &own) != 0) return false;
  // Owner first: changing it clears the set-user and set-group bits.
  if ((own.st_uid != target.st_uid || own.st_gid != target.st_gid) && ::fchown(fd, target.st_uid, target.st_gid) != 0)
    return false;
  if (::fchmod(fd, target.st_mode & 07777) != 0 || ::fstat(fd, &own) != 0) return false;
  return own.st_uid == target.st_uid && own.st_gid == target.st_gid && (own.st_mode & 07777) == (target.st_mode & 07777);
}

// Flushes the folder's entries to disk, so that a rename is kept through a power loss.
void SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Every byte of `bytes` at `offset` (or, with -1, where the file stands), the rest of a
// write cut short written again, so that a failure reports its own reason.
bool WriteAll(int fd, std::string_view bytes, off_t offset = -1) {
  while (!bytes.empty()) {
    const ssize_t written = offset < 0 ? ::write(fd, bytes.data(), bytes.size())
                                       : ::pwrite(fd, bytes.data(), bytes.size(), offset);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      if (written == 0) errno = EIO;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(written));
    if (offset >= 0) offset += written;
  }
  return true;
}

}  // namespace

FileWriter::FileWriter(std::string path) : path_(std::move(path)) {}

void FileWriter::Reset() {
  target_.clear();
  reason_.clear();
  notRegular_ = false;
  inPlace_ = false;
}

FileWriteResult FileWriter::Fail(FileWriteResult result, int error) {
  reason_ = std::error_code(error, std::generic_category()).message();
  return result;
}

bool FileWriter::ResolveTarget(bool* exists, struct stat* info) {
  if (path_.empty()) {
    Fail(FileWriteResult::OpenFailed, ENOENT);
    return false;
  }
  target_ = path_;
  for (int links = 0; links <= kMaxLinks; ++links) {
    if (::lstat(target_.c_str(), info) != 0) {
      *exists = false;
      if (errno == ENOENT) return true;  // to be created, also where a dangling link points
      Fail(FileWriteResult::OpenFailed, errno);
      return false;
    }
    if (!S_ISLNK(info->st_mode)) {
      *exists = true;
      return true;
    }
    std::string link(static_cast<size_t>(info->st_size > 0 ? info->st_size : 255) + 1, '\0');
    const ssize_t length = ::readlink(target_.c_str(), link.data(), link.size());
    if (length < 0 || static_cast<size_t>(length) >= link.size()) {
      Fail(FileWriteResult::OpenFailed, length < 0 ? errno : ENAMETOOLONG);
      return false;
    }
    link.resize(static_cast<size_t>(length));
    target_ = !link.empty() && link[0] == '/' ? link : FolderOf(target_) + link;
  }
  Fail(FileWriteResult::OpenFailed, ELOOP);
  return false;
}

bool FileWriter::Acceptable(const struct stat& info) {
  if (!S_ISREG(info.st_mode)) {
    notRegular_ = true;
    Fail(FileWriteResult::OpenFailed, S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
    return false;
  }
  if ((info.st_mode & S_IWUSR) == 0) {
    Fail(FileWriteResult::OpenFailed, EACCES);
    return false;
  }
  return true;
}

FileWriteResult FileWriter::Replace(std::string_view bytes) { return ReplaceWith({bytes}); }

FileWriteResult FileWriter::Replace(const std::vector<std::string>& pieces) {
  return ReplaceWith(std::vector<std::string_view>(pieces.begin(), pieces.end()));
}

FileWriteResult FileWriter::ReplaceWith(const std::vector<std::string_view>& pieces) {
  Reset();
  bool exists = false;
  struct stat info {};
  if (!ResolveTarget(&exists, &info)) return FileWriteResult::OpenFailed;
  const std::string folder = FolderOf(target_);
  const std::string stem = TemporaryStem(NameOf(target_));
  RemoveStaleTemporaries(folder, stem);
  if (!exists) {
    std::string temporary;
    const int fd = CreateTemporary(folder, stem, 0666, &temporary);
    if (fd < 0) return Fail(FileWriteResult::OpenFailed, errno);
    return WriteThroughTemporary(pieces, fd, temporary);
  }
  if (!Acceptable(info)) return FileWriteResult::OpenFailed;
  // A file the user may not write is not replaced either, even where the folder would
  // let the rename through. (The superuser passes; the owner's bit above holds for him.)
  if (::faccessat(AT_FDCWD, target_.c_str(), W_OK, AT_EACCESS) != 0) return Fail(FileWriteResult::OpenFailed, errno);
  if (info.st_nlink == 1) {
    std::string temporary;
    // Made for the user alone until it has the target's owner and mode.
    const int fd = CreateTemporary(folder, stem, 0600, &temporary);
    if (fd >= 0 && TakeOwnerAndMode(fd, info)) return WriteThroughTemporary(pieces, fd, temporary);
    if (fd >= 0) {
      ::unlink(temporary.c_str());
      ::close(fd);
    }
  }
  return WriteInPlace(pieces);
}

FileWriteResult FileWriter::WriteThroughTemporary(const std::vector<std::string_view>& pieces, int fd,
                                                  const std::string& temporary) {
  bool written = true;
  for (const std::string_view piece : pieces) {
    written = WriteAll(fd, piece);
    if (!written) break;
  }
  written = written && ::fsync(fd) == 0;
  // The lock is held through the rename, so that no other save's cleaning takes the file.
  written = written && ::rename(temporary.c_str(), target_.c_str()) == 0;
  const int error = errno;
  if (!written) ::unlink(temporary.c_str());
  ::close(fd);
  if (!written) return Fail(FileWriteResult::WriteFailed, error);
  SyncFolder(FolderOf(target_));
  return FileWriteResult::Written;
}

FileWriteResult FileWriter::WriteInPlace(const std::vector<std::string_view>& pieces) {
  inPlace_ = true;
  const int fd = ::open(target_.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return Fail(FileWriteResult::OpenFailed, errno);
  struct stat opened {};
  if (::fstat(fd, &opened) != 0) {
    const int error = errno;
    ::close(fd);
    return Fail(FileWriteResult::OpenFailed, error);
  }
  if (!Acceptable(opened)) {  // swapped since it was looked at
    ::close(fd);
    return FileWriteResult::OpenFailed;
  }
  off_t length = 0;
  for (const std::string_view piece : pieces) length += static_cast<off_t>(piece.size());
  // Room first, where the file system reserves it: when it cannot be had, the file is
  // cut back to its old length (whatever the reservation added goes again) and nothing
  // else has changed.
  if (length > opened.st_size && ::fallocate(fd, 0, 0, length) != 0 && errno != EOPNOTSUPP && errno != ENOSYS) {
    const int error = errno;
    const int cutBack = ::ftruncate(fd, opened.st_size);
    static_cast<void>(cutBack);  // the first failure is the one to report
    ::close(fd);
    return Fail(FileWriteResult::WriteFailed, error);
  }
  bool written = true;
  off_t offset = 0;
  for (const std::string_view piece : pieces) {
    written = WriteAll(fd, piece, offset);
    if (!written) break;
    offset += static_cast<off_t>(piece.size());
  }
  written = written && ::ftruncate(fd, length) == 0 && ::fsync(fd) == 0;
  int error = errno;
  if (::close(fd) != 0 && written) {
    written = false;
    error = errno;
  }
  if (!written) return Fail(FileWriteResult::WriteFailed, error);
  return FileWriteResult::Written;
}

int FileWriter::OpenForAppending() {
  Reset();
  bool exists = false;
  struct stat info {};
  if (!ResolveTarget(&exists, &info)) return -1;
  // Checked before opening: opening a FIFO or a device can block or act on it.
  if (exists && !Acceptable(info)) return -1;
  const int fd = ::open(target_.c_str(), O_RDWR | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) {
    Fail(FileWriteResult::OpenFailed, errno);
    return -1;
  }
  struct stat opened {};
  if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {  // swapped meanwhile
    notRegular_ = true;
    Fail(FileWriteResult::OpenFailed, EINVAL);
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace kestrava
