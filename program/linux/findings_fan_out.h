// The Linux program's users of a run's findings, all told each finding, the text report last.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "report/report_line.h"
#include "search/findings.h"

namespace zandrel {

// Hands every call to each of `users` in their order, and the scan's to the text report last,
// when the scan has joined it (JoinedTo) and until the scan ends.
class FindingsFanOut final : public Findings {
 public:
  explicit FindingsFanOut(std::vector<Findings*> users) : users_(std::move(users)) {}

  bool WantsUnlisted() const override;
  bool WantsProgress() const override;
  void Begin(const ScanPlan& plan) override;
  void At(std::int32_t lba) override;
  void Searched(std::int32_t lba) override;
  void Label(std::int32_t lba, std::span<const std::uint8_t> sector) override;
  void UnlistedLabel(Unlisted what, std::int32_t lba,
                     std::span<const std::uint8_t> sector) override;
  void Superblock(const SuperblockSighting& sighting) override;
  void Unreadable(std::int32_t lba) override;
  void End(const ScanClosing& closing) override;
  void Started(const Report& report) override;
  void Banner() override;
  void OperatingSystem(std::string_view line) override;
  void Refused(std::string_view message) override;
  void Usage() override;
  void TimedOut() override;
  void Finished(const Report& report, int exit_code) override;
  Findings& JoinedTo(Findings& text) override;

 private:
  // Each user, then the text report while the scan runs.
  template <typename Call>
  void Tell(Call call) {
    for (Findings* user : users_) call(*user);
    if (text_ != nullptr) call(*text_);
  }

  std::vector<Findings*> users_;
  Findings* text_ = nullptr;
};

}  // namespace zandrel
