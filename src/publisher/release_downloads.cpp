/*
 * For every published version other than the new one, works out what its players download: the
 * whole size as the sum of that record's item sizes, and a second figure with deltas. Downloads
 * walks the records in order and builds one line per record through DownloadFrom.
 * DownloadWithDeltas only answers when the publisher kept a game of that version; it asks the
 * delta chooser what that game's content allows.
 */
#include "publisher/release_downloads.h"

#include <algorithm>
#include <optional>
#include <string>

#include "delta/delta_choice.h"
#include "engine/installed_content.h"
#include "platform/text.h"

namespace publisher {
namespace {

// What a player on this record's version downloads with deltas, when the publisher kept that
// version's game to look at what such a player holds; nullopt otherwise.
std::optional<std::uint64_t> DownloadWithDeltas(const engine::CPatchInfo& record, const delta::DeltaIndex& index,
                                                const std::vector<EarlierGame>& earlier) {
  // Only a kept game of exactly this version shows what its players hold; without one the figure
  // stays nullopt rather than a guess.
  const auto game = std::find_if(earlier.begin(), earlier.end(),
                                 [&](const EarlierGame& g) { return g.version == record.version; });
  if (game == earlier.end()) return std::nullopt;
  // names is built in the order of record.items, so a position in names is the same position in
  // items, which the subtraction below relies on.
  std::vector<std::string> names;
  std::uint64_t bytes = 0;
  for (const auto& item : record.items) {
    names.push_back(platform::AnsiToUtf8(item->name));
    bytes += item->size;
  }
  engine::InstalledContent held(game->root);
  // Each chosen item's whole size is taken back out and its delta bytes put in: items of 100 and
  // 50 bytes give 150; if the 100-byte item is chosen with 30 bytes of deltas, the result is 150 -
  // 100 + 30 = 80.
  for (const delta::ItemDeltas& chosen : delta::ChooseDeltas(index, names, held.Lookup())) {
    const auto item = std::find(names.begin(), names.end(), chosen.item);
    bytes -= record.items[static_cast<std::size_t>(item - names.begin())]->size;
    bytes += chosen.Bytes();
  }
  return bytes;
}

Download DownloadFrom(const engine::CPatchInfo& record, const delta::DeltaIndex& index,
                      const std::vector<EarlierGame>& earlier) {
  Download download;
  download.from = record.version;
  download.files = record.items.size();
  for (const auto& item : record.items) download.bytes += item->size;
  download.bytesWithDeltas = DownloadWithDeltas(record, index, earlier);
  return download;
}

}  // namespace

std::vector<Download> Downloads(const engine::PatchInfoFile& info, std::uint32_t newVersion,
                                const delta::DeltaIndex& index, const std::vector<EarlierGame>& earlier) {
  std::vector<Download> downloads;
  for (const auto& record : info.records) {
    // Players already on the new version download nothing, so its record gets no line.
    if (record->version != newVersion) downloads.push_back(DownloadFrom(*record, index, earlier));
  }
  return downloads;
}

}  // namespace publisher
