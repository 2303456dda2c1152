/*
 * Reads and writes the publish record as text: a header line, then one tab-separated line per
 * entry, either "file, name, size, hex hash" or "retired, name, seconds". NextPublishState
 * computes the record after a publish, and ParseDurationSeconds reads the grace period given on
 * the command line.
 */
#include "publisher/publish_state.h"

#include <charconv>

#include "signing/field_text.h"

namespace publisher {
namespace {

constexpr std::string_view kHeader = "autopatch-publish-state 1";

// Splits on every tab, so "a\t\tb" gives three fields, the middle one empty; an empty name is
// rejected by ParseLine.
std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  for (std::size_t tab = line.find('\t'); tab != std::string_view::npos; tab = line.find('\t')) {
    fields.push_back(line.substr(0, tab));
    line.remove_prefix(tab + 1);
  }
  fields.push_back(line);
  return fields;
}

template <typename Number>
std::optional<Number> NumberOf(std::string_view text) {
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Rejects partial parses such as "12x" (end stops short) and empty text; from_chars also refuses
  // a leading '+' or a space.
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

bool ParseLine(const std::vector<std::string_view>& fields, PublishState& state) {
  if (fields.size() == 4 && fields[0] == "file") {
    const auto size = NumberOf<std::uint64_t>(fields[2]);
    const auto hash = signing::DigestFromHex(fields[3]);
    if (!size || !hash || fields[1].empty()) return false;
    // A name given twice keeps the values of its last line.
    state.files[std::string(fields[1])] = {*size, *hash};
    return true;
  }
  if (fields.size() == 3 && fields[0] == "retired") {
    const auto at = NumberOf<std::int64_t>(fields[2]);
    if (!at || fields[1].empty()) return false;
    state.retired[std::string(fields[1])] = *at;
    return true;
  }
  return false;
}

}  // namespace

std::string FormatPublishState(const PublishState& state) {
  std::string text = std::string(kHeader) + "\n";
  for (const auto& [name, digest] : state.files)
    text += "file\t" + name + "\t" + std::to_string(digest.size) + "\t" + signing::DigestToHex(digest.hash) + "\n";
  for (const auto& [name, at] : state.retired) text += "retired\t" + name + "\t" + std::to_string(at) + "\n";
  return text;
}

std::optional<PublishState> ParsePublishState(std::string_view text) {
  // A state with no entries is just the header and its newline; text without that exact header
  // line is rejected.
  if (!text.starts_with(std::string(kHeader) + "\n")) return std::nullopt;
  text.remove_prefix(kHeader.size() + 1);
  PublishState state;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    // Every line, the last one included, must end in '\n', as FormatPublishState writes it.
    if (end == std::string_view::npos) return std::nullopt;  // cut short
    if (!ParseLine(Fields(text.substr(0, end)), state)) return std::nullopt;
    text.remove_prefix(end + 1);
  }
  return state;
}

PublishState NextPublishState(const PublishState& previous, const std::map<std::string, signing::FileDigest>& tree,
                              std::int64_t now, std::int64_t keepOldSeconds, std::vector<std::string>& expired) {
  PublishState next;
  next.files = tree;
  std::map<std::string, std::int64_t> retired = previous.retired;
  // emplace leaves an existing retirement time in place, so a file keeps the time it first left
  // the lists.
  for (const auto& [name, digest] : previous.files) retired.emplace(name, now);  // keeps an earlier time
  for (const auto& [name, at] : retired) {
    if (tree.contains(name)) continue;  // published again
    // With now=1000, at=400 and keepOldSeconds=600, the difference 600 reaches the grace and the
    // file expires; a grace of 0 expires a file in the same run it leaves the tree.
    if (now - at >= keepOldSeconds) {
      expired.push_back(name);
    } else {
      next.retired[name] = at;
    }
  }
  return next;
}

std::optional<std::int64_t> ParseDurationSeconds(std::string_view text) {
  // A bare "0" needs no unit; any other single character is rejected.
  if (text == "0") return 0;
  if (text.size() < 2) return std::nullopt;
  const auto count = NumberOf<std::int64_t>(text.substr(0, text.size() - 1));
  if (!count || *count < 0) return std::nullopt;
  switch (text.back()) {
    case 's': return *count;
    case 'm': return *count * 60;
    // For example, "12h" gives 12*3600 = 43200 seconds.
    case 'h': return *count * 3600;
    case 'd': return *count * 86400;
    default: return std::nullopt;
  }
}

}  // namespace publisher
