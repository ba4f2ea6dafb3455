// DOS-style file services on the host's file system.
#include "machine/emulated/host/dos_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "base/characters.h"

namespace zandrel {
namespace {

bool HasWildcard(std::string_view name) { return name.find_first_of("*?") != std::string_view::npos; }

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The devices of DOS itself. A last part whose name before the first dot is one of them names
// the device, whatever its extension and folder, and never a file: FreeDOS's search finds it
// with the device attribute, and an open or a create reaches the device.
constexpr std::string_view kDosDevices[] = {"CON",  "PRN",  "AUX",  "NUL",  "CLOCK$", "COM1",
                                            "COM2", "COM3", "COM4", "LPT1", "LPT2",   "LPT3"};

bool IsDeviceName(std::string_view part) {
  const std::string_view name = part.substr(0, part.find('.'));
  return std::any_of(std::begin(kDosDevices), std::end(kDosDevices),
                     [name](std::string_view device) { return SameCaseFree(name, device); });
}

bool IsFolder(mode_t mode) { return S_ISDIR(mode); }
bool IsRegularFile(mode_t mode) { return S_ISREG(mode); }

// `*` and `?` as in a shell pattern, letters compared case-free.
bool WildcardMatches(std::string_view pattern, std::string_view name) {
  std::size_t p = 0;
  std::size_t n = 0;
  std::size_t star = std::string_view::npos;  // position of the last `*` seen in the pattern
  std::size_t star_name = 0;                  // where the name stood when that `*` was seen
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_name = n;
    } else if (p < pattern.size() && (pattern[p] == '?' || ToCapital(pattern[p]) == ToCapital(name[n]))) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      // Let the last `*` take one more character and try again from there.
      p = star + 1;
      n = ++star_name;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// A name cut into its parts: the folders to walk through and the last part.
struct DosPath {
  std::string start;                 // host folder the walk begins in: "/" or "."
  std::vector<std::string> folders;  // parts before the last; empty parts are dropped
  std::string last;                  // "" when the name ends with a separator
};

DosPath SplitName(std::string_view name) {
  DosPath path;
  path.start = !name.empty() && IsSeparator(name.front()) ? "/" : ".";
  std::string part;
  for (char c : name) {
    if (!IsSeparator(c)) {
      part.push_back(c);
      continue;
    }
    if (!part.empty()) path.folders.push_back(part);
    part.clear();
  }
  path.last = part;
  return path;
}

std::string HostJoin(const std::string& folder, std::string_view entry) {
  std::string joined = folder;
  if (joined.back() != '/') joined.push_back('/');
  joined.append(entry);
  return joined;
}

enum class Lookup { kFound, kMissing, kFailed };

struct Entry {
  Lookup lookup = Lookup::kMissing;
  std::string host_path;  // set when found
};

using Folder = std::unique_ptr<DIR, int (*)(DIR*)>;

Folder OpenFolder(const std::string& host_path) { return Folder(opendir(host_path.c_str()), closedir); }

Lookup FailedListing() { return errno == ENOENT || errno == ENOTDIR ? Lookup::kMissing : Lookup::kFailed; }

// The entry `part` of `folder` of a type that `wanted` accepts: the exact name first,
// otherwise the case-free match first in byte order.
Entry FindEntry(const std::string& folder, const std::string& part, bool (*wanted)(mode_t)) {
  const std::string exact = HostJoin(folder, part);
  struct stat info;
  if (stat(exact.c_str(), &info) == 0 && wanted(info.st_mode)) return {Lookup::kFound, exact};
  const Folder listing = OpenFolder(folder);
  if (!listing) return {FailedListing(), ""};
  std::optional<std::string> best;
  while (const dirent* item = readdir(listing.get())) {
    const std::string_view name = item->d_name;
    if (name == "." || name == ".." || !SameCaseFree(name, part)) continue;
    if (best && name >= *best) continue;
    if (fstatat(dirfd(listing.get()), item->d_name, &info, 0) != 0 || !wanted(info.st_mode)) continue;
    best = name;
  }
  if (!best) return {Lookup::kMissing, ""};
  return {Lookup::kFound, HostJoin(folder, *best)};
}

// The host folder that holds the last part of `path`.
Entry FindFolder(const DosPath& path) {
  Entry at{Lookup::kFound, path.start};
  for (const std::string& part : path.folders) {
    at = FindEntry(at.host_path, part, IsFolder);
    if (at.lookup != Lookup::kFound) return at;
  }
  return at;
}

// True when `folder` lists an entry of any type named `part` in any letter case. A folder
// that cannot be listed is not known to hold one.
bool HoldsNameCaseFree(const std::string& folder, std::string_view part) {
  const Folder listing = OpenFolder(folder);
  if (!listing) return false;
  while (const dirent* item = readdir(listing.get())) {
    if (SameCaseFree(item->d_name, part)) return true;
  }
  return false;
}

// The host folder, found case-free, that is to hold the last part of a name to be created or
// opened, and that part; nothing for a name with a wildcard, without a last part, in a folder
// that is not there, or of a device.
struct Target {
  std::string folder;
  std::string last;
};

std::optional<Target> TargetOf(std::string_view name) {
  if (HasWildcard(name)) return std::nullopt;
  DosPath path = SplitName(name);
  if (path.last.empty() || IsDeviceName(path.last)) return std::nullopt;
  Entry folder = FindFolder(path);
  if (folder.lookup != Lookup::kFound) return std::nullopt;
  return Target{std::move(folder.host_path), std::move(path.last)};
}

}  // namespace

bool DosNameMatches(std::string_view pattern, std::string_view name) {
  if (WildcardMatches(pattern, name)) return true;
  return pattern.ends_with(".*") && WildcardMatches(pattern.substr(0, pattern.size() - 2), name);
}

DosFiles::DosFiles(std::vector<FileIdentity> disks, std::ostream& errors)
    : disks_(std::move(disks)), errors_(errors) {
  std::signal(SIGXFSZ, SIG_IGN);
}

DosFiles::~DosFiles() { CloseAll(); }

FileSearchResult DosFiles::FindFile(std::string_view pattern) {
  const DosPath path = SplitName(pattern);
  const Entry folder = FindFolder(path);
  if (folder.lookup == Lookup::kMissing) return FileSearchResult::kNotFound;
  if (folder.lookup == Lookup::kFailed) return FileSearchResult::kFailed;
  if (path.last.empty() || path.last.front() == '.') return FileSearchResult::kNotFound;
  // A device is no ordinary file, even where the host folder holds a file of its name.
  if (!HasWildcard(path.last) && IsDeviceName(path.last)) return FileSearchResult::kNotFound;

  struct stat info;
  if (!HasWildcard(path.last) && stat(HostJoin(folder.host_path, path.last).c_str(), &info) == 0 &&
      S_ISREG(info.st_mode)) {
    return FileSearchResult::kFound;
  }
  const Folder listing = OpenFolder(folder.host_path);
  if (!listing) {
    return FailedListing() == Lookup::kMissing ? FileSearchResult::kNotFound : FileSearchResult::kFailed;
  }
  while (const dirent* item = readdir(listing.get())) {
    const std::string_view name = item->d_name;
    if (name.front() == '.' || !DosNameMatches(path.last, name)) continue;
    if (fstatat(dirfd(listing.get()), item->d_name, &info, 0) == 0 && S_ISREG(info.st_mode)) {
      return FileSearchResult::kFound;
    }
  }
  return FileSearchResult::kNotFound;
}

int DosFiles::CreateNewFile(std::string_view name) {
  const std::optional<Target> target = TargetOf(name);
  if (!target) return -1;
  // DOS holds one entry of a name whatever its letter case.
  if (HoldsNameCaseFree(target->folder, target->last)) return -1;
  // O_EXCL: a file that appeared since the search is still not overwritten.
  const std::string host_path = HostJoin(target->folder, target->last);
  return Track(open(host_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666),
               name, host_path);
}

int DosFiles::OpenForAppend(std::string_view name) {
  const std::optional<Target> target = TargetOf(name);
  if (!target) return -1;
  const Entry file = FindEntry(target->folder, target->last, IsRegularFile);
  if (file.lookup != Lookup::kFound) return -1;
  // A disk is never opened for writing, whatever name or link leads to it.
  struct stat info;
  if (stat(file.host_path.c_str(), &info) != 0 || IsDisk(IdentityOf(info))) return -1;
  // Without waiting: a named pipe that took the name since the lookup would hold an open for
  // writing until a reader comes, for ever.
  const int fd =
      open(file.host_path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return -1;
  // Only a regular file is written, even if a device or a disk took the name since the lookup.
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || IsDisk(IdentityOf(info)) ||
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    close(fd);
    return -1;
  }
  return Track(fd, name, file.host_path);
}

bool DosFiles::WriteFile(int handle, std::string_view bytes) {
  const auto file = std::find_if(open_.begin(), open_.end(),
                                 [handle](const OpenFile& open) { return open.fd == handle; });
  if (file == open_.end()) return false;
  const char* next = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t written = write(handle, next, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      TakeBack(*file, bytes.size() - left, written < 0 ? errno : ENOSPC);
      return false;
    }
    next += written;
    left -= static_cast<std::size_t>(written);
  }
  return true;
}

// The file then ends where it ended before the write (a reader never finds part of a line),
// but nothing is cut that was there before it, nor what another writer put after it.
void DosFiles::TakeBack(const OpenFile& file, std::size_t written, int write_error) {
  if (written == 0) return;
  std::string reason;
  struct stat info;
  // Where the written bytes end: the file offset, for a file opened to append too.
  const off_t end = lseek(file.fd, 0, SEEK_CUR);
  const off_t start = end - static_cast<off_t>(written);
  if (end < 0 || fstat(file.fd, &info) != 0) {
    reason = std::strerror(errno);
  } else if (info.st_size > end) {
    reason = "the file has grown past them";
  } else if (info.st_size > start && ftruncate(file.fd, start) != 0) {
    reason = std::strerror(errno);
  }
  if (reason.empty()) return;
  errors_ << "zandrel: " << Printable(file.name) << ": a write failed ("
          << std::strerror(write_error) << ") and the " << written
          << " bytes of it that reached the file could not be taken back: " << reason << '\n';
}

bool DosFiles::CloseFile(int handle) {
  const auto file = std::find_if(open_.begin(), open_.end(),
                                 [handle](const OpenFile& open) { return open.fd == handle; });
  if (file == open_.end()) return false;
  open_.erase(file);
  // Not retried on EINTR: on Linux the descriptor is gone whatever close answers.
  return close(handle) == 0;
}

void DosFiles::CloseAll() {
  for (const OpenFile& file : open_) close(file.fd);
  open_.clear();
}

bool DosFiles::IsDisk(const FileIdentity& file) const {
  return std::find(disks_.begin(), disks_.end(), file) != disks_.end();
}

std::string DosFiles::HostPathOf(std::string_view name) const {
  for (auto at = host_paths_.rbegin(); at != host_paths_.rend(); ++at) {
    if (at->first == name) return at->second;
  }
  return "";
}

int DosFiles::Track(int fd, std::string_view name, const std::string& host_path) {
  if (fd < 0) return -1;
  open_.push_back({fd, std::string(name)});
  host_paths_.emplace_back(std::string(name), host_path);
  return fd;
}

}  // namespace zandrel
