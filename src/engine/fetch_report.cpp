/*
 * Turns transfer failures into the text shown to the player. Retry notices and refusal details are
 * built from a server status, local details from an error code, and LocalFailureError picks the
 * error number a local failure reports.
 */
#include "engine/fetch_report.h"

#include <cerrno>

#include "engine/patch_listener.h"
#include "platform/failure.h"
#include "platform/text.h"

namespace engine {
namespace {

// A status of 0 means no answer came; any other status is shown as its number.
std::u16string Answer(long status) {
  if (status == 0) return u"更新服务器无响应或连接中断";
  return platform::FormatText(u"服务器回答 %d", {std::int64_t{status}});
}

// Also true, where the platform defines EDQUOT, for a used-up quota, so LocalFailureError reports
// both as a full disk.
bool IsDiskFull(std::error_code error) {
  if (error == std::errc::no_space_on_device) return true;
#ifdef EDQUOT
  return error.value() == EDQUOT;  // the user's quota is used up (Windows has no such error)
#else
  return false;
#endif
}

// Checked in order: disk full, no permission, read-only, an empty code; anything else gets the
// platform's own error text.
std::u16string Cause(std::error_code error) {
  if (IsDiskFull(error)) return u"硬盘容量不足";
  if (error == std::errc::permission_denied || error == std::errc::operation_not_permitted) return u"没有写入权限";
  if (error == std::errc::read_only_file_system) return u"文件系统只读";
  if (!error) return u"无法写入";
  return platform::Utf8ToWide(platform::ErrorText(error));
}

}  // namespace

// The file count is added only when more than one file is failing; for example, try 3 over 2 files
// gives the longer form with both numbers.
std::u16string RetryNotice(std::uint32_t attempt, long status, std::size_t files) {
  if (files > 1) {
    return platform::FormatText(u"正在重试（第 %u 次，共 %u 个文件）：%s",
                                {std::uint64_t{attempt}, std::uint64_t{files}, Answer(status)});
  }
  return platform::FormatText(u"正在重试（第 %u 次）：%s", {std::uint64_t{attempt}, Answer(status)});
}

std::u16string RefusedDetail(std::u16string_view file, long status) {
  return std::u16string(file) + u"：" + Answer(status);
}

std::u16string LocalDetail(std::u16string_view file, std::error_code error) {
  return std::u16string(file) + u"：" + Cause(error);
}

unsigned LocalFailureError(std::error_code error) {
  return IsDiskFull(error) ? kErrorDiskFull : kErrorCannotOpenFile;
}

}  // namespace engine
