// The banner and the usage text.
#include "program/screen_texts.h"

#include "zandrel_version.h"

namespace zandrel {

std::array<std::string, 4> BannerLines() {
  return {"", "Zandrel, version " + std::string(kZandrelVersion) + ".",
          "(C) 2026 The Zandrel team. It reads the disk and never writes to it.", ""};
}

}  // namespace zandrel
