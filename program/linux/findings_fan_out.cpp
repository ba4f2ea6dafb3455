// The Linux program's users of a run's findings.
#include "program/linux/findings_fan_out.h"

#include <algorithm>

namespace zandrel {

bool FindingsFanOut::WantsUnlisted() const {
  return std::any_of(users_.begin(), users_.end(),
                     [](const Findings* user) { return user->WantsUnlisted(); });
}

bool FindingsFanOut::WantsProgress() const {
  return std::any_of(users_.begin(), users_.end(),
                     [](const Findings* user) { return user->WantsProgress(); });
}

void FindingsFanOut::Begin(const ScanPlan& plan) {
  Tell([&](Findings& user) { user.Begin(plan); });
}
void FindingsFanOut::At(std::int32_t lba) {
  Tell([&](Findings& user) { user.At(lba); });
}
void FindingsFanOut::Searched(std::int32_t lba) {
  Tell([&](Findings& user) { user.Searched(lba); });
}
void FindingsFanOut::Label(std::int32_t lba, std::span<const std::uint8_t> sector) {
  Tell([&](Findings& user) { user.Label(lba, sector); });
}
void FindingsFanOut::UnlistedLabel(Unlisted what, std::int32_t lba,
                                   std::span<const std::uint8_t> sector) {
  Tell([&](Findings& user) { user.UnlistedLabel(what, lba, sector); });
}
void FindingsFanOut::Superblock(const SuperblockSighting& sighting) {
  Tell([&](Findings& user) { user.Superblock(sighting); });
}
void FindingsFanOut::Unreadable(std::int32_t lba) {
  Tell([&](Findings& user) { user.Unreadable(lba); });
}
void FindingsFanOut::End(const ScanClosing& closing) {
  Tell([&](Findings& user) { user.End(closing); });
  text_ = nullptr;  // the scan's text report ends with it
}
void FindingsFanOut::Started(const Report& report) {
  Tell([&](Findings& user) { user.Started(report); });
}
void FindingsFanOut::Banner() {
  Tell([](Findings& user) { user.Banner(); });
}
void FindingsFanOut::OperatingSystem(std::string_view line) {
  Tell([&](Findings& user) { user.OperatingSystem(line); });
}
void FindingsFanOut::Refused(std::string_view message) {
  Tell([&](Findings& user) { user.Refused(message); });
}
void FindingsFanOut::Usage() {
  Tell([](Findings& user) { user.Usage(); });
}
void FindingsFanOut::TimedOut() {
  Tell([](Findings& user) { user.TimedOut(); });
}
void FindingsFanOut::Finished(const Report& report, int exit_code) {
  Tell([&](Findings& user) { user.Finished(report, exit_code); });
}

Findings& FindingsFanOut::JoinedTo(Findings& text) {
  text_ = &text;
  return *this;
}

}  // namespace zandrel
