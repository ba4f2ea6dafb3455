// The sectors of a failing block device read again, past the page cache where it can be.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <span>
#include <string>

#include "machine/emulated/image/aligned_bytes.h"

namespace zandrel {

// Through the page cache a bad sector fails the whole page around it; this reads a block
// device's sectors past that cache, one logical block at a time, so that a bad one fails only
// the sectors of its own block. On a device that refuses that, the sectors are read one by
// one through the page cache, after a note that says so.
class DirectRereader {
 public:
  // Reads the block device open on `fd`, which must outlive it, whose logical block is
  // `logical_block` bytes. The note, naming `path`, goes to `notes` (may be nullptr), once,
  // in one line.
  DirectRereader(int fd, std::size_t logical_block, std::string path, std::ostream* notes);

  // Reads up to the first of the `count` sectors from `lba` on that fails, into `out`
  // (count * 512 bytes); returns the sectors read before it.
  std::uint32_t ReadUpTo(std::uint64_t lba, std::uint32_t count, std::span<std::uint8_t> out);

 private:
  // Bytes from..to-1 (byte offsets) of the logical block at `block`; returns how many of them,
  // from `from` on, were read.
  std::uint64_t ReadBlock(std::uint64_t block, std::uint64_t from, std::uint64_t to,
                 std::span<std::uint8_t> out);

  int fd_;
  std::size_t logical_block_;
  std::string path_;     // as opened, for the note
  std::ostream* notes_;  // may be nullptr
  bool refused_ = false;  // the device cannot be read past the page cache
  AlignedBytes buffer_;   // one logical block, aligned as O_DIRECT needs
};

}  // namespace zandrel
