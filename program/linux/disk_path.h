// A disk named on the Linux command line by its path, in the disk word's place.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zandrel {

// The argument that stands in the disk word's place, once the report file word and -SUPER
// are taken out: the first argument that holds more than blanks and is neither the first
// that ends in ".TXT" nor the first "-SUPER" (both in any case). Nothing when there is none.
std::optional<std::size_t> DiskWordArgument(const std::vector<std::string>& arguments);

// When the disk word's argument holds a "/" and does not end in ".TXT" (in any case), it is
// a disk's path: it is replaced by the disk word 1 and returned as it was typed, whole.
std::optional<std::string> TakeDiskPath(std::vector<std::string>& arguments);

// The hint for a disk word without "/" that is no disk word but names an existing file or
// block device (as `names_disk_file` tells): "zandrel: to scan the file NAME, name it
// ./NAME"; "" otherwise.
std::string DiskFileHint(const std::vector<std::string>& arguments,
                         bool (*names_disk_file)(const std::string& path));

}  // namespace zandrel
