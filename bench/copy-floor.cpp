// What a one-thread scan of a cached file cannot get below: the file read in 256 KiB blocks as
// zandrel's host side reads it, and the two magic places of every sector looked at, with none,
// one or both of the copies that a BIOS read-ahead scan makes (eight sectors into the read-ahead
// cache, then each sector out of it into the sector buffer). Only the benchmark uses it.
//
// usage: copy-floor none|cache|sector FILE     prints the number of sectors looked at
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

constexpr std::size_t kSector = 512;
constexpr std::size_t kCacheBytes = 8 * kSector;
constexpr std::size_t kBlockBytes = 512 * kSector;

alignas(4096) unsigned char block[kBlockBytes];
alignas(64) unsigned char cache[kCacheBytes];
alignas(64) unsigned char sector[kSector];

// Through the C library's copy, as zandrel copies (base/copy_bytes.cpp): kept out of line, since
// the compiler expands a memcpy of a constant size into `rep movsq`, which is slow for 512 bytes
// and would make the copies look dearer than the program's.
#if defined(__clang__)
[[gnu::noinline]]
#else
[[gnu::noipa]]
#endif
void Copy(void* to, const void* from, std::size_t count) {
  std::memcpy(to, from, count);
}

// The disklabel's magic at the sector's start and the superblock's at offset 348 of its last
// sector: what the scan tests on every sector.
unsigned Looks(const unsigned char* s) {
  return (s[0] == 0x57 && s[1] == 0x45 && s[2] == 0x56 && s[3] == 0x82) + (s[348] == 0x19);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: copy-floor none|cache|sector FILE\n");
    return 2;
  }
  const std::string_view mode = argv[1];
  const int copies = mode == "none" ? 0 : mode == "cache" ? 1 : mode == "sector" ? 2 : -1;
  if (copies < 0) {
    std::fprintf(stderr, "copy-floor: no mode %s\n", argv[1]);
    return 2;
  }
  const int fd = open(argv[2], O_RDONLY);
  if (fd < 0) {
    std::perror(argv[2]);
    return 1;
  }
  std::uint64_t sectors = 0;
  std::uint64_t found = 0;
  for (off_t at = 0;; at += static_cast<off_t>(kBlockBytes)) {
    const ssize_t got = pread(fd, block, kBlockBytes, at);
    if (got < 0) {
      std::perror(argv[2]);
      return 1;
    }
    if (got == 0) break;
    for (std::size_t c = 0; c + kCacheBytes <= static_cast<std::size_t>(got); c += kCacheBytes) {
      const unsigned char* eight = block + c;
      if (copies >= 1) {
        Copy(cache, eight, kCacheBytes);
        eight = cache;
      }
      for (std::size_t s = 0; s < kCacheBytes; s += kSector) {
        const unsigned char* one = eight + s;
        if (copies == 2) {
          Copy(sector, one, kSector);
          one = sector;
        }
        found += Looks(one);
        ++sectors;
      }
    }
  }
  close(fd);
  // The count of magic hits keeps the looks from being optimised away.
  std::printf("%llu sectors, %llu hits\n", static_cast<unsigned long long>(sectors),
              static_cast<unsigned long long>(found));
  return 0;
}
