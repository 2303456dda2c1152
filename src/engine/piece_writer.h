// Writing a repair into the game folder, and how that survives a kill at any point.
//   A piece is written in its place, in the file it belongs to: a game file, the data pack's
// content, or the content of a rebuilt pack beside it (Tmp.sac). Its bytes come only from a good
// copy in the folder or from an object that decoded to exactly its hash, and a good piece is never
// written over, so a kill part way through a piece leaves that piece bad and every other as it
// was: the next run's check finds it and writes it again. Objects are fetched into the store's
// work folder, kept there (with their resume records) until every place they fill is written,
// and then deleted: nothing fetched is fetched again. A rebuilt pack becomes the pack as the pack
// tool's own does (content first, then index, by renames); a run stopped between the two is
// finished by the next, before it looks at the pack. Nothing is written outside the game folder:
// every place is a name of the record judged by the player's rules, below the folder.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/repair_plan.h"
#include "platform/failure.h"
#include "platform/files.h"

namespace engine {

class PieceWriter {
 public:
  explicit PieceWriter(const RepairPlan& plan);

  // Makes every file of the plan (its folders too) with the size it must end with; a file kept
  // keeps its bytes. Writable first, as a read-only file would refuse the writes.
  bool PrepareFiles();
  // Writes the bytes of the piece with this hash into every place of the plan that wants it.
  bool Write(const signing::Digest& hash, std::span<const std::uint8_t> bytes);
  // The bytes a good copy in the folder holds, when they still hash to their name.
  std::optional<std::vector<std::uint8_t>> ReadCopy(const signing::Digest& hash, std::uint32_t size) const;
  // Places still waiting for their bytes.
  std::size_t Waiting() const { return waiting_; }

  // The rebuilt pack: carries the extras kept over from the old content, writes the index and puts
  // both in place. False, with the failure, when a step fails; the old pack is then as it was, or
  // the next run finishes the new one.
  bool FinishPack(const platform::Path& folder);
  // Removes the extra files of the plan; the names that could not be removed.
  std::vector<std::string> RemoveExtras(const platform::Path& folder) const;

  const std::optional<platform::Failure>& failure() const { return failure_; }

 private:
  bool Fail(std::string what, const platform::Path& file);
  platform::File* Open(const platform::Path& file);

  const RepairPlan& plan_;
  std::multimap<signing::Digest, const PieceWrite*> places_;
  std::size_t waiting_ = 0;
  platform::Path openPath_;
  std::optional<platform::File> open_;  // the last file written: writes come grouped by file
  std::optional<platform::Failure> failure_;
};

}  // namespace engine
