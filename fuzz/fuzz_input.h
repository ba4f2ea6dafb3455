// Helpers shared by the fuzz targets: reading values off the input, and stopping on a fault.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zandrel::fuzz {

// Takes values from the front of the fuzzer's input. A value that runs past the end reads
// the missing bytes as 0, so every input, however short, is a complete case.
class FuzzInput {
 public:
  FuzzInput(const std::uint8_t* data, std::size_t size) : bytes_(data, size) {}

  std::uint8_t Byte() {
    if (bytes_.empty()) return 0;
    const std::uint8_t value = bytes_.front();
    bytes_ = bytes_.subspan(1);
    return value;
  }
  std::uint16_t Uint16() {
    const std::uint16_t low = Byte();
    return static_cast<std::uint16_t>(low | (Byte() << 8));
  }
  std::uint32_t Uint32() {
    const std::uint32_t low = Uint16();
    return low | (std::uint32_t{Uint16()} << 16);
  }
  // Modular conversion: any 32-bit pattern, negative values included.
  std::int32_t Int32() { return static_cast<std::int32_t>(Uint32()); }

  // Exactly `count` bytes: those left, padded with zeros.
  std::vector<std::uint8_t> Bytes(std::size_t count) {
    std::vector<std::uint8_t> out(count, 0);
    const std::size_t taken = count < bytes_.size() ? count : bytes_.size();
    for (std::size_t i = 0; i < taken; ++i) out[i] = bytes_[i];
    bytes_ = bytes_.subspan(taken);
    return out;
  }
  // Everything left, as text.
  std::string Rest() {
    std::string out(reinterpret_cast<const char*>(bytes_.data()), bytes_.size());
    bytes_ = {};
    return out;
  }
  bool Empty() const { return bytes_.empty(); }

 private:
  std::span<const std::uint8_t> bytes_;
};

// A broken rule: says which and what was seen, then aborts so the fuzzer keeps the input.
[[noreturn]] inline void Fault(std::string_view rule, std::string_view seen) {
  std::fprintf(stderr, "broken rule: %.*s\nseen: \"", static_cast<int>(rule.size()), rule.data());
  for (const char c : seen) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '\n') {
      std::fputs("\\n", stderr);
    } else if (byte < 0x20 || byte >= 0x7F) {
      std::fprintf(stderr, "\\x%02X", byte);
    } else {
      std::fputc(byte, stderr);
    }
  }
  std::fputs("\"\n", stderr);
  std::abort();
}

// With ZANDREL_FUZZ_SHOW set, prints what a case printed, so a saved input can be looked at
// (`ZANDREL_FUZZ_SHOW=1 build-fuzz/fuzz/disklabel_fuzz INPUT`).
inline void Show(std::string_view what, std::string_view text) {
  static const bool show = std::getenv("ZANDREL_FUZZ_SHOW") != nullptr;
  if (!show) return;
  std::fprintf(stderr, "---- %.*s\n%.*s", static_cast<int>(what.size()), what.data(),
               static_cast<int>(text.size()), text.data());
}

// The console's text cut at its line ends ("\n"); a last piece without one is kept too.
inline std::vector<std::string> ConsoleLines(const std::string& console) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < console.size()) {
    const std::size_t end = console.find('\n', at);
    if (end == std::string::npos) {
      lines.push_back(console.substr(at));
      break;
    }
    lines.push_back(console.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

}  // namespace zandrel::fuzz
