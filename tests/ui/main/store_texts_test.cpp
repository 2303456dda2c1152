// What the launcher says of a check, repair or install: sizes as a player reads them, the end
// message of every way a task ends, the files a repair counts as mended.
#include "ui/main/store_texts.h"

#include <gtest/gtest.h>

#include "platform/text.h"

namespace ui {
namespace {

using engine::StoreFinding;
using engine::StoreResult;
using engine::StoreTask;

// True when part occurs anywhere in text, so each end message is checked by one fragment and the
// wording around it may change.
bool Says(const std::u16string& text, std::u16string_view part) { return text.find(part) != std::u16string::npos; }

// Below a megabyte, sizes round up to whole KB (1 byte is 1 KB, 1025 is 2 KB, 1048575 is 1024 KB,
// 0 stays 0 KB). From 1048576 bytes they show MB with one decimal (1572864 / 1048576 = 1.5 MB).
// There is no larger unit: 3221225472 bytes reads 3072.0 MB.
TEST(StoreTextsTest, SizesAreRoundedAsAPlayerReadsThem) {
  const struct {
    std::uint64_t bytes;
    const char16_t* text;
  } cases[] = {{0, u"0 KB"}, {1, u"1 KB"}, {1024, u"1 KB"}, {1025, u"2 KB"}, {1048575, u"1024 KB"},
               {1048576, u"1.0 MB"}, {1572864, u"1.5 MB"}, {10 * 1048576 - 1, u"10.0 MB"}, {3221225472ull, u"3072.0 MB"}};
  for (const auto& c : cases) EXPECT_EQ(SizeText(c.bytes), c.text) << c.bytes;
  // Checking and fetching each put their own words before done / total, and both sides use the
  // size format above.
  EXPECT_EQ(StoreProgressLine(engine::StoreStage::kChecking, 1048576, 3145728), u"已检查 1.0 MB / 3.0 MB");
  EXPECT_EQ(StoreProgressLine(engine::StoreStage::kFetching, 512, 2048), u"已下载 1 KB / 2 KB");
}

// Extra files are kept, so they are not among the mended; the game's own files that were missing
// and pack entries are.
TEST(StoreTextsTest, ARepairCountsTheMissingAndDamagedButNotTheExtra) {
  engine::StoreReport report;
  // Three findings are missing or damaged, whatever their two flags. Only the kExtra one is left
  // out, so the count is 3.
  report.findings = {{StoreFinding::Kind::kDamaged, false, false, "bin/game.bin", 10},
                     {StoreFinding::Kind::kMissing, true, false, "MAPS/TOWN.MAP", 10},
                     {StoreFinding::Kind::kMissing, false, true, "bin/config.ini", 10},
                     {StoreFinding::Kind::kExtra, false, false, "mods/my.txt", 4}};
  EXPECT_EQ(MendedFiles(report), 3u);
  // The repaired message carries the count from MendedFiles.
  EXPECT_TRUE(Says(StoreEndMessage(StoreTask::kRepair, StoreResult::kRepaired, report), u"修复了 3 个文件"));
}

TEST(StoreTextsTest, EveryEndSaysWhatCameOfIt) {
  // The two reports differ only in onlyNewerRecords. With kNoRecord, that flag turns the message
  // into a request to update first, and plain gets the no-repair text.
  engine::StoreReport plain, older;
  older.onlyNewerRecords = true;
  const struct {
    StoreTask task;
    StoreResult result;
    const engine::StoreReport* report;
    const char16_t* says;
  } cases[] = {
      {StoreTask::kRepair, StoreResult::kWhole, &plain, u"无需修复"},
      {StoreTask::kRepair, StoreResult::kNoRecord, &older, u"请先更新游戏"},
      {StoreTask::kRepair, StoreResult::kNoRecord, &plain, u"不提供游戏修复"},
      {StoreTask::kRepair, StoreResult::kNoConnection, &plain, u"无法连接补丁服务器"},
      {StoreTask::kRepair, StoreResult::kRefused, &plain, u"签名验证"},
      {StoreTask::kRepair, StoreResult::kHardwareFault, &plain, u"磁盘可能有故障"},
      {StoreTask::kRepair, StoreResult::kFailed, &plain, u"修复失败"},
      {StoreTask::kRepair, StoreResult::kNotInstalled, &plain, u"没有已安装的游戏"},
      {StoreTask::kInstall, StoreResult::kInstalled, &plain, u"安装完成"},
      {StoreTask::kInstall, StoreResult::kFailed, &plain, u"安装失败"},
      {StoreTask::kInstall, StoreResult::kNoConnection, &plain, u"无法连接补丁服务器"},
  };
  for (const auto& c : cases) {
    const std::u16string text = StoreEndMessage(c.task, c.result, *c.report);
    // On failure, the result number and the text as UTF-8 are printed, since a u16string does not
    // print readably.
    EXPECT_TRUE(Says(text, c.says)) << static_cast<int>(c.result) << ": " << platform::WideToUtf8(text);
  }
}

TEST(StoreTextsTest, TheInstallOfferNamesTheDownload) {
  // 1572864 bytes goes through the same size format and reads 1.5 MB.
  EXPECT_TRUE(Says(InstallOffer(1572864), u"需要下载 1.5 MB"));
}

}  // namespace
}  // namespace ui
