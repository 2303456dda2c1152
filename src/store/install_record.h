// The install record of one published version: every file the game installs and every entry of
// its data pack, each with its size, its BLAKE2b-256 and the pieces it is made of (each piece an
// object of the store, with the bytes its stored form takes), and the patterns of the files the
// game itself rewrites (settings, logs), which a player installs when missing and otherwise
// leaves alone. Text, one field per tab, one line per item:
//   autopatch-install-record 1
//   version<TAB>1.0.0.3
//   player<TAB>PATTERN                      (any number; "*" and "?" within one folder level)
//   file<TAB>SIZE<TAB>HASH<TAB>NAME          (the game's files, NAME in UTF-8 with "/")
//   piece<TAB>SIZE<TAB>HASH<TAB>STORED       (its pieces in order, right after it)
//   entry<TAB>SIZE<TAB>HASH<TAB>NAME         (the pack's entries, NAME in UTF-8 with "/")
//   piece<TAB>...
//   end<TAB>FILES<TAB>ENTRIES<TAB>PIECES
// Files in byte order of their names, entries in the order the pack tool lays out their content,
// so that one content has one text. A player reads it from an untrusted server: parsing is
// strict, and anything else is refused with the line and the reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "signing/field_text.h"

namespace store {

inline constexpr char kRecordHeader[] = "autopatch-install-record 1";
// A record names some thousand pieces per GiB in about 100 bytes each.
inline constexpr std::size_t kMaxRecordBytes = 64u << 20;
// A file of the game: more than any game file there is, small enough that no sum overflows.
inline constexpr std::uint64_t kMaxFileBytes = std::uint64_t{1} << 40;

struct Piece {
  std::uint32_t size = 0;
  signing::Digest hash{};   // of its bytes: the object's name
  std::uint32_t stored = 0;  // bytes of the object on the server
  bool operator==(const Piece&) const = default;
};

// A file of the game, or an entry of its data pack.
struct RecordedContent {
  std::string name;  // UTF-8, "/" between folders (an entry: its pack name so converted)
  std::uint64_t size = 0;
  signing::Digest hash{};
  std::vector<Piece> pieces;
  bool operator==(const RecordedContent&) const = default;
};

struct InstallRecord {
  std::uint32_t version = 0;
  std::vector<std::string> playerFiles;  // patterns
  std::vector<RecordedContent> files;
  std::vector<RecordedContent> entries;
  bool operator==(const InstallRecord&) const = default;
};

// The record's text; the record must be one ParseInstallRecord accepts (the writer checks).
std::string FormatInstallRecord(const InstallRecord& record);

struct RecordParse {
  InstallRecord record;
  std::string error;  // "line N: reason"; empty when the text is a record
  bool ok() const { return error.empty(); }
};
RecordParse ParseInstallRecord(std::string_view text);

// The pack name (ANSI, "\" between folders) of an entry's name in a record, and back; the second
// is empty for a pack name that does not convert to UTF-8 and back unchanged.
std::string PackNameOfEntry(std::string_view entryName);
std::string EntryNameOfPack(std::string_view packName);

// The objects a record names, each once.
std::vector<signing::Digest> ObjectsOf(const InstallRecord& record);

}  // namespace store
