// patchinfo.pfo: for each game version from which an update is offered, the files that bring it
// up to date. Plain little-endian binary: u32 record count, then records of
// { u32 version, u32 item count, items of { u16 kind, u32 size, u32 name length, name bytes } },
// each name in the ANSI code page with its terminating zero counted in the length.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/files.h"

namespace engine {

// One file of a record.
struct PatchItem {
  std::uint16_t kind = 0;   // kept, not interpreted
  std::uint32_t size = 0;   // bytes on the server; 0 is never downloaded
  std::string name;         // ANSI bytes up to the first zero; "/" separates folders

  // False on a short read. A name stored without its terminating zero ends where it ends.
  bool Load(platform::File& file);
  std::u16string WideName() const;
};

// One record: the files that update `version`.
class CPatchInfo {
 public:
  virtual ~CPatchInfo() = default;
  bool Load(platform::File& file);

  std::uint32_t version = 0;
  std::vector<std::unique_ptr<PatchItem>> items;
};

// Whether an item name may be written below the game directory: no drive letter, no ".."
// component (either separator), not empty, not a folder. Leading separators are allowed: the
// name joins the game directory as a relative one, the separators collapsing as on Windows.
bool IsSafeItemName(std::string_view name);

class PatchInfoFile {
 public:
  enum class LoadResult {
    kComplete,    // every record read
    kTruncated,   // records before the fault kept
    kUnreadable,  // the file could not be opened or its count read
  };

  // Appends the records of the file. Names are not judged here: a record that an update does
  // not use must not stop it (the update judges the names of its own record).
  LoadResult Load(const platform::Path& path);
  // The file's bytes for these records (fixtures and publishing tools).
  std::string Serialize() const;
  void Clear() { records.clear(); }

  std::vector<std::unique_ptr<CPatchInfo>> records;
};

}  // namespace engine
