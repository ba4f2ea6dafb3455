// Parsing of device setting values: commas, numbers, C/H/S, sector ranges, BIOS options.
#include "machine/emulated/settings/settings.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace zandrel {
namespace {

TEST(SplitDeviceSetting, CutsAtSingleCommasAndKeepsDoubledOnes) {
  struct Case {
    std::string value;
    std::string path;
    std::vector<std::string> options;
  };
  const Case cases[] = {
      {"disk.img", "disk.img", {}},
      {"disk.img,noext,chs=1/2/3", "disk.img", {"noext", "chs=1/2/3"}},
      {"a,,b.img,noext", "a,b.img", {"noext"}},
      {"a,,,b", "a,", {"b"}},
      {"x.img,identify=id,,1.bin", "x.img", {"identify=id,1.bin"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const Parsed<DeviceSetting> split = SplitDeviceSetting(c.value);
    ASSERT_TRUE(split) << split.error;
    EXPECT_EQ(split.value->path, c.path);
    EXPECT_EQ(split.value->options, c.options);
  }
  for (const char* bad : {"", ",noext", "disk.img,", "disk.img,,,", "disk.img,,noext,,,"}) {
    SCOPED_TRACE(bad);
    const Parsed<DeviceSetting> split = SplitDeviceSetting(bad);
    EXPECT_FALSE(split);
    EXPECT_FALSE(split.error.empty());
  }
}

TEST(SplitOption, SeparatesNameAndValueAtTheFirstEquals) {
  const OptionText with = SplitOption("bad=1=2");
  EXPECT_EQ(with.name, "bad");
  ASSERT_TRUE(with.value);
  EXPECT_EQ(*with.value, "1=2");
  const OptionText empty = SplitOption("chs=");
  ASSERT_TRUE(empty.value);
  EXPECT_EQ(*empty.value, "");
  EXPECT_FALSE(SplitOption("noext").value);
}

TEST(ParseNumber, AcceptsDigitsOnlyWithinTheRange) {
  EXPECT_EQ(ParseNumber("0", {}).value, 0u);
  EXPECT_EQ(ParseNumber("18446744073709551615", {}).value, UINT64_MAX);
  EXPECT_EQ(ParseNumber("0065535", {0, 65535}).value, 65535u);
  EXPECT_EQ(ParseNumber("7f", {0, 255}, 16).value, 0x7Fu);
  EXPECT_EQ(ParseNumber("FF", {0, 255}, 16).value, 0xFFu);
  for (const char* bad : {"", "-1", "+1", " 1", "1 ", "1x", "0x10", "18446744073709551616",
                          "99999999999999999999999"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(ParseNumber(bad, {}));
  }
  EXPECT_FALSE(ParseNumber("0", {1, 10}));
  EXPECT_FALSE(ParseNumber("11", {1, 10}));
  EXPECT_FALSE(ParseNumber("100", {0, 255}, 16));
  EXPECT_FALSE(ParseNumber("1g", {}, 16));
  EXPECT_FALSE(ParseNumber("a", {}));
}

TEST(ParseChs, NeedsThreeNumbersEachInItsRange) {
  const Parsed<ChsGeometry> chs = ParseChs("1024/256/0", {1, 1024}, {1, 256}, {0, 63});
  ASSERT_TRUE(chs) << chs.error;
  EXPECT_EQ(chs.value->cylinders, 1024u);
  EXPECT_EQ(chs.value->heads, 256u);
  EXPECT_EQ(chs.value->sectors, 0u);

  for (const char* bad : {"1/2", "1/2/3/4", "1//3", "/1/1", "1/1/", "a/1/1", ""}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(ParseChs(bad, {}, {}, {}));
  }
  // The error names the number that is wrong.
  const Parsed<ChsGeometry> heads = ParseChs("1/257/1", {1, 1024}, {1, 256}, {0, 63});
  ASSERT_FALSE(heads);
  EXPECT_NE(heads.error.find("heads"), std::string::npos) << heads.error;
}

TEST(ParseNumbers, ServesOtherShapesThanChs) {
  const std::array<NumberField, 2> fields{{{"heads", {0, 65535}}, {"sectors", {0, 65535}}}};
  const Parsed<std::vector<std::uint64_t>> pair = ParseNumbers("16/63", fields);
  ASSERT_TRUE(pair) << pair.error;
  EXPECT_EQ(*pair.value, (std::vector<std::uint64_t>{16, 63}));
  EXPECT_FALSE(ParseNumbers("16/65536", fields));
  EXPECT_FALSE(ParseNumbers("16", fields));
}

TEST(SectorRanges, FindsTheFirstListedSectorOfARun) {
  const Parsed<SectorRanges> parsed = ParseSectorRanges("20:5-9:30-30");
  ASSERT_TRUE(parsed) << parsed.error;
  const SectorRanges& bad = *parsed.value;
  EXPECT_EQ(bad.FirstWithin(0, 5), std::nullopt);
  EXPECT_EQ(bad.FirstWithin(0, 6), 5u);
  EXPECT_EQ(bad.FirstWithin(7, 100), 7u);
  EXPECT_EQ(bad.FirstWithin(10, 10), std::nullopt);
  EXPECT_EQ(bad.FirstWithin(10, 11), 20u);
  EXPECT_EQ(bad.FirstWithin(21, 10), 30u);
  EXPECT_EQ(bad.FirstWithin(31, 1000), std::nullopt);
  EXPECT_EQ(bad.FirstWithin(5, 0), std::nullopt);

  // A run that would pass the top of the number range does not wrap around to sector 0.
  const Parsed<SectorRanges> top = ParseSectorRanges("0:18446744073709551615");
  ASSERT_TRUE(top) << top.error;
  EXPECT_EQ(top.value->FirstWithin(UINT64_MAX - 1, 10), UINT64_MAX);

  for (const char* wrong : {"", "9-5", "5:", ":5", "-5", "5-", "5-6-7", "x", "1,2"}) {
    SCOPED_TRACE(wrong);
    EXPECT_FALSE(ParseSectorRanges(wrong));
  }
}

TEST(ParseBiosDiskSetting, AppliesTheOptionsInTheOrderWritten) {
  const Parsed<BiosDiskSetting> parsed = ParseBiosDiskSetting(
      "/img/a,,b,chs=10/4/17,noext,bad=3,edd=0/0/4294967295,chs=1024/256/63,bad=7-8");
  ASSERT_TRUE(parsed) << parsed.error;
  const BiosDiskSetting& s = *parsed.value;
  EXPECT_EQ(s.path, "/img/a,b");
  ASSERT_TRUE(s.chs);
  EXPECT_EQ(s.chs->cylinders, 1024u);  // the later chs= replaces the earlier one
  EXPECT_EQ(s.chs->heads, 256u);
  EXPECT_EQ(s.chs->sectors, 63u);
  ASSERT_TRUE(s.edd);
  EXPECT_EQ(s.edd->sectors, 4294967295u);
  EXPECT_FALSE(s.extensions);
  EXPECT_EQ(s.bad.FirstWithin(0, 10), 3u);  // bad= ranges add up
  EXPECT_EQ(s.bad.FirstWithin(4, 10), 7u);

  const Parsed<BiosDiskSetting> plain = ParseBiosDiskSetting("disk.img");
  ASSERT_TRUE(plain) << plain.error;
  EXPECT_FALSE(plain.value->chs);
  EXPECT_FALSE(plain.value->edd);
  EXPECT_TRUE(plain.value->extensions);
  EXPECT_TRUE(plain.value->bad.Empty());
}

TEST(ParseBiosDiskSetting, RefusesWhatItCannotUse) {
  for (const char* value :
       {"", ",noext", "d.img,", "d.img,fast", "d.img,NOEXT", "d.img,noext=1", "d.img,chs",
        "d.img,chs=0/16/63", "d.img,chs=1025/16/63", "d.img,chs=1/0/63", "d.img,chs=1/257/63",
        "d.img,chs=1/16/64", "d.img,chs=1/16", "d.img,edd=4294967296/16/63", "d.img,edd=1/2",
        "d.img,bad", "d.img,bad=", "d.img,bad=9-3", "d.img,bad=x", "d.img,ide=1"}) {
    SCOPED_TRACE(value);
    const Parsed<BiosDiskSetting> parsed = ParseBiosDiskSetting(value);
    EXPECT_FALSE(parsed);
    EXPECT_FALSE(parsed.error.empty());
    EXPECT_EQ(parsed.error.find('\n'), std::string::npos);
  }
}

}  // namespace
}  // namespace zandrel
