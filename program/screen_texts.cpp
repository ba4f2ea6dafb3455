// The banner.
#include "program/screen_texts.h"

#include "report_texts/lines.h"
#include "zandrel_version.h"

namespace zandrel {

std::array<std::string, 4> BannerLines() {
  return {"", report_texts::kTitleStart + std::string(kZandrelVersion) + ".",
          std::string(report_texts::kMakersLine), ""};
}

}  // namespace zandrel
