// INI profile files in any of their encodings, damaged or not (PatchInfo.ini and
// GameVersionManage.ini lie in the game folder): the parsed file answers as the one-key reader
// does, and values written into the file read back, the earlier ones too.
#include <array>

#include "fuzz_support.h"
#include "platform/profile.h"

namespace {

struct Key {
  std::u16string_view section;
  std::u16string_view key;
};
constexpr std::array<Key, 5> kKeys = {{{u"CurrentRegion", u"RegionName"},
                                       {u"CurrentRegion", u"ServerName"},
                                       {u"PatchInfo", u"IP"},
                                       {u"VersionUpdateInfo", u"UpdateTimes"},
                                       {u"S", u"K"}}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Sandbox& sandbox = fuzz::Sandbox::Get();
  sandbox.Reset();
  const platform::Path path = sandbox.Write("PatchInfo.ini", fuzz::Bytes(data, size));

  const platform::ProfileFile parsed = platform::ProfileFile::Load(path);
  for (const Key& k : kKeys) {
    fuzz::Check(parsed.GetString(k.section, k.key, u"-") == platform::GetProfileString(k.section, k.key, u"-", path),
                "the parsed file and the one-key reader disagree on a text");
    fuzz::Check(parsed.GetInt(k.section, k.key, 7) == platform::GetProfileInt(k.section, k.key, 7, path),
                "the parsed file and the one-key reader disagree on a number");
  }

  const std::array<std::u16string_view, 3> values = {u"电信一区", u"[新] 青龙", u"8,12,22,15"};
  for (std::size_t i = 0; i < values.size(); ++i) {
    fuzz::Check(platform::WriteProfileString(kKeys[i].section, kKeys[i].key, values[i], path), "a write failed");
    for (std::size_t j = 0; j <= i; ++j) {
      fuzz::Check(platform::GetProfileString(kKeys[j].section, kKeys[j].key, u"", path) == values[j],
                  "a written value does not read back");
    }
  }
  return 0;
}
