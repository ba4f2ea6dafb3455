// The master boot record's partition table: where its entries and their fields lie.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zandrel::mbr {

inline constexpr std::size_t kEntries = 4;
inline constexpr std::size_t kTable = 0x1BE;  // the first of the four 16-byte entries
inline constexpr std::size_t kEntryBytes = 16;
inline constexpr std::size_t kSignature = 510;  // 55h AAh
inline constexpr std::uint8_t kSignature0 = 0x55;
inline constexpr std::uint8_t kSignature1 = 0xAA;

// Fields of an entry, from its start.
inline constexpr std::size_t kBoot = 0;          // 1 byte: 80h bootable
inline constexpr std::size_t kStartChs = 1;      // 3 bytes: DH, CL, CH as INT 13h packs them
inline constexpr std::size_t kType = 4;          // 1 byte
inline constexpr std::size_t kEndChs = 5;        // 3 bytes, as the start
inline constexpr std::size_t kStartLba = 8;      // 4 bytes
inline constexpr std::size_t kSectorCount = 12;  // 4 bytes

// Within a 3-byte CHS field.
inline constexpr std::size_t kChsHead = 0;
inline constexpr std::size_t kChsSector = 1;    // bits 0-5; bits 6-7 are cylinder bits 8-9
inline constexpr std::size_t kChsCylinder = 2;  // cylinder bits 0-7

}  // namespace zandrel::mbr
