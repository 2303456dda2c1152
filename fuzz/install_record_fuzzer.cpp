// An install record from the content store of a patch server: a record that parses is written
// back and reads back as itself, every name it lists is one a player may write below the game
// folder, and its pieces add up to each file's size.
#include "fuzz_support.h"
#include "names/portable_name.h"
#include "platform/text.h"
#include "store/install_record.h"

namespace {

void CheckContent(const store::RecordedContent& content) {
  std::uint64_t covered = 0;
  for (const store::Piece& piece : content.pieces) covered += piece.size;
  fuzz::Check(covered == content.size, "pieces that do not add up to their file's size are accepted");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const store::RecordParse parsed = store::ParseInstallRecord(fuzz::Bytes(data, size));
  if (!parsed.ok()) return 0;
  const std::string text = store::FormatInstallRecord(parsed.record);
  const store::RecordParse again = store::ParseInstallRecord(text);
  fuzz::Check(again.ok() && again.record == parsed.record, "a parsed record does not read back as itself");
  for (const store::RecordedContent& file : parsed.record.files) {
    fuzz::Check(!names::JudgeTreeName(platform::Utf8ToWide(file.name)), "a name a player must not write is accepted");
    CheckContent(file);
  }
  for (const store::RecordedContent& entry : parsed.record.entries) CheckContent(entry);
  return 0;
}
