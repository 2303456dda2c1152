/*
 * Writes and strictly reads the text form of an install record. FormatInstallRecord emits header,
 * version, player patterns, files and entries, each followed by its piece lines, then an end line
 * with the counts. RecordReader consumes the text one line at a time in that same fixed order,
 * checking every name, number, hash, ordering and piece sum, and throws a Refusal at the first
 * fault. ParseInstallRecord turns that refusal into a "line N: reason" error. Entry names are also
 * mapped to and from their ANSI pack names here, and ObjectsOf lists the distinct piece hashes.
 */
#include "store/install_record.h"

#include <algorithm>
#include <optional>
#include <set>
#include <stdexcept>

#include "names/item_name.h"
#include "names/launcher_files.h"
#include "names/portable_name.h"
#include "pack/pack_name.h"
#include "platform/text.h"
#include "store/chunker.h"
#include "store/object_codec.h"
#include "store/store_layout.h"

namespace store {
namespace {

constexpr char kTab = '\t';
// Longest player pattern accepted, in UTF-8 bytes.
constexpr std::size_t kMaxPatternBytes = 255;

// --- writing ---

std::string PieceLine(const Piece& piece) {
  // Field order SIZE, HASH, STORED matches what ReadPieces expects.
  return "piece\t" + std::to_string(piece.size) + kTab + signing::DigestToHex(piece.hash) + kTab +
         std::to_string(piece.stored) + "\n";
}

// The pieces follow their content line directly, which is where ReadContent looks for them.
std::string ContentLines(std::string_view kind, const RecordedContent& content) {
  std::string text = std::string(kind) + kTab + std::to_string(content.size) + kTab +
                     signing::DigestToHex(content.hash) + kTab + content.name + "\n";
  for (const Piece& piece : content.pieces) text += PieceLine(piece);
  return text;
}

// The total over both files and entries; ReadEnd compares the end line's third field with the same
// sum.
std::size_t PieceCount(const InstallRecord& record) {
  std::size_t count = 0;
  for (const auto* list : {&record.files, &record.entries}) {
    for (const RecordedContent& content : *list) count += content.pieces.size();
  }
  return count;
}

// --- reading ---

// A line refused: its number and why.
class Refusal : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Every tab splits, so "a\t\tb" gives "a", "", "b", a trailing tab adds an empty last field, and
// an empty line gives one empty field; the result is never empty, so Line may call front().
std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  for (std::size_t start = 0;;) {
    const std::size_t tab = line.find(kTab, start);
    fields.push_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
    if (tab == std::string_view::npos) return fields;
    start = tab + 1;
  }
}

std::uint64_t Number(std::string_view text, std::uint64_t max, const char* what) {
  const auto value = signing::ParseDecimal(text, max);
  if (!value) throw Refusal(std::string(what) + " is not a number up to " + std::to_string(max));
  return *value;
}

signing::Digest Hash(std::string_view text) {
  const auto hash = signing::DigestFromHex(text);
  if (!hash) throw Refusal("a hash is not 64 lower-case hex digits");
  return *hash;
}

// UTF-8 that converts to UTF-16 and back unchanged, without a control character.
bool IsCleanText(std::string_view text) {
  // A text that does not survive the UTF-8 to UTF-16 round trip unchanged is refused, so the
  // stored name and the name Windows sees are the same; tabs and newlines also fall under the
  // control-character test.
  if (platform::WideToUtf8(platform::Utf8ToWide(text)) != text) return false;
  return std::none_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

void CheckFileName(std::string_view name) {
  if (!IsCleanText(name)) throw Refusal("a file name is not UTF-8 text");
  if (const auto problem = names::JudgeTreeName(platform::Utf8ToWide(name))) throw Refusal(problem->Text());
  if (names::IsLauncherStateFile(name) || names::IsInStoreWorkFolder(name)) {
    // The game must not overwrite the launcher's own state or work files.
    throw Refusal("\"" + std::string(name) + "\" is a file the launcher keeps, not one of the game");
  }
  if (names::IsInStagingFolder(name)) throw Refusal("\"" + std::string(name) + "\" lies in the data pack's staging folder");
}

void CheckEntryName(std::string_view name) {
  // Emptiness is refused here explicitly; the conversion checks below would not catch it on their
  // own.
  if (!IsCleanText(name) || name.empty()) throw Refusal("an entry name is not UTF-8 text");
  if (const auto problem = names::JudgeTreeName(platform::Utf8ToWide(name))) throw Refusal(problem->Text());
  const std::string packName = PackNameOfEntry(name);
  // EntryNameOfPack gives an empty string when the ANSI name does not convert back, and that never
  // equals the nonempty name, so any name lost in the GBK conversion is refused here.
  if (EntryNameOfPack(packName) != name) throw Refusal("an entry name the game's GBK names cannot hold");
  // The limit is on the ANSI bytes of the pack name, not on the UTF-8 name.
  if (packName.size() > names::kMaxPackNameBytes) throw Refusal("an entry name longer than the pack holds");
}

void CheckPattern(std::string_view pattern) {
  if (pattern.empty() || pattern.size() > kMaxPatternBytes || !IsCleanText(pattern)) {
    throw Refusal("a player file pattern is empty, too long or not UTF-8 text");
  }
  // Patterns separate folders with "/" as names do.
  if (pattern.find('\\') != std::string_view::npos) throw Refusal("a player file pattern with a backslash");
}

// Holds the unread rest of the text, the count of lines taken and the record built so far. Each
// Read step consumes lines from the front, and any fault throws Refusal with lineNumber_ pointing
// at the line involved.
class RecordReader {
 public:
  explicit RecordReader(std::string_view text) : text_(text) {}

  InstallRecord Read() {
    if (text_.size() > kMaxRecordBytes) throw Refusal("larger than a record may be");
    if (NextLine() != kRecordHeader) throw Refusal("not an install record");
    ReadVersion();
    while (Peek() == "player") ReadPattern();
    while (Peek() == "file") ReadContent(record_.files, true);
    while (Peek() == "entry") ReadContent(record_.entries, false);
    // A line of any other kind falls through the three loops to ReadEnd, which refuses it as not
    // being the end line.
    ReadEnd();
    return std::move(record_);
  }

  std::size_t lineNumber() const { return lineNumber_; }

 private:
  std::string_view NextLine() {
    // Counted before the checks below, so a missing line is reported as the line that was
    // expected.
    ++lineNumber_;  // a refusal names the line it looked for
    if (text_.empty()) throw Refusal("the record ends without its end line");
    const std::size_t end = text_.find('\n');
    if (end == std::string_view::npos) throw Refusal("the last line has no line end");
    const std::string_view line = text_.substr(0, end);
    text_.remove_prefix(end + 1);
    return line;
  }

  // The first field of the next line, the line not taken.
  std::string_view Peek() const {
    const std::size_t end = text_.find_first_of("\t\n");
    // At the end of the text this returns an empty view, which matches no kind, so Read's loops
    // stop and ReadEnd reports the missing end line.
    return end == std::string_view::npos ? text_ : text_.substr(0, end);
  }

  std::vector<std::string_view> Line(std::string_view kind, std::size_t fields) {
    std::vector<std::string_view> line = Fields(NextLine());
    if (line.front() != kind) throw Refusal("expected a " + std::string(kind) + " line");
    // The exact field count means an extra tab, even a trailing one, refuses the line.
    if (line.size() != fields) throw Refusal("a " + std::string(kind) + " line of " + std::to_string(line.size()) + " fields");
    return line;
  }

  void ReadVersion() {
    const auto line = Line("version", 2);
    const auto version = ParseVersionDots(line[1]);
    if (!version) throw Refusal("the version is not a.b.c.d");
    record_.version = *version;
  }

  void ReadPattern() {
    const auto line = Line("player", 2);
    CheckPattern(line[1]);
    // Repeats are found by a linear search over the patterns already taken.
    if (std::find(record_.playerFiles.begin(), record_.playerFiles.end(), line[1]) != record_.playerFiles.end()) {
      throw Refusal("a player file pattern given twice");
    }
    record_.playerFiles.emplace_back(line[1]);
  }

  void ReadContent(std::vector<RecordedContent>& list, bool isFile) {
    const auto line = Line(isFile ? "file" : "entry", 4);
    RecordedContent content;
    // A file may be up to kMaxFileBytes, an entry only up to 32 bits.
    content.size = Number(line[1], isFile ? kMaxFileBytes : 0xFFFFFFFFu, "a size");
    content.hash = Hash(line[2]);
    content.name = std::string(line[3]);
    isFile ? CheckFileName(content.name) : CheckEntryName(content.name);
    // Strictly increasing order, so a name listed twice fails the same test as one out of order.
    if (!list.empty() && !InOrder(list.back().name, content.name, isFile)) {
      throw Refusal("\"" + content.name + "\" is out of order or listed twice");
    }
    ReadPieces(content);
    list.push_back(std::move(content));
  }

  static bool InOrder(const std::string& before, const std::string& after, bool isFile) {
    // std::string comparison is by byte value, the byte order the format requires for files.
    if (isFile) return before < after;
    // Entries compare by their pack names, and a result of zero, the same pack name, is refused
    // too.
    return pack::CompareAnsiNames(PackNameOfEntry(before), PackNameOfEntry(after)) < 0;
  }

  void ReadPieces(RecordedContent& content) {
    std::uint64_t covered = 0;
    // Piece lines are read until their sizes reach the content's size; a content of size 0 reads
    // none. Covered cannot overflow: the content is at most 2^40 bytes and each piece at most
    // kMaxPieceBytes.
    while (covered < content.size) {
      const auto line = Line("piece", 4);
      Piece piece;
      piece.size = static_cast<std::uint32_t>(Number(line[1], kMaxPieceBytes, "a piece's size"));
      piece.hash = Hash(line[2]);
      // The stored size is bounded by MaxStoredBytes of that piece's own size.
      piece.stored = static_cast<std::uint32_t>(Number(line[3], MaxStoredBytes(piece.size), "a piece's stored size"));
      if (piece.size == 0 || piece.stored == 0) throw Refusal("a piece of no bytes");
      covered += piece.size;
      content.pieces.push_back(piece);
    }
    // Only overshoot reaches here; for example, a 5 MiB file given pieces of 4 MiB and 2 MiB
    // covers 6 MiB and is refused.
    if (covered != content.size) throw Refusal("the pieces of \"" + content.name + "\" do not add up to its size");
    // A content of one piece must carry that piece's hash as its own.
    if (content.pieces.size() == 1 && content.pieces.front().hash != content.hash) {
      throw Refusal("\"" + content.name + "\" is one piece with another hash");
    }
    // An empty content must carry the hash HashOfPiece gives for no bytes.
    if (content.pieces.empty() && content.hash != HashOfPiece({})) {
      throw Refusal("\"" + content.name + "\" is empty with another hash");
    }
    pieces_ += content.pieces.size();
  }

  void ReadEnd() {
    const auto line = Line("end", 4);
    // Each count is bounded by kMaxRecordBytes, which no real count reaches, so a huge number is
    // refused as a number before the comparison.
    if (Number(line[1], kMaxRecordBytes, "the file count") != record_.files.size() ||
        Number(line[2], kMaxRecordBytes, "the entry count") != record_.entries.size() ||
        Number(line[3], kMaxRecordBytes, "the piece count") != pieces_) {
      throw Refusal("the end line's counts differ from the record's");
    }
    // Collisions are checked last, once every file has been read and every count agrees.
    if (!text_.empty()) throw Refusal("text after the end line");
    CheckCollisions();
  }

  // Two file names Windows takes for one would install one file over the other.
  void CheckCollisions() const {
    std::vector<std::u16string> names;
    // Only files are compared; entries are not part of this check.
    for (const RecordedContent& file : record_.files) names.push_back(platform::Utf8ToWide(file.name));
    const auto collisions = names::FindNameCollisions(names);
    if (!collisions.empty()) {
      const auto& first = collisions.front();
      // Only the first collision found is reported.
      throw Refusal(first.Text(names[first.first], names[first.second]));
    }
  }

  std::string_view text_;
  std::size_t lineNumber_ = 0;
  std::size_t pieces_ = 0;
  InstallRecord record_;
};

}  // namespace

std::string FormatInstallRecord(const InstallRecord& record) {
  // Lines are written in the same order the reader demands; the record is not checked here.
  std::string text = std::string(kRecordHeader) + "\nversion\t" + VersionDots(record.version) + "\n";
  for (const std::string& pattern : record.playerFiles) text += "player\t" + pattern + "\n";
  for (const RecordedContent& file : record.files) text += ContentLines("file", file);
  for (const RecordedContent& entry : record.entries) text += ContentLines("entry", entry);
  return text + "end\t" + std::to_string(record.files.size()) + kTab + std::to_string(record.entries.size()) + kTab +
         std::to_string(PieceCount(record)) + "\n";
}

RecordParse ParseInstallRecord(std::string_view text) {
  RecordReader reader(text);
  RecordParse parse;
  try {
    // The record is assigned only on success, so after a refusal parse.record stays empty and only
    // error is set.
    parse.record = reader.Read();
  } catch (const Refusal& refusal) {
    // Only Refusal is caught; any other exception leaves this function.
    parse.error = "line " + std::to_string(reader.lineNumber()) + ": " + refusal.what();
  }
  return parse;
}

// Converted before the separators change: a double-byte character may end in the byte of "\",
// never in that of "/".
std::string PackNameOfEntry(std::string_view entryName) {
  std::string name = platform::Utf8ToAnsi(entryName);
  std::replace(name.begin(), name.end(), '/', '\\');
  return name;
}

std::string EntryNameOfPack(std::string_view packName) {
  // The ANSI text is converted before "\" is replaced, so a trail byte equal to "\" has already
  // been read as part of its character.
  std::string name = platform::AnsiToUtf8(packName);
  std::replace(name.begin(), name.end(), '\\', '/');
  // Mapping back and comparing gives an empty string for any pack name that does not convert both
  // ways unchanged.
  return PackNameOfEntry(name) == packName ? name : std::string();
}

std::vector<signing::Digest> ObjectsOf(const InstallRecord& record) {
  std::set<signing::Digest> seen;
  std::vector<signing::Digest> objects;
  for (const auto* list : {&record.files, &record.entries}) {
    for (const RecordedContent& content : *list) {
      for (const Piece& piece : content.pieces) {
        // The set keeps only the first occurrence of a hash, so objects appear in first-use order,
        // files before entries, each once.
        if (seen.insert(piece.hash).second) objects.push_back(piece.hash);
      }
    }
  }
  return objects;
}

}  // namespace store
