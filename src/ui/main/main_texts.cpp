/*
 * Builds the main window's fixed texts and web addresses from the website host, the launcher's own
 * version and the region list file in the start directory, and decides whether the test-server
 * gate lets an entry through.
 */
#include "ui/main/main_texts.h"

#include "engine/launcher_version.h"
#include "engine/region_list_fetch.h"
#include "platform/profile.h"
#include "platform/text.h"

namespace ui {

// The host is put into both tips so the player is pointed at the official site for the standard
// installer; both titles are kTipCaption.
GateTips DefaultGateTips(std::u16string_view websiteHost) {
  const std::u16string host(websiteHost);
  return {kTipCaption,
          u"您现在选择的是精英测试服务器，进入此服务器可能需要下载特殊的测试服补丁，并且无法再使用此客户端进入普通大区。"
          u"您确认要这么做么？（如果您需要同时在普通大区进行游戏，可至官方网站" +
              host + u"重新下载标准的客户端安装包）",
          kTipCaption,
          u"您的客户端已经下载了精英测试服务器的补丁，目前只支持精英测试服务器的游戏内容。"
          u"如果您想进入此服务器，可至官方网站" +
              host + u"重新下载标准的客户端安装包。"};
}

std::u16string StatusLineText(std::u16string_view defaultPatchServer) {
  // Each of the four version parts is widened to int64 for FormatText's argument list.
  const auto v = engine::LocalPatcherVersion().parts;
  return platform::FormatText(u"Ver %d.%d.%d.%d", {std::int64_t{v[0]}, std::int64_t{v[1]}, std::int64_t{v[2]},
                                                    std::int64_t{v[3]}}) +
         u"  " + u"当前连接服务器: " + std::u16string(defaultPatchServer);
}

std::u16string UpdatePackagePage(std::u16string_view websiteHost, bool testServersEntered) {
  return u"http://" + std::u16string(websiteHost) + (testServersEntered ? u"/testgxb.html" : u"/gxb.html");
}

std::u16string DirectXPage(std::u16string_view websiteHost) {
  return u"http://" + std::u16string(websiteHost) + u"/Driectx.html";
}

std::u16string NewsUnavailablePage() {
  return u"<!DOCTYPE html><html><head><meta charset='utf-8'></head>"
         u"<body style='margin:0;background:#101820;color:#ffc800;font:14px sans-serif;"
         u"display:flex;align-items:center;justify-content:center;height:100vh;text-align:center'>"
         u"<p>新闻页面暂时无法打开，请稍后再试。</p></body></html>";
}

std::u16string FirstNewsAddress(const platform::Path& directory) {
  // Reads the region list file in the start directory, with an empty default when the key is
  // missing.
  return platform::GetProfileString(u"URL", u"url", u"", directory / engine::kRegionListFileName, 2048);
}

// Cases: a listed test server enters; an unlisted test server asks; a normal server enters only
// while no test server is listed, so having entered one refuses every normal server.
EntryGate CheckEntryGate(bool isTestServer, bool alreadyListed, bool listEmpty) {
  if (isTestServer) return alreadyListed ? EntryGate::kEnter : EntryGate::kAskTestTip;
  return listEmpty ? EntryGate::kEnter : EntryGate::kRefuseNormal;
}

}  // namespace ui
