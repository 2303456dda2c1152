// patchinfo.pfo from the patch server: loaded; a complete file is written back and reads back
// the same, and no record whose names leave the game folder is accepted for an update.
#include "engine/patch_info.h"
#include "engine/plan_names.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Sandbox& sandbox = fuzz::Sandbox::Get();
  sandbox.Reset();
  engine::PatchInfoFile info;
  const auto result = info.Load(sandbox.Write("patchinfo.pfo", fuzz::Bytes(data, size)));
  for (const auto& record : info.records) {
    if (engine::JudgeRecordNames(info, record->version)) continue;
    for (const auto& item : record->items) {
      fuzz::Check(engine::IsSafeItemName(item->name), "a record with a name leaving the game folder is accepted");
    }
  }
  if (result != engine::PatchInfoFile::LoadResult::kComplete) return 0;
  const std::string written = info.Serialize();
  engine::PatchInfoFile again;
  fuzz::Check(again.Load(sandbox.Write("again.pfo", written)) == engine::PatchInfoFile::LoadResult::kComplete,
              "a written patch information file does not read back");
  fuzz::Check(again.Serialize() == written, "a written patch information file reads back different");
  return 0;
}
