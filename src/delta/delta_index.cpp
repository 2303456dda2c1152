/*
 * Parses and writes the delta index text. ParseDeltaIndex checks the size cap and the exact first
 * line, then hands each newline-ended line to a Parser, which splits it on tabs, checks names,
 * hashes and numbers, and keeps sets of what earlier lines named so that duplicates and
 * contradictions are refused. The first fault stops the parse and records its line and message,
 * and any fault empties the index. FormatDeltaIndex writes each item line followed by that item's
 * deltas. IsValidIndexName is the one name rule for items, parts and delta files.
 */
#include "delta/delta_index.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

#include "platform/path_guard.h"
#include "platform/text.h"

namespace delta {
namespace {

// Must be followed by "\n" exactly; a "\r\n" ending does not match.
constexpr std::string_view kHeader = "autopatch-delta-index 1";
// Far more than any tree's index; a larger file is not one.
constexpr std::size_t kMaxIndexBytes = 64u << 20;
// Longer names are refused by IsValidIndexName.
constexpr std::size_t kMaxNameBytes = 1024;

// Two lower-case digits per byte, high half first: byte 0xA3 gives "a3".
std::string Hex(const signing::Digest& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (std::uint8_t byte : digest) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return text;
}

// Only lower-case digits are accepted, so each digest has exactly one text that FromHex takes
// back.
std::optional<signing::Digest> FromHex(std::string_view text) {
  if (text.size() != 64) return std::nullopt;
  signing::Digest digest{};
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    int value = 0;
    if (c >= '0' && c <= '9') value = c - '0';
    else if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
    else return std::nullopt;  // lower-case only: one spelling per hash
    // Each byte starts at zero and takes two digits: for "a3", the byte becomes 10, then 10 * 16 +
    // 3 = 163.
    digest[i / 2] = static_cast<std::uint8_t>(digest[i / 2] * 16 + value);
  }
  return digest;
}

// Decimal digits, no sign, no leading zero, not above max.
std::optional<std::uint64_t> Decimal(std::string_view text, std::uint64_t max) {
  // More than 20 digits cannot fit in 64 bits. A lone "0" passes, but a leading zero does not, so
  // each number has one spelling.
  if (text.empty() || text.size() > 20 || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Refuses the digit before value * 10 + digit could pass max. With max UINT32_MAX and value
    // 429496729, digit 5 gives (4294967290) / 10 = 429496729 and is taken; digit 6 gives 429496728
    // and is refused.
    if (value > (max - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// Always returns at least one field. Empty fields are kept, so a trailing tab adds a field that
// counts toward the field count.
std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  for (;;) {
    const std::size_t tab = line.find('\t');
    fields.push_back(line.substr(0, tab));
    if (tab == std::string_view::npos) return fields;
    line.remove_prefix(tab + 1);
  }
}

// Reads the lines after the header; the first fault ends it.
class Parser {
 public:
  // Writes into the caller's IndexParse, which must outlive the parser.
  explicit Parser(IndexParse& result) : result_(result) {}

  // fields[0] always exists; an empty line is refused as neither kind.
  bool Line(std::size_t number, std::string_view line) {
    number_ = number;
    const auto fields = Fields(line);
    if (fields[0] == "item") return Item(fields);
    if (fields[0] == "delta") return Delta(fields);
    return Fault("not an item or delta line");
  }

  bool Fault(const std::string& what) { return FaultAt(number_, what); }
  // Number 0 marks a fault of the whole file and gets no "line" prefix. Always returns false, so
  // callers can return it directly.
  bool FaultAt(std::size_t number, const std::string& what) {
    result_.line = number;
    result_.error = number ? "line " + std::to_string(number) + ": " + what : what;
    return false;
  }

 private:
  bool Name(std::string_view text, const char* what, std::string& name) {
    if (!IsValidIndexName(text)) return Fault(std::string(what) + " \"" + std::string(text) + "\" is not a valid name");
    name = text;
    return true;
  }

  // The item is entered in parts_ with an empty set here; that entry is what Add looks for, so an
  // item line must come before its deltas.
  bool Item(const std::vector<std::string_view>& fields) {
    if (fields.size() != 3) return Fault("an item line has 3 fields, not " + std::to_string(fields.size()));
    IndexItem item;
    if (!Name(fields[1], "item", item.name)) return false;
    const auto parts = Decimal(fields[2], UINT32_MAX);
    if (!parts || *parts == 0) return Fault("the part count is not a number from 1");
    item.parts = static_cast<std::uint32_t>(*parts);
    if (!parts_.emplace(item.name, std::set<std::string>{}).second) return Fault("item " + item.name + " listed twice");
    result_.index.items.push_back(std::move(item));
    return true;
  }

  // Names are checked before numbers. A result size of 0 (an empty file) is allowed, but a delta
  // size of 0 is not.
  bool Delta(const std::vector<std::string_view>& fields) {
    if (fields.size() != 8) return Fault("a delta line has 8 fields, not " + std::to_string(fields.size()));
    IndexDelta delta;
    if (!Name(fields[1], "item", delta.item) || !Name(fields[2], "part", delta.part) ||
        !Name(fields[7], "delta", delta.deltaName)) {
      return false;
    }
    const auto base = FromHex(fields[3]);
    const auto resultSize = Decimal(fields[4], UINT64_MAX);
    const auto resultHash = FromHex(fields[5]);
    const auto deltaSize = Decimal(fields[6], UINT64_MAX);
    if (!base) return Fault("the base hash is not 64 lower-case hex digits");
    if (!resultSize) return Fault("the result size is not a decimal number");
    if (!resultHash) return Fault("the result hash is not 64 lower-case hex digits");
    if (!deltaSize || *deltaSize == 0) return Fault("the delta size is not a number from 1");
    delta.base = *base;
    delta.result = {*resultSize, *resultHash};
    delta.deltaSize = *deltaSize;
    return Add(std::move(delta));
  }

  // Checks run in this order, and nothing is recorded in items or deltas until all pass. For an
  // item counted as 2 parts, deltas for parts a, b and a again with another base pass; a delta for
  // a third part c fails.
  bool Add(IndexDelta delta) {
    const auto item = parts_.find(delta.item);
    if (item == parts_.end()) return Fault("delta for item " + delta.item + ", which no earlier item line names");
    if (!deltaNames_.insert(delta.deltaName).second) return Fault("delta file " + delta.deltaName + " listed twice");
    // The hash goes in as hex text so that the key is a tuple of strings.
    if (!bases_.insert({delta.item, delta.part, Hex(delta.base)}).second) {
      return Fault("a second delta for the same item, part and base");
    }
    // The first line for an (item, part) fixes its result; later lines for other bases must name
    // the same size and hash.
    const auto [result, fresh] = results_.emplace(std::make_pair(delta.item, delta.part), delta.result);
    if (!fresh && result->second != delta.result) return Fault("another result for a part an earlier line names");
    item->second.insert(delta.part);
    // FindItem cannot return null here: Item adds to parts_ and to items together.
    if (item->second.size() > result_.index.FindItem(delta.item)->parts) {
      return Fault("more parts for item " + delta.item + " than its item line counts");
    }
    result_.index.deltas.push_back(std::move(delta));
    return true;
  }

  IndexParse& result_;
  std::size_t number_ = 0;
  std::map<std::string, std::set<std::string>, std::less<>> parts_;  // item -> parts with deltas
  // Every delta file name seen so far, across all items.
  std::set<std::string> deltaNames_;
  // Each (item, part, base hash in hex) already given a delta.
  std::set<std::tuple<std::string, std::string, std::string>> bases_;
  // The result that the first delta for each (item, part) named.
  std::map<std::pair<std::string, std::string>, Content> results_;
};

// Bytes from 0x80 up are not control characters here, so UTF-8 sequences pass.
bool HasControlCharacter(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
  });
}

}  // namespace

// Names that do not come back byte for byte from the UTF-16 round trip are refused. The component
// loop then refuses empty and "." components, which also catches a leading or trailing "/" and
// "a//b".
bool IsValidIndexName(std::string_view name) {
  if (name.empty() || name.size() > kMaxNameBytes || HasControlCharacter(name)) return false;
  if (name.find('\\') != std::string_view::npos) return false;
  const std::u16string wide = platform::Utf8ToWide(name);
  if (platform::WideToUtf8(wide) != name) return false;  // not UTF-8
  if (!platform::IsSafeRelativeName(wide)) return false;
  std::size_t start = 0;
  // slash starts at 0 only to enter the loop; the last component is the one that find leaves at
  // npos.
  for (std::size_t slash = 0; slash != std::string_view::npos; start = slash + 1) {
    slash = name.find('/', start);
    const std::string_view part = name.substr(start, slash == std::string_view::npos ? slash : slash - start);
    if (part.empty() || part == ".") return false;
  }
  return true;
}

// Linear search returning the first match. In a parsed index, Add allows at most one delta per
// item, part and base.
const IndexDelta* DeltaIndex::Find(std::string_view item, std::string_view part, const signing::Digest& base) const {
  const auto found = std::find_if(deltas.begin(), deltas.end(), [&](const IndexDelta& d) {
    return d.item == item && d.part == part && d.base == base;
  });
  return found == deltas.end() ? nullptr : &*found;
}

const IndexItem* DeltaIndex::FindItem(std::string_view item) const {
  const auto found = std::find_if(items.begin(), items.end(), [&](const IndexItem& i) { return i.name == item; });
  return found == items.end() ? nullptr : &*found;
}

IndexParse ParseDeltaIndex(std::string_view text) {
  IndexParse result;
  Parser parser(result);
  if (text.size() > kMaxIndexBytes) {
    parser.FaultAt(0, "larger than " + std::to_string(kMaxIndexBytes >> 20) + " MiB");
  } else if (!text.starts_with(std::string(kHeader) + "\n")) {
    parser.FaultAt(1, "not a delta index (the first line is not \"" + std::string(kHeader) + "\")");
  } else {
    text.remove_prefix(kHeader.size() + 1);
    for (std::size_t number = 2; !text.empty(); ++number) {
      const std::size_t end = text.find('\n');
      // Text after the last newline is refused rather than read as a final line.
      if (end == std::string_view::npos) {
        parser.FaultAt(number, "not ended by a newline");
        break;
      }
      if (!parser.Line(number, text.substr(0, end))) break;
      text.remove_prefix(end + 1);
    }
  }
  // A partial index is never handed out.
  if (!result.ok()) result.index = {};
  return result;
}

// Deltas appear under their item's line, in item order. A delta whose item is not in items is not
// written.
std::string FormatDeltaIndex(const DeltaIndex& index) {
  std::string text = std::string(kHeader) + "\n";
  for (const IndexItem& item : index.items) {
    text += "item\t" + item.name + "\t" + std::to_string(item.parts) + "\n";
    for (const IndexDelta& d : index.deltas) {
      if (d.item != item.name) continue;
      text += "delta\t" + d.item + "\t" + d.part + "\t" + Hex(d.base) + "\t" + std::to_string(d.result.size) + "\t" +
              Hex(d.result.hash) + "\t" + std::to_string(d.deltaSize) + "\t" + d.deltaName + "\n";
    }
  }
  return text;
}

}  // namespace delta
