// The main window's fixed texts and the addresses it opens.
#pragma once

#include <string>
#include <string_view>

#include "platform/files.h"

namespace ui {

inline constexpr char16_t kMainWindowTitle[] = u"Fernwick";
inline constexpr char16_t kTipCaption[] = u"提示";
inline constexpr char16_t kSelectServerFirst[] = u"请先选择服务器";
inline constexpr char16_t kConfirmExit[] = u"确定要退出吗?";
inline constexpr char16_t kRegionListFailed[] =
    u"下载大区列表失败，程序将使用上次的大区列表，可能会有\n部分服务器登陆不上去的情况，是否要继续?";
// Both servers failed and there is no list of a previous run to fall back on: OK tries again.
inline constexpr char16_t kRegionListFailedNoPrevious[] =
    u"下载大区列表失败，并且没有上次的大区列表可用，请检查网络连接。是否重试?";
// The same when the list could not be written into the game folder.
inline constexpr char16_t kRegionListFolderNotWritable[] =
    u"游戏目录无法写入，无法保存大区列表，请确认游戏目录可以写入。程序将使用上次的大区列表，\n是否要继续?";
// Shown when the game's server address file cannot be written; nothing is started then.
inline constexpr char16_t kCannotWriteServerFile[] =
    u"无法写入服务器地址文件 ipaddress.ini，请确认游戏目录可以写入后重试。";
inline constexpr char16_t kErrorPrefix[] = u"错误：";

// The two tips of the test-server gate, with the official web site's host in their texts.
struct GateTips {
  std::u16string testServerTitle;
  std::u16string testServerText;
  std::u16string normalServerTitle;
  std::u16string normalServerText;
};
GateTips DefaultGateTips(std::u16string_view websiteHost);

// "Ver a.b.c.d  当前连接服务器: <default patch server>"
std::u16string StatusLineText(std::u16string_view defaultPatchServer);

// Pages of the two web buttons: the manual update package (the test-server variant once a test
// server was entered) and the DirectX runtime.
std::u16string UpdatePackagePage(std::u16string_view websiteHost, bool testServersEntered);
std::u16string DirectXPage(std::u16string_view websiteHost);

// The news pane's page when a news page cannot be loaded, in the skin's colours.
std::u16string NewsUnavailablePage();

// The first news page: key "url" of section "URL" in the region list of directory.
std::u16string FirstNewsAddress(const platform::Path& directory);

// What the test-server gate decides for an entry.
enum class EntryGate {
  kEnter,         // go on
  kAskTestTip,    // a test server not entered before: ask, and remember it on OK
  kRefuseNormal,  // a client that entered a test server enters no normal server
};
EntryGate CheckEntryGate(bool isTestServer, bool alreadyListed, bool listEmpty);

}  // namespace ui
