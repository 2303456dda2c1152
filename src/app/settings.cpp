/*
 * Reads and writes PatchInfo.ini through the platform's profile functions, finding the file in the
 * current directory anew at each call. Every read goes through ReadValue with an empty default and
 * a buffer size for its kind of value, so a missing key reads as empty. Tips replace their
 * defaults only when non-empty. Download limits keep the defaults of net::DownloadLimits when a
 * value is bad or out of range.
 */
#include "app/settings.h"

#include <charconv>

#include "branding.h"
#include "engine/launcher_version.h"
#include "net/rate_limit.h"
#include "platform/files.h"
#include "platform/key_store.h"
#include "platform/profile.h"
#include "platform/text.h"

namespace app {
namespace {

// Buffer sizes, in characters, handed to GetProfileString for each kind of value.
constexpr std::size_t kSelectionChars = 1024;
constexpr std::size_t kTipChars = 4096;
constexpr std::size_t kGateChars = 2048;
constexpr std::size_t kNumberChars = 64;
constexpr char16_t kDownloadSection[] = u"vovUdedeDownload";
// Upper bound for ParallelFiles; a larger value is ignored, not clamped.
constexpr std::size_t kMaxParallelFiles = 64;

std::u16string ReadValue(std::u16string_view section, std::u16string_view key, std::size_t bufferChars) {
  return platform::GetProfileString(section, key, u"", PatchInfoPath(), bufferChars);
}

void ReadTip(std::u16string_view section, std::u16string_view key, std::u16string& tip) {
  std::u16string value = ReadValue(section, key, kTipChars);
  // An empty or missing value leaves the caller's default tip in place.
  if (!value.empty()) tip = UnescapeTip(value);
}

}  // namespace

std::filesystem::path PatchInfoPath() {
  return platform::CurrentDirectory() / platform::PathFromWide(kPatchInfoFileName);
}

void WritePatchDefaults() {
  // The patcher's own version, written for the game to read.
  const std::u16string version = engine::LocalPatcherVersion().Text();
  // All three values go out in one call, the version being the patcher's own, in the order given.
  const platform::ProfileValue values[] = {{u"PatchInfo", u"IP", branding::kDefaultPatchServer},
                                           {u"PatchInfo", u"SubForder", u"download"},
                                           {u"PatchInfo", u"PatchVersion", version}};
  platform::WriteProfileStrings(values, PatchInfoPath());
}

RememberedSelection ReadRememberedSelection() {
  return {ReadValue(u"CurrentRegion", u"RegionName", kSelectionChars),
          ReadValue(u"CurrentRegion", u"ServerOrigionName", kSelectionChars)};
}

ServerGateSettings ReadServerGate() {
  return {ReadValue(u"CurrentRegion", u"ServerVersion", kGateChars), ReadValue(u"CurrentRegion", u"OpenTime", kGateChars)};
}

void ReadTips(Tips& tips) {
  ReadTip(u"TipOnEnterTestServer", u"Title", tips.testServerTitle);
  ReadTip(u"TipOnEnterTestServer", u"Text", tips.testServerText);
  ReadTip(u"TipOnEnterNormalServer", u"Title", tips.normalServerTitle);
  ReadTip(u"TipOnEnterNormalServer", u"Text", tips.normalServerText);
}

net::DownloadLimits ReadDownloadLimits() {
  net::DownloadLimits limits;
  const std::string parallel = platform::WideToUtf8(ReadValue(kDownloadSection, u"ParallelFiles", kNumberChars));
  std::size_t files = 0;
  // from_chars has to consume the whole text: "6" gives 6, while "6x", " 6", "" and "-1" fail and
  // keep the default.
  const auto [end, error] = std::from_chars(parallel.data(), parallel.data() + parallel.size(), files);
  // A value of 0 or 65 parses but lies outside 1 to 64, so it is ignored too.
  if (error == std::errc() && end == parallel.data() + parallel.size() && files >= 1 && files <= kMaxParallelFiles) {
    limits.parallelFiles = files;
  }
  const std::string rate = platform::WideToUtf8(ReadValue(kDownloadSection, u"LimitRate", kNumberChars));
  // An empty rate, or one ParseRate refuses, leaves 0.
  limits.bytesPerSecond = net::ParseRate(rate).value_or(0);
  return limits;
}

std::u16string UnescapeTip(std::u16string_view value) {
  std::u16string text;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != u'\\') {
      text += value[i];
    } else if (++i < value.size() && value[i] == u'n') {
      text += u'\n';
    }
  }
  return text;
}

std::optional<std::u16string> ReadGameRegistryVersion() {
  // OpenOrCreate leaves the key in place even when "Version" is missing and the result is nullopt.
  return platform::KeyStore::OpenOrCreate(kGameRegistryKey).GetString(u"Version");
}

}  // namespace app
