// DOS-style file services on the host's file system: names found whatever their letter case.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "machine/emulated/image/file_identity.h"
#include "machine/machine.h"

namespace zandrel {

// True when `name` matches the DOS wildcard `pattern`, letters a to z compared case-free:
// `?` stands for exactly one character, `*` for any run of characters (dots included), and
// a pattern ending in ".*" also matches every name that the pattern before it matches
// ("*.*" matches every name, "REPORT.*" matches "report").
bool DosNameMatches(std::string_view pattern, std::string_view name);

// The report file's services. A name is a path whose parts are separated by "\" or "/"; a
// leading separator starts at the host's root, otherwise at the working folder. Every part
// is looked up as DOS would, regardless of letter case: an exact match first, otherwise the
// first case-free match in byte order. Only files opened here are ever written.
class DosFiles {
 public:
  // Ignores SIGXFSZ for the process, so that a file-size limit shows as a failed write.
  // `disks` are the machine's disk images, and the files behind its block devices: none of
  // them is ever opened for writing.
  // `errors` gets a line for a failed write whose bytes could not be taken back.
  DosFiles(std::vector<FileIdentity> disks, std::ostream& errors);
  ~DosFiles();
  DosFiles(const DosFiles&) = delete;
  DosFiles& operator=(const DosFiles&) = delete;

  // Searches for an ordinary file: a regular file (or a link to one) whose name does not
  // begin with a dot. `*` and `?` are wildcards in the last part only. A folder of the path
  // that does not exist gives kNotFound; a folder that cannot be read gives kFailed. A name of
  // one of DOS's devices (CON, PRN, AUX, NUL, CLOCK$, COM1 to COM4, LPT1 to LPT3, with any
  // extension) names the device, which is no ordinary file: kNotFound.
  FileSearchResult FindFile(std::string_view pattern);

  // Creates a new file with the last part of `name` exactly as given, in the folder found
  // case-free, and opens it for writing. Returns the handle, or -1 when the name holds a
  // wildcard or is a device's, the folder is missing, any entry of that name exists (whatever
  // its case, even one made since the last search) or the host refuses.
  int CreateNewFile(std::string_view name);

  // Opens the existing regular file found case-free for writing after its contents.
  // Returns the handle, or -1 when the name holds a wildcard or is a device's, no such file
  // exists, the file is one of the disks (under any name, or behind a disk that is a block
  // device) or the host refuses.
  int OpenForAppend(std::string_view name);

  // Writes every byte of `bytes` to a file opened here; false on any failure (also for a
  // handle that was not opened here or is closed). A write that fails part of the way
  // takes back the bytes that reached the file, so the file ends where it ended before;
  // when that is not possible, one line on `errors` says so.
  bool WriteFile(int handle, std::string_view bytes);

  // Closes a file opened here; its handle is refused from then on. False when the host's
  // close fails (the last bytes may not have reached the disk) or the handle is not open.
  bool CloseFile(int handle);

  // Closes every open file; their handles are refused from then on.
  void CloseAll();

  // The host path of the file last opened here under the DOS name `name` (as CreateNewFile
  // or OpenForAppend was given it), open or closed since; "" when none was.
  std::string HostPathOf(std::string_view name) const;

 private:
  struct OpenFile {
    int fd;            // the host descriptor, which is also the handle
    std::string name;  // as the program named it
  };
  int Track(int fd, std::string_view name, const std::string& host_path);
  bool IsDisk(const FileIdentity& file) const;
  void TakeBack(const OpenFile& file, std::size_t written, int write_error);
  const std::vector<FileIdentity> disks_;
  std::ostream& errors_;
  std::vector<OpenFile> open_;  // the files opened here and not yet closed
  // Each DOS name opened here, and the host path it was found or made at.
  std::vector<std::pair<std::string, std::string>> host_paths_;
};

}  // namespace zandrel
