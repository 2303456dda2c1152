/*
 * Reads, extracts from and checks a game data pack: an index of entries (name offset, name hash,
 * content offset and size) and a content file holding their bytes. Each of the three operations
 * starts with ReadIndex. Extract finds one entry by its stored name and copies its bytes out.
 * Check looks at each entry's name and hash, at hash order, and at whether content ranges stay
 * inside the content file without overlapping. Each public function runs its worker under Guarded.
 */
#include "publisher/pack_inspection.h"

#include <algorithm>
#include <optional>

#include "pack/data_pack_tool.h"
#include "pack/pack_name.h"
#include "platform/files.h"
#include "platform/path_text.h"
#include "platform/text.h"
#include "publisher/publish_error.h"

namespace publisher {
namespace {

// Found as the pack tool finds it: a game's "DATAS.SAI" is its index.
platform::Path PackFile(const std::string& packDirectory, const char* name) {
  return platform::ResolveNameCase(platform::PathFromWide(platform::Utf8ToWide(packDirectory)) / name);
}

pack::PackIndex ReadIndex(const std::string& packDirectory) {
  const platform::Path path = PackFile(packDirectory, pack::kPackIndexName);
  std::optional<platform::File> file = platform::File::Open(path, platform::File::Mode::Read);
  pack::PackIndex index;
  if (!file) throw PublishError("cannot open " + platform::PathToUtf8(path));
  if (!index.Read(*file)) throw PublishError("damaged index " + platform::PathToUtf8(path) + ": shorter than its counts say");
  return index;
}

const pack::PackEntry& FindEntry(const pack::PackIndex& index, const std::string& name) {
  // The relative path is turned into the pack's stored form and searched for linearly; if names
  // repeat, the first entry wins.
  const std::string stored = pack::PackNameFromRelativePath(name);
  auto found = std::find_if(index.entries().begin(), index.entries().end(),
                            [&](const pack::PackEntry& e) { return index.NameOf(e) == stored; });
  if (found == index.entries().end()) throw PublishError("no entry " + name + " in the pack");
  return *found;
}

// The content file, positioned at the entry's bytes. Checked before the output file is created,
// so that a damaged entry or a missing content file leaves an existing output file as it was.
platform::File OpenEntryContent(const std::string& packDirectory, const pack::PackEntry& entry,
                                const std::string& name) {
  const std::string contentName(pack::kPackContentName);
  std::optional<platform::File> in = platform::File::Open(PackFile(packDirectory, pack::kPackContentName),
                                                          platform::File::Mode::Read);
  const std::optional<std::uint64_t> contentSize = in ? in->Size() : std::nullopt;
  // A failed open, a size that cannot be read and a failed seek all give the same error.
  if (!contentSize || !in->Seek(entry.offset)) throw PublishError("cannot read " + contentName);
  // The sum is widened to 64 bits before the comparison, so a large offset plus its size cannot
  // wrap around.
  if (std::uint64_t{entry.offset} + entry.size > *contentSize) {
    throw PublishError("content of " + name + " lies past the end of " + contentName);
  }
  return std::move(*in);
}

std::uint32_t Extract(const std::string& packDirectory, const std::string& name, const std::string& outFile) {
  const pack::PackIndex index = ReadIndex(packDirectory);
  const pack::PackEntry& entry = FindEntry(index, name);
  platform::File in = OpenEntryContent(packDirectory, entry, name);
  // The output is opened only after the entry and content have passed, so any earlier throw leaves
  // it untouched.
  std::optional<platform::File> out =
      platform::File::Open(platform::PathFromWide(platform::Utf8ToWide(outFile)), platform::File::Mode::Create);
  if (!out) throw PublishError("cannot create " + outFile);
  const std::optional<std::uint64_t> copied = in.CopyTo(*out, entry.size);
  if (!copied) throw PublishError("cannot copy from " + std::string(pack::kPackContentName) + " to " + outFile);
  // A copy shorter than the entry's size is reported as a read failure of the content file.
  if (*copied != entry.size) throw PublishError("cannot read " + std::string(pack::kPackContentName));
  return entry.size;
}

std::string Describe(const pack::PackIndex& index, std::size_t i) {
  // Entry i by position and by name, the name converted from the ANSI code page to UTF-8.
  return "entry " + std::to_string(i) + " (" + platform::AnsiToUtf8(index.NameOf(index.entries()[i])) + ")";
}

// What is wrong with entry i's name; empty when nothing.
std::string NameProblem(const pack::PackIndex& index, std::size_t i) {
  const std::string& area = index.nameArea();
  const pack::PackEntry& e = index.entries()[i];
  // The checks run in order, and only the first failure is reported: offset inside the name area,
  // then a NUL after it, then the name's hash.
  if (e.nameOffset >= area.size()) {
    return "entry " + std::to_string(i) + ": name offset " + std::to_string(e.nameOffset) +
           " outside the name area of " + std::to_string(area.size()) + " bytes";
  }
  if (area.find('\0', e.nameOffset) == std::string::npos) return Describe(index, i) + ": name not terminated inside the name area";
  if (pack::PackNameHash(index.NameOf(e)) != e.hash) {
    return Describe(index, i) + ": hash " + std::to_string(e.hash) + ", its name hashes to " +
           std::to_string(pack::PackNameHash(index.NameOf(e)));
  }
  return {};
}

void CheckNames(const pack::PackIndex& index, std::vector<std::string>& problems) {
  for (std::size_t i = 0; i < index.entries().size(); ++i) {
    if (std::string problem = NameProblem(index, i); !problem.empty()) problems.push_back(std::move(problem));
    // Order is checked between neighbours only, so each descent is reported once, at the later
    // entry. Equal hashes pass.
    if (i > 0 && index.entries()[i - 1].hash > index.entries()[i].hash) {
      problems.push_back(Describe(index, i) + ": not sorted by hash");
    }
  }
}

// The entries with content, by where it starts; each one past the end of the content is a problem.
std::vector<std::size_t> ContentOrder(const pack::PackIndex& index, std::uint64_t contentSize,
                                      std::vector<std::string>& problems) {
  std::vector<std::size_t> order;
  const auto& entries = index.entries();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const pack::PackEntry& e = entries[i];
    // An entry past the end is still placed in the order if it has bytes, so the overlap check
    // sees it too.
    if (std::uint64_t{e.offset} + e.size > contentSize) {
      problems.push_back(Describe(index, i) + ": bytes " + std::to_string(e.offset) + "+" + std::to_string(e.size) +
                         " past the end of the content file (" + std::to_string(contentSize) + " bytes)");
    }
    // Empty entries are left out, so they never count as overlapping.
    if (e.size > 0) order.push_back(i);
  }
  // std::sort is not stable, so entries that start at the same offset come out in either order.
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return entries[a].offset < entries[b].offset; });
  return order;
}

void CheckContent(const pack::PackIndex& index, std::uint64_t contentSize, std::vector<std::string>& problems) {
  const std::vector<std::size_t> order = ContentOrder(index, contentSize, problems);
  const auto& entries = index.entries();
  for (std::size_t k = 1; k < order.size(); ++k) {
    const pack::PackEntry& before = entries[order[k - 1]];
    // Each entry is compared with the next by start offset. For example, 0+100 followed by 50
    // overlaps, while 0+50 followed by 50 only touches and passes.
    if (std::uint64_t{before.offset} + before.size > entries[order[k]].offset) {
      problems.push_back(Describe(index, order[k - 1]) + " and " + Describe(index, order[k]) + " overlap");
    }
  }
}

PackCheck Check(const std::string& packDirectory) {
  const pack::PackIndex index = ReadIndex(packDirectory);
  const platform::Path content = PackFile(packDirectory, pack::kPackContentName);
  // Only the content file's length is read; its bytes are not.
  const std::optional<std::uint64_t> contentSize = platform::FileLength(content);
  if (!contentSize) throw PublishError("cannot open " + platform::PathToUtf8(content));
  PackCheck check{index.entries().size(), *contentSize, {}};
  // Names are checked before content, so name problems come first in the list.
  CheckNames(index, check.problems);
  CheckContent(index, *contentSize, check.problems);
  return check;
}

}  // namespace

Outcome<pack::PackIndex> LoadPackIndex(const std::string& packDirectory) {
  return Guarded([&] { return ReadIndex(packDirectory); });
}

Outcome<std::uint32_t> ExtractPackEntry(const std::string& packDirectory, const std::string& name,
                                        const std::string& outFile) {
  return Guarded([&] { return Extract(packDirectory, name, outFile); });
}

Outcome<PackCheck> CheckPack(const std::string& packDirectory) {
  return Guarded([&] { return Check(packDirectory); });
}

}  // namespace publisher
