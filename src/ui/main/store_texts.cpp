/*
 * Turns a store task's stage, byte counts and ending into the texts the progress window and its
 * end box show. StoreEndMessage first takes the task's own ending text (install or repair); when
 * that is empty for the result, it falls back to FailureEnd, which names the task inside a shared
 * failure text. Sizes go through SizeText: whole KB below one MiB, tenths of a MB above.
 */
#include "ui/main/store_texts.h"

#include "platform/text.h"

namespace ui {
namespace {

using engine::StoreResult;
using engine::StoreStage;

std::u16string Number(std::uint64_t value) { return platform::Utf8ToWide(std::to_string(value)); }

// Any other result gives an empty text, which sends StoreEndMessage on to FailureEnd.
std::u16string RepairEnd(StoreResult result, const engine::StoreReport& report) {
  switch (result) {
    case StoreResult::kWhole: return u"检查完毕，游戏文件完好，无需修复。";
    case StoreResult::kRepaired: return u"修复完成，共修复了 " + Number(MendedFiles(report)) + u" 个文件。";
    case StoreResult::kNotInstalled: return u"此目录中没有已安装的游戏版本，无法修复。";
    case StoreResult::kNoRecord:
      // onlyNewerRecords: the server holds records only for newer versions, so the player is told
      // to update first; otherwise the server offers no repair at all.
      return report.onlyNewerRecords ? u"服务器上没有当前游戏版本的修复资料，请先更新游戏后再修复。"
                                     : u"此服务器不提供游戏修复，请下载手动更新包。";
    default: return {};
  }
}

std::u16string InstallEnd(StoreResult result) {
  if (result == StoreResult::kInstalled) return u"游戏安装完成。";
  if (result == StoreResult::kNoRecord) return u"此服务器不提供游戏安装，请下载完整的客户端安装包。";
  return {};
}

// Results without their own case, including a kNoRecord or kInstalled that reached here, get the
// general failure text.
std::u16string FailureEnd(engine::StoreTask task, StoreResult result) {
  const std::u16string what = task == engine::StoreTask::kInstall ? u"安装" : u"修复";
  switch (result) {
    case StoreResult::kRefused: return u"服务器上的游戏资料未通过签名验证，已停止" + what + u"。";
    case StoreResult::kNoConnection: return u"无法连接补丁服务器，请检查网络连接后重试。";
    case StoreResult::kHardwareFault: return u"写入的文件无法正确读回，磁盘可能有故障，请检查磁盘后重试。";
    case StoreResult::kStopped: return what + u"已中止，下次" + what + u"时将从中断处继续。";
    default: return what + u"失败，请检查网络连接和游戏目录是否可以写入后重试。";
  }
}

}  // namespace

std::u16string SizeText(std::uint64_t bytes) {
  constexpr std::uint64_t kMiB = 1024 * 1024;
  // Rounded up to whole KB: 1 byte gives "1 KB", 1536 gives "2 KB", 0 gives "0 KB".
  if (bytes < kMiB) return Number((bytes + 1023) / 1024) + u" KB";
  // Tenths of a MiB, rounded to nearest: 1572864 bytes gives (15728640 + 524288) / 1048576 = 15,
  // shown as "1.5 MB".
  const std::uint64_t tenths = (bytes * 10 + kMiB / 2) / kMiB;
  return Number(tenths / 10) + u"." + Number(tenths % 10) + u" MB";
}

std::u16string StoreStageText(engine::StoreTask task, StoreStage stage) {
  const bool install = task == engine::StoreTask::kInstall;
  switch (stage) {
    case StoreStage::kConnecting: return u"正在连接补丁服务器";
    case StoreStage::kReadingRecord: return u"正在读取游戏文件清单";
    case StoreStage::kChecking: return u"正在检查游戏文件";
    case StoreStage::kFetching: return install ? u"正在下载游戏文件" : u"正在下载需要修复的文件";
    case StoreStage::kCheckingResult: return u"正在检查写入的文件";
    case StoreStage::kFinishing: return install ? u"正在完成安装" : u"正在完成修复";
  }
  // Reached only for a stage value that none of the cases matches.
  return {};
}

std::u16string StoreProgressLine(StoreStage stage, std::uint64_t done, std::uint64_t total) {
  // Every stage but kFetching reads as checked bytes.
  const std::u16string verb = stage == StoreStage::kFetching ? u"已下载 " : u"已检查 ";
  return verb + SizeText(done) + u" / " + SizeText(total);
}

std::size_t MendedFiles(const engine::StoreReport& report) {
  std::size_t mended = 0;
  for (const engine::StoreFinding& finding : report.findings) {
    // Extra files are left out of the count; every other kind of finding counts as one mended
    // file.
    if (finding.kind != engine::StoreFinding::Kind::kExtra) ++mended;
  }
  return mended;
}

std::u16string StoreEndMessage(engine::StoreTask task, StoreResult result, const engine::StoreReport& report) {
  const std::u16string end = task == engine::StoreTask::kInstall ? InstallEnd(result) : RepairEnd(result, report);
  return end.empty() ? FailureEnd(task, result) : end;
}

std::u16string InstallOffer(std::uint64_t bytesToFetch) {
  return u"此目录中没有安装游戏。是否将游戏安装到此目录?\n需要下载 " + SizeText(bytesToFetch) + u"。";
}

}  // namespace ui
