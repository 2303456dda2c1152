// What a repair does with what a check of the game folder found, as small rules with no side
// effects (tested by tables). A file or entry that holds its recorded bytes is kept; a damaged one
// gets its bad pieces written in place and its recorded size; a missing one is written whole; a
// file the game rewrites itself is written only when missing. The data pack is mended in place
// while its index still names every entry with its size, and is otherwise rebuilt beside itself.
// Each piece to write comes from the cheapest place that has it: a good copy in the folder, an
// object fetched by an earlier run, or the server. Extra files are only listed unless the player
// asked for their removal. Internal to the engine.
#pragma once

namespace engine {

enum class ContentAction {
  kKeep,   // holds its recorded bytes, or is a player file that is there
  kMend,   // its bad pieces written in place, then its recorded size
  kWrite,  // missing: made whole
};
ContentAction DecideContent(bool playerFile, bool present, bool intact);

struct PackFacts {
  bool recordHasEntries = false;
  bool readable = false;       // the index reads and the content is there
  bool entryMissing = false;   // a recorded entry the index does not name
  bool entryResized = false;   // one it names with another size (or beyond the content's end)
  bool entryDamaged = false;   // one of the right size with bad pieces
  bool overlapping = false;    // two entries share bytes
  bool extraEntries = false;   // entries the record does not name
  bool removeExtra = false;    // the player asked for extras to go
};

enum class PackAction {
  kKeep,
  kMendInPlace,  // bad pieces written where the index puts their entries
  kRebuild,      // a new pack in the record's layout (extras carried over unless removed)
};
PackAction DecidePack(const PackFacts& facts);

enum class PieceSource {
  kHeld,        // its place holds it already: nothing to do
  kCopy,        // a good copy elsewhere in the folder
  kWorkFolder,  // an object an earlier run fetched and did not use up
  kFetch,       // the server
};
PieceSource DecideSource(bool heldInPlace, bool goodCopyInFolder, bool fetchedBefore);

enum class ExtraAction { kList, kRemove };
ExtraAction DecideExtra(bool removeExtra);

}  // namespace engine
