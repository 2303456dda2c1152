/*
 * Each rule tests its cases in order and returns at the first that holds, so an earlier test
 * outranks a later one.
 */
#include "engine/repair_policy.h"

namespace engine {

ContentAction DecideContent(bool playerFile, bool present, bool intact) {
  // Absence is tested first, so a missing player file is still written.
  if (!present) return ContentAction::kWrite;
  if (playerFile || intact) return ContentAction::kKeep;
  return ContentAction::kMend;
}

PackAction DecidePack(const PackFacts& facts) {
  if (!facts.recordHasEntries) return PackAction::kKeep;
  // Tested before damage: a pack with one missing entry and one damaged entry is rebuilt, never
  // mended in place.
  if (!facts.readable || facts.entryMissing || facts.entryResized) return PackAction::kRebuild;
  if (facts.extraEntries && facts.removeExtra) return PackAction::kRebuild;
  if (!facts.entryDamaged) return PackAction::kKeep;
  // Writing one entry's bytes over shared ones would damage the other.
  return facts.overlapping ? PackAction::kRebuild : PackAction::kMendInPlace;
}

PieceSource DecideSource(bool heldInPlace, bool goodCopyInFolder, bool fetchedBefore) {
  if (heldInPlace) return PieceSource::kHeld;
  if (goodCopyInFolder) return PieceSource::kCopy;
  return fetchedBefore ? PieceSource::kWorkFolder : PieceSource::kFetch;
}

ExtraAction DecideExtra(bool removeExtra) { return removeExtra ? ExtraAction::kRemove : ExtraAction::kList; }

}  // namespace engine
