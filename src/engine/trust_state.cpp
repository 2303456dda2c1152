#include "engine/trust_state.h"

#include <charconv>

#include "signing/field_text.h"

namespace engine {
namespace {

constexpr std::string_view kHeader = "autopatch-trust 1\n";
constexpr std::string_view kRootHeader = "autopatch-root 1\n";

// "KEY RELEASE FRESHNESS"
bool ParseAccepted(std::string_view value, signing::AcceptedTimes& times) {
  const std::size_t first = value.find(' ');
  const std::size_t second = first == std::string_view::npos ? first : value.find(' ', first + 1);
  if (second == std::string_view::npos) return false;
  const auto key = signing::ParsePublicKey(value.substr(0, first));
  const auto release = signing::ParseDecimal(value.substr(first + 1, second - first - 1), INT64_MAX);
  const auto freshness = signing::ParseDecimal(value.substr(second + 1), INT64_MAX);
  if (!key || !release || !freshness || times.All().contains(*key)) return false;
  times.Raise(*key, {static_cast<std::int64_t>(*release), static_cast<std::int64_t>(*freshness)});
  return true;
}

// A time further after the moment its file was written than the allowance came from a record
// signed in the future (launchers before the allowance took any): held to it, the install would
// refuse every genuine release until that date. It is lowered to the moment it was written, which
// the install's own clock gave and no record can set; releases signed before then stay refused.
std::optional<std::int64_t> ReadLegacyTime(const platform::Path& file, std::int64_t skew) {
  const auto text = platform::ReadWholeFile(file);
  std::int64_t value = 0;
  if (!text || std::from_chars(text->data(), text->data() + text->size(), value).ec != std::errc() || value <= 0) {
    return std::nullopt;
  }
  const auto written = platform::LastWriteTime(file);
  if (written && value - *written / 1000 > skew) return *written / 1000;
  return value;
}

}  // namespace

std::string FormatTrustState(const TrustState& state) {
  std::string text(kHeader);
  for (const auto& [key, time] : state.accepted.All()) {
    text += "accepted " + signing::KeyText(key) + " " + std::to_string(time.release) + " " +
            std::to_string(time.freshness) + "\n";
  }
  if (state.root) text += signing::RootBody(*state.root);
  return text;
}

std::optional<TrustState> ParseTrustState(std::string_view text) {
  if (!text.starts_with(kHeader)) return std::nullopt;
  text.remove_prefix(kHeader.size());
  TrustState state;
  while (!text.empty() && !text.starts_with(kRootHeader)) {
    const auto value = signing::TakeField(text, "accepted");
    if (!value || !ParseAccepted(*value, state.accepted)) return std::nullopt;
  }
  if (text.empty()) return state;
  state.root = signing::ParseRootBody(text);
  if (!state.root) return std::nullopt;
  return state;
}

TrustState ReadTrustState(const platform::Path& file, const platform::Path& legacyFile, std::int64_t skew) {
  const auto text = platform::ReadWholeFile(file);
  if (auto state = text ? ParseTrustState(*text) : std::nullopt) return std::move(*state);
  TrustState legacy;
  legacy.legacyTime = ReadLegacyTime(legacyFile, skew);
  return legacy;
}

bool WriteTrustState(const platform::Path& file, const TrustState& state) {
  return platform::WriteFileReplacing(file, FormatTrustState(state));
}

}  // namespace engine
