#pragma once
// The one way the program writes a file the user named: parameter files, the log's text
// file, the trend file and every later writer.
//
// What is written: the file the path names. A symbolic link (or a chain of them) is
// followed and stays as it is; a dangling link gets the file it names created. The file
// keeps its owner, group, mode and hard links: every name of it sees the new content.
//
// How a whole new content goes in (Replace):
// - By a rename where that keeps all of the above: for a regular file with one link, in
//   a folder the user may write, whose owner, group and mode a new file of the user can
//   take, and for a file that does not exist yet. The content goes into a temporary file
//   beside the target, is flushed to disk and renamed over the target, so that a save
//   that fails or is killed leaves the previous file whole.
// - Otherwise in place, so that a save works wherever the user could write the file
//   (a second hard link, a folder the user cannot write, another owner's file the user
//   may write). The room for the new content is reserved first, so that a full disk is
//   found before a byte changes where the file system can reserve room; then the new
//   content is written over the old and the file cut to its length. A write that fails
//   after that (or a kill while writing) leaves the file holding the new content only in
//   part.
//
// Refused (OpenFailed), without opening anything that could block or act: anything that
// is not a regular file (folder, FIFO, device, socket), and a file whose mode gives its
// owner no write permission, also when run as the superuser, who could write it anyway.
//
// Temporary files are named ".<name>.XXXXXX.tmp" (hidden, never with the file's own
// extension; a name past 200 bytes is cut) and locked while a save writes them. They are removed on every failure; one
// left by a killed run (its lock gone with its process) is removed the next time the same
// file is saved, and a locked one (a save running in another process) is left alone.
//
// Thread: one object per file and caller; objects for different files may be used on
// different threads at once.

#include <sys/stat.h>

#include <string>
#include <string_view>
#include <vector>

namespace kestrava {

enum class FileWriteResult {
  Written,     // the file holds the whole new content
  OpenFailed,  // refused, or the file could not be created or opened: nothing changed
  WriteFailed, // a write, the flush to disk or the rename failed (see the header for what is left)
};

class FileWriter {
 public:
  // `path` as the user named it; nothing is touched until a call below.
  explicit FileWriter(std::string path);

  // Makes `pieces`, written one after the other (the first failed write stops the
  // save), the whole content of the file.
  FileWriteResult Replace(const std::vector<std::string>& pieces);
  FileWriteResult Replace(std::string_view bytes);

  // Opens the file for reading and appending, creating it (mode 0666 less the umask)
  // when it does not exist, under the same refusals as Replace. Returns the descriptor,
  // which the caller then owns and closes, or -1 (see Reason() and NotARegularFile()).
  int OpenForAppending();

  // After a failed call: the system's text of what failed ("Permission denied" for a
  // file its owner may not write, "Is a directory" or "Invalid argument" for what is not
  // a regular file); empty after a call that succeeded.
  const std::string& Reason() const { return reason_; }
  // After a call: the target was refused because it is not a regular file.
  bool NotARegularFile() const { return notRegular_; }
  // After Replace: the file was written in place rather than replaced by a rename.
  bool WroteInPlace() const { return inPlace_; }

 private:
  FileWriteResult ReplaceWith(const std::vector<std::string_view>& pieces);
  // Finds the file `path_` names into `target_`; false (with the reason) on failure.
  bool ResolveTarget(bool* exists, struct stat* info);
  // Refuses what is not a regular file or gives its owner no write permission.
  bool Acceptable(const struct stat& info);
  FileWriteResult Fail(FileWriteResult result, int error);
  FileWriteResult WriteThroughTemporary(const std::vector<std::string_view>& pieces, int fd,
                                        const std::string& temporary);
  FileWriteResult WriteInPlace(const std::vector<std::string_view>& pieces);
  void Reset();

  std::string path_;
  std::string target_;
  std::string reason_;
  bool notRegular_ = false;
  bool inPlace_ = false;
};

}  // namespace kestrava
