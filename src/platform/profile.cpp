#include "platform/profile.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "platform/text.h"

namespace platform {
namespace {

enum class Encoding { Ansi, Utf8Bom, Utf16LeBom };

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeBom = "\xFF\xFE";

// One line of the file. The raw bytes are kept so that a rewrite leaves every line it does not
// change exactly as it was, even bytes the ANSI code page cannot decode.
struct Line {
  std::string raw;      // encoded text without its line end
  std::string ending;   // encoded "\r\n", "\n" or nothing (last line)
  std::u16string text;  // decoded text
};

struct Document {
  Encoding encoding = Encoding::Ansi;
  std::vector<Line> lines;
};

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

std::u16string_view Trim(std::u16string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

char16_t FoldCase(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c; }

bool EqualIgnoringCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (FoldCase(a[i]) != FoldCase(b[i])) return false;
  }
  return true;
}

Encoding DetectEncoding(std::string_view bytes) {
  if (bytes.starts_with(kUtf16LeBom)) return Encoding::Utf16LeBom;
  if (bytes.starts_with(kUtf8Bom)) return Encoding::Utf8Bom;
  return Encoding::Ansi;
}

std::u16string Decode(std::string_view raw, Encoding encoding) {
  switch (encoding) {
    case Encoding::Utf16LeBom:
      return Utf16LeBytesToWide(raw);
    case Encoding::Utf8Bom:
      return Utf8ToWide(raw);
    case Encoding::Ansi:
      break;
  }
  return AnsiToWide(raw);
}

std::string Encode(std::u16string_view text, Encoding encoding) {
  switch (encoding) {
    case Encoding::Utf16LeBom:
      return WideToUtf16LeBytes(text);
    case Encoding::Utf8Bom:
      return WideToUtf8(text);
    case Encoding::Ansi:
      break;
  }
  return WideToAnsi(text);
}

// Splits the body (after the byte-order mark) at line feeds, one code unit wide in the file's
// encoding, keeping a carriage return before it as part of the line end.
// At most maxLines lines are taken; the rest of the body is left unsplit.
std::vector<Line> SplitLines(std::string_view body, Encoding encoding, std::size_t maxLines = SIZE_MAX) {
  const std::size_t unit = encoding == Encoding::Utf16LeBom ? 2 : 1;
  const std::string lf = unit == 2 ? std::string("\n\0", 2) : std::string("\n");
  const std::string cr = unit == 2 ? std::string("\r\0", 2) : std::string("\r");
  std::vector<Line> lines;
  std::size_t start = 0;
  while (start < body.size() && lines.size() < maxLines) {
    std::size_t end = start;
    while (end + unit <= body.size() && body.substr(end, unit) != lf) end += unit;
    if (end + unit > body.size()) end = body.size();  // no line feed: the rest is the last line
    Line line;
    line.raw = std::string(body.substr(start, end - start));
    if (end < body.size()) {
      line.ending = lf;
      if (line.raw.size() >= unit && line.raw.ends_with(cr)) {
        line.raw.resize(line.raw.size() - unit);
        line.ending = cr + lf;
      }
    }
    line.text = Decode(line.raw, encoding);
    lines.push_back(std::move(line));
    start = end + unit;
  }
  return lines;
}

Document Parse(std::string_view bytes, std::size_t maxLines = SIZE_MAX) {
  Document document;
  document.encoding = DetectEncoding(bytes);
  std::size_t bomSize = document.encoding == Encoding::Utf16LeBom ? kUtf16LeBom.size()
                        : document.encoding == Encoding::Utf8Bom  ? kUtf8Bom.size()
                                                                  : 0;
  std::string_view body = bytes.substr(bomSize);
  // A UTF-16 file cut short ends in half a code unit. It holds no character (the reader skips
  // it), and kept, it would shift every unit written after it by one byte.
  if (document.encoding == Encoding::Utf16LeBom && body.size() % 2 != 0) body.remove_suffix(1);
  document.lines = SplitLines(body, document.encoding, maxLines);
  return document;
}

std::optional<Document> LoadDocument(const std::filesystem::path& path) {
  std::optional<std::string> bytes = ReadWholeFile(path);
  if (!bytes) return std::nullopt;
  return Parse(*bytes);
}

// The first maxBytes of a file and whether there was more; nullopt when it cannot be read.
std::optional<std::pair<std::string, bool>> ReadFilePrefix(const std::filesystem::path& path, std::uint64_t maxBytes) {
  std::optional<File> file = File::Open(path, File::Mode::Read);
  std::optional<std::uint64_t> size = file ? file->Size() : std::nullopt;
  if (!size) return std::nullopt;
  std::string bytes(static_cast<std::size_t>(std::min(*size, maxBytes)), '\0');
  bytes.resize(file->Read(bytes.data(), bytes.size()));
  const bool more = *size > bytes.size();
  return std::pair{std::move(bytes), more};
}

// The name of a section header line ("[name]", blanks inside trimmed); nullopt for other lines.
std::optional<std::u16string_view> SectionName(std::u16string_view text) {
  text = Trim(text);
  if (text.empty() || text.front() != u'[') return std::nullopt;
  std::size_t close = text.find(u']');
  std::u16string_view name = text.substr(1, close == std::u16string_view::npos ? text.size() - 1 : close - 1);
  return Trim(name);
}

struct KeyValue {
  std::u16string_view key;
  std::u16string_view value;
};

// A key line "key = value"; a line without "=" is a key without a value. Blank lines and
// comment lines (";") hold no key.
std::optional<KeyValue> ParseKeyLine(std::u16string_view text) {
  text = Trim(text);
  if (text.empty() || text.front() == u';') return std::nullopt;
  std::size_t equals = text.find(u'=');
  if (equals == std::u16string_view::npos) return KeyValue{text, {}};
  return KeyValue{Trim(text.substr(0, equals)), Trim(text.substr(equals + 1))};
}

// A value enclosed in a pair of double quotes or of apostrophes loses that one pair.
std::u16string_view StripMatchingQuotes(std::u16string_view value) {
  const bool quoted =
      value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front();
  return quoted ? value.substr(1, value.size() - 2) : value;
}

// A section's header line and the line after its body (the next header or the end of file).
struct SectionRange {
  std::size_t header;
  std::size_t end;
};

// Every section with this name, in file order.
std::vector<SectionRange> FindSections(const Document& document, std::u16string_view section) {
  std::vector<SectionRange> ranges;
  bool inMatchingSection = false;
  for (std::size_t i = 0; i < document.lines.size(); ++i) {
    std::optional<std::u16string_view> name = SectionName(document.lines[i].text);
    if (!name) continue;
    if (inMatchingSection) ranges.back().end = i;
    inMatchingSection = EqualIgnoringCase(*name, section);
    if (inMatchingSection) ranges.push_back({i, document.lines.size()});
  }
  return ranges;
}

std::optional<std::size_t> FindKeyLine(const Document& document, const SectionRange& range, std::u16string_view key) {
  for (std::size_t i = range.header + 1; i < range.end; ++i) {
    std::optional<KeyValue> entry = ParseKeyLine(document.lines[i].text);
    if (entry && EqualIgnoringCase(entry->key, key)) return i;
  }
  return std::nullopt;
}

// The names a reader asks for lose their surrounding blanks, as the system's reader trims them:
// a key built from a list item with a blank after its comma still finds its line.
std::optional<std::u16string> FindValue(const Document& document, std::u16string_view section,
                                        std::u16string_view key) {
  section = Trim(section);
  key = Trim(key);
  for (const SectionRange& range : FindSections(document, section)) {
    if (std::optional<std::size_t> line = FindKeyLine(document, range, key)) {
      return std::u16string(StripMatchingQuotes(ParseKeyLine(document.lines[*line].text)->value));
    }
  }
  return std::nullopt;
}

std::u16string CutToBuffer(std::u16string_view text, std::size_t bufferChars) {
  if (bufferChars == 0) return {};
  return std::u16string(text.substr(0, bufferChars - 1));
}

std::u16string StringOrDefault(const std::optional<std::u16string>& value, std::u16string_view defaultValue,
                               std::size_t bufferChars) {
  if (value) return CutToBuffer(*value, bufferChars);
  // The default loses its trailing blanks, as the system's reader strips them.
  while (!defaultValue.empty() && IsBlank(defaultValue.back())) defaultValue.remove_suffix(1);
  return CutToBuffer(defaultValue, bufferChars);
}

// Leading digits of a value: an optional sign, "0x" for hexadecimal, decimal otherwise;
// anything else gives 0. Wraps at 32 bits like the system's parser.
int ParseProfileInt(std::u16string_view text) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
  std::uint32_t base = 10;
  if (i + 1 < text.size() && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
    base = 16;
    i += 2;
  }
  std::uint32_t value = 0;
  for (; i < text.size(); ++i) {
    char16_t c = text[i];
    std::uint32_t digit = c >= u'0' && c <= u'9'                 ? c - u'0'
                          : base == 16 && c >= u'a' && c <= u'f' ? c - u'a' + 10
                          : base == 16 && c >= u'A' && c <= u'F' ? c - u'A' + 10
                                                                 : base;
    if (digit >= base) break;
    value = value * base + digit;
  }
  return static_cast<int>(negative ? 0u - value : value);
}

int IntOrDefault(const std::optional<std::u16string>& value, int defaultValue) {
  // The system reads the value into a 20-character buffer first; an empty one gives the default.
  if (!value || value->empty()) return defaultValue;
  return ParseProfileInt(CutToBuffer(*value, 20));
}

// --- writing ---

std::string LineEndOf(const Document& document) {
  for (const Line& line : document.lines) {
    if (!line.ending.empty()) return line.ending;
  }
  return Encode(u"\r\n", document.encoding);
}

Line MakeLine(std::u16string text, const Document& document) {
  Line line;
  line.raw = Encode(text, document.encoding);
  line.ending = LineEndOf(document);
  line.text = std::move(text);
  return line;
}

std::u16string KeyLineText(std::u16string_view key, std::u16string_view value) {
  std::u16string text(key);
  text += u'=';
  text += value;
  return text;
}

// The last line of a section that holds something, so a new key goes before the blank lines
// that separate it from the next section.
std::size_t InsertionPoint(const Document& document, const SectionRange& range) {
  std::size_t last = range.header;
  for (std::size_t i = range.header + 1; i < range.end; ++i) {
    if (!Trim(document.lines[i].text).empty()) last = i;
  }
  return last + 1;
}

void EnsureLastLineEnds(Document& document) {
  if (!document.lines.empty() && document.lines.back().ending.empty()) {
    document.lines.back().ending = LineEndOf(document);
  }
}

void PutValue(Document& document, std::u16string_view section, std::u16string_view key, std::u16string_view value) {
  std::vector<SectionRange> ranges = FindSections(document, section);
  for (const SectionRange& range : ranges) {
    if (std::optional<std::size_t> index = FindKeyLine(document, range, key)) {
      Line& line = document.lines[*index];
      // The key keeps the spelling it already has in the file.
      std::u16string existingKey(ParseKeyLine(line.text)->key);
      std::string ending = line.ending;
      line = MakeLine(KeyLineText(existingKey, value), document);
      line.ending = ending;
      return;
    }
  }
  if (!ranges.empty()) {
    std::size_t at = InsertionPoint(document, ranges.front());
    if (at == document.lines.size()) EnsureLastLineEnds(document);
    document.lines.insert(document.lines.begin() + static_cast<std::ptrdiff_t>(at),
                          MakeLine(KeyLineText(key, value), document));
    return;
  }
  EnsureLastLineEnds(document);
  std::u16string header = u"[";
  header += section;
  header += u"]";
  document.lines.push_back(MakeLine(std::move(header), document));
  document.lines.push_back(MakeLine(KeyLineText(key, value), document));
}

std::string Serialize(const Document& document) {
  std::string bytes = document.encoding == Encoding::Utf16LeBom ? std::string(kUtf16LeBom)
                      : document.encoding == Encoding::Utf8Bom  ? std::string(kUtf8Bom)
                                                                : std::string();
  for (const Line& line : document.lines) {
    bytes += line.raw;
    bytes += line.ending;
  }
  return bytes;
}

// Hash and equality of section and key names without regard to case, usable with a string
// view so that a lookup needs no folded copy of the name.
struct FoldedHash {
  using is_transparent = void;
  std::size_t operator()(std::u16string_view text) const {
    std::size_t hash = 14695981039346656037ull;
    for (char16_t c : text) hash = (hash ^ FoldCase(c)) * 1099511628211ull;
    return hash;
  }
};

struct FoldedEqual {
  using is_transparent = void;
  bool operator()(std::u16string_view a, std::u16string_view b) const { return EqualIgnoringCase(a, b); }
};

template <typename Value>
using FoldedMap = std::unordered_map<std::u16string_view, Value, FoldedHash, FoldedEqual>;

// Every (section, key) pair mapped to the value that answers for it: that of the first key line
// of the first section of that name that holds the key, as FindValue picks it. Readers of the
// region list ask for tens of thousands of keys; one pass over the file keeps that linear.
// Names and values are views into the document, which must outlive the index and stay in place.
class KeyIndex {
 public:
  KeyIndex() = default;
  explicit KeyIndex(const Document& document) {
    FoldedMap<std::u16string_view>* section = nullptr;
    for (const Line& line : document.lines) {
      if (std::optional<std::u16string_view> name = SectionName(line.text)) {
        section = &sections_[*name];
      } else if (std::optional<KeyValue> entry = ParseKeyLine(line.text); entry && section) {
        section->try_emplace(entry->key, StripMatchingQuotes(entry->value));  // an earlier line keeps its place
      }
    }
  }

  // Trims the names asked for, as FindValue does.
  std::optional<std::u16string> Find(std::u16string_view section, std::u16string_view key) const {
    auto keys = sections_.find(Trim(section));
    if (keys == sections_.end()) return std::nullopt;
    auto value = keys->second.find(Trim(key));
    if (value == keys->second.end()) return std::nullopt;
    return std::u16string(value->second);
  }

 private:
  FoldedMap<FoldedMap<std::u16string_view>> sections_;
};

}  // namespace

struct ProfileFile::Data {
  Document document;
  KeyIndex index;  // views into document
};

ProfileFile::ProfileFile() : data_(std::make_unique<Data>()) {}
ProfileFile::~ProfileFile() = default;
ProfileFile::ProfileFile(ProfileFile&&) noexcept = default;
ProfileFile& ProfileFile::operator=(ProfileFile&&) noexcept = default;

ProfileFile ProfileFile::Load(const std::filesystem::path& path) {
  ProfileFile profile;
  if (std::optional<Document> document = LoadDocument(path)) {
    profile.data_->document = std::move(*document);
    profile.data_->index = KeyIndex(profile.data_->document);
  }
  return profile;
}

ProfileFile ProfileFile::Load(const std::filesystem::path& path, const ProfileLimits& limits, bool* cut) {
  ProfileFile profile;
  std::optional<std::pair<std::string, bool>> prefix = ReadFilePrefix(path, limits.maxBytes);
  *cut = prefix && prefix->second;
  if (!prefix) return profile;
  // One line more than the limit tells whether there were more.
  profile.data_->document = Parse(prefix->first, limits.maxLines + 1);
  std::vector<Line>& lines = profile.data_->document.lines;
  // A line without its end was cut in the middle: it is not part of what was read.
  if (prefix->second && !lines.empty() && lines.back().ending.empty()) lines.pop_back();
  if (lines.size() > limits.maxLines) {
    lines.resize(limits.maxLines);
    *cut = true;
  }
  profile.data_->index = KeyIndex(profile.data_->document);
  return profile;
}

std::u16string ProfileFile::GetString(std::u16string_view section, std::u16string_view key,
                                      std::u16string_view defaultValue, std::size_t bufferChars) const {
  std::optional<std::u16string> value = data_ ? data_->index.Find(section, key) : std::nullopt;
  return StringOrDefault(value, defaultValue, bufferChars);
}

int ProfileFile::GetInt(std::u16string_view section, std::u16string_view key, int defaultValue) const {
  return IntOrDefault(data_ ? data_->index.Find(section, key) : std::nullopt, defaultValue);
}

std::u16string GetProfileString(std::u16string_view section, std::u16string_view key, std::u16string_view defaultValue,
                                const std::filesystem::path& path, std::size_t bufferChars) {
  std::optional<Document> document = LoadDocument(path);  // one key: a scan beats building an index
  return StringOrDefault(document ? FindValue(*document, section, key) : std::nullopt, defaultValue, bufferChars);
}

int GetProfileInt(std::u16string_view section, std::u16string_view key, int defaultValue,
                  const std::filesystem::path& path) {
  std::optional<Document> document = LoadDocument(path);
  return IntOrDefault(document ? FindValue(*document, section, key) : std::nullopt, defaultValue);
}

bool WriteProfileString(std::u16string_view section, std::u16string_view key, std::u16string_view value,
                        const std::filesystem::path& path) {
  const ProfileValue one{section, key, value};
  return WriteProfileStrings({&one, 1}, path);
}

bool WriteProfileStrings(std::span<const ProfileValue> values, const std::filesystem::path& path) {
  // A write reads the whole file and puts it back; two at once would each drop the other's line.
  static std::mutex writing;
  std::lock_guard<std::mutex> lock(writing);
  if (FileExists(path) && (IsDirectory(path) || IsReadOnly(path))) return false;
  Document document;
  if (FileExists(path)) {
    std::optional<Document> loaded = LoadDocument(path);
    if (!loaded) return false;
    document = std::move(*loaded);
  }
  for (const ProfileValue& value : values) PutValue(document, value.section, value.key, value.value);
  return WriteFileReplacing(path, Serialize(document));
}

}  // namespace platform
