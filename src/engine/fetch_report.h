// What the player is told about fetches that fail: the line shown while a file is asked again,
// and, when one is given up, which error and which detail (the file and the server's answer or
// the system's error). Internal to the engine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

namespace engine {

// "正在重试（第 3 次）：服务器回答 503"; status 0: the server did not answer or broke off. With
// more than one file failing, how many: "正在重试（第 3 次，共 2 个文件）：...".
std::u16string RetryNotice(std::uint32_t attempt, long status, std::size_t files = 1);
// Shown in place of the animated line while the downloads are paused.
inline constexpr char16_t kPausedNotice[] = u"下载已暂停";
// "bin/a.dat：服务器回答 404".
std::u16string RefusedDetail(std::u16string_view file, long status);
// "bin/a.dat.p：没有写入权限".
std::u16string LocalDetail(std::u16string_view file, std::error_code error);
// The error id for a local file that cannot be written: a full disk, or one that cannot be
// opened or written for another reason.
unsigned LocalFailureError(std::error_code error);

}  // namespace engine
