// The version files: curpatchinfo.dat, the patcher version text of patchver.ini and
// GameVersionManage.ini, and the launcher version record patchctl reads from an executable.
// Versions written read back; the bookkeeping decision on any stored record is taken without
// overflow and saves what it decided.
#include <cstring>

#include "engine/installed_version.h"
#include "engine/launcher_version.h"
#include "engine/version_four.h"
#include "engine/version_manager.h"
#include "fuzz_support.h"
#include "platform/profile.h"
#include "platform/text.h"

namespace {

// Any bytes are stored as the file and read back. The value is then rewritten, changed, and must
// read back changed.
void InstalledVersion(fuzz::Sandbox& sandbox, std::string_view bytes) {
  const platform::Path file = sandbox.Write("curpatchinfo.dat", bytes);
  const std::uint32_t version = engine::ReadInstalledVersion(file);
  // A file under four bytes has to read as version 0.
  fuzz::Check(bytes.size() >= 4 || version == 0, "a short file gives a version");
  // XOR with a non-zero constant always changes the value, so a file left untouched by the write
  // cannot pass the read-back.
  fuzz::Check(engine::WriteInstalledVersion(file, version ^ 0x01020304u), "cannot write the installed version");
  fuzz::Check(engine::ReadInstalledVersion(file) == (version ^ 0x01020304u), "a written version reads back different");
}

void PatcherVersion(fuzz::Sandbox& sandbox, std::string_view bytes) {
  const platform::Path file = sandbox.Write("patchver.ini", bytes);
  // PatExeVer of [PatchExeInfo] is read with a 1024-character buffer.
  const std::u16string text = platform::GetProfileString(u"PatchExeInfo", u"PatExeVer", u"", file, 1024);
  const engine::VersionFour version = engine::VersionFour::Parse(text);
  // Whatever Parse makes of the text, its text and packed forms must both give the same version
  // back.
  fuzz::Check(engine::VersionFour::Parse(version.Text()) == version, "a version text reads back different");
  fuzz::Check(engine::VersionFour::FromPacked(version.Packed()) == version, "a packed version unpacks different");
}

void LauncherRecord(std::string_view bytes) {
  // A version found must read exactly from its own text and stand in the bytes right after
  // "autopatch-launcher-version:".
  const auto found = engine::FindLauncherVersion(bytes);
  if (!found) return;
  const std::string text = platform::WideToUtf8(found->Text());
  fuzz::Check(engine::ParseExactVersion(text) == found, "a found version reads back different");
  fuzz::Check(bytes.find("autopatch-launcher-version:" + text) != std::string_view::npos,
              "a version was found that no record holds");
}

// Loads the stored record, runs DecideUpdate, reloads the file and checks that the decision was
// saved.
void Bookkeeping(fuzz::Sandbox& sandbox, std::string_view bytes) {
  const platform::Path file = sandbox.Write("GameVersionManage.ini", bytes);
  engine::VersionManager stored;
  stored.Load(file);
  // The same update again (the counting path) or, for odd inputs, another one.
  const std::uint32_t target = stored.lastTryVersion + (bytes.size() % 2);
  engine::VersionManager record;
  // The decision fills a fresh record. Its last flag is the first byte's parity (false on empty
  // input), and the fourth argument is always false.
  engine::DecideUpdate(record, file, stored.lastBeginVersion, target, false, !bytes.empty() && bytes[0] % 2 == 0);
  engine::VersionManager saved;
  // The record is reloaded from the file so the checks see what was saved, not what sits in
  // memory.
  saved.Load(file);
  fuzz::Check(saved.lastBeginVersion == stored.lastBeginVersion && saved.lastTryVersion == target,
              "the decision did not record the update");
  // The saved counter and standby flag must match the in-memory decision, with finishOneUpdate
  // cleared.
  fuzz::Check(saved.updateTimes == record.updateTimes && saved.inStandbyServer == record.inStandbyServer &&
                  saved.finishOneUpdate == 0,
              "the saved record reads back different");
  // Whatever count was stored, the saved count of unfinished starts stays below 6.
  fuzz::Check(saved.updateTimes < 6, "the count of unfinished starts passed the limit");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Sandbox& sandbox = fuzz::Sandbox::Get();
  // The sandbox is shared by every run; Reset clears the files of the run before.
  sandbox.Reset();
  const std::string_view bytes = fuzz::Bytes(data, size);
  InstalledVersion(sandbox, bytes);
  PatcherVersion(sandbox, bytes);
  LauncherRecord(bytes);
  Bookkeeping(sandbox, bytes);
  return 0;
}
