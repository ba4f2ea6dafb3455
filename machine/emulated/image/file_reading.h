// Reading a stretch of an open file, whatever the kernel hands over a call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace zandrel {

// What a read at an offset gave.
struct FileRead {
  std::size_t bytes = 0;  // read from the offset on, without a gap
  int error = 0;          // the errno of the read that failed; 0 when none did
};

// Reads out.size() bytes of `fd` at `offset`, asking again after a partial or an interrupted
// read, until all are read, the file ends or a read fails. Fewer bytes than asked for, with
// `error` 0, means the file ends there; an offset past what the kernel can address counts as
// the end. With `error` set, the `bytes` before the failure were read (through the page cache a
// bad sector fails the whole page around it, and what came before stays good).
FileRead ReadAt(int fd, std::uint64_t offset, std::span<std::uint8_t> out);

// Reads as ReadAt does, from an image that held `image_bytes` bytes when it was opened. Where
// the file ends inside the image's last sector, a partial one, the missing bytes of that
// sector read as zeros and count as read, as QEMU reads an image whose size is no multiple of
// 512. An image that has shrunk to before its last sector ends where the file ends.
FileRead ReadImageAt(int fd, std::uint64_t image_bytes, std::uint64_t offset,
                     std::span<std::uint8_t> out);

// Reads the out.size() / 512 sectors of `fd` from byte `offset` on one read a sector, as
// ReadImageAt reads them (`image_bytes` 0 for a device, whose sectors are whole), up to the
// first that cannot be read whole; returns the bytes read. Through the page cache a bad
// sector fails the whole page around it, a sector read by itself only itself where the
// kernel reads so.
std::size_t ReadSectorsOneByOne(int fd, std::uint64_t image_bytes, std::uint64_t offset,
                                std::span<std::uint8_t> out);

}  // namespace zandrel
