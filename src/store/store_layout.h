// Where the content store lies in a patch server tree, and its names: objects under
// store/objects/, each named by the BLAKE2b-256 of the bytes it holds (store/objects/ab/abcd...,
// the first two hex digits a folder of their own, so that no folder holds more than a few thousand
// objects), and one install record per published version under store/records/ (1.0.0.3.rec).
// Objects are written once and never changed, so a web server or a CDN may keep them for ever;
// only the records and the small lists of the tree change.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "signing/field_text.h"

namespace store {

inline constexpr char kStoreFolder[] = "store";
inline constexpr char kObjectFolder[] = "store/objects";
inline constexpr char kRecordFolder[] = "store/records";
inline constexpr char kRecordSuffix[] = ".rec";

// "store/objects/ab/abcdef..." for the object of a piece with this hash.
std::string ObjectName(const signing::Digest& hash);
// The hash an object name (as ObjectName writes it) stands for; nullopt for any other name.
std::optional<signing::Digest> HashOfObjectName(std::string_view name);

// "1.0.0.3" for the version 1,0,0,3 (each byte of the u32, most significant first).
std::string VersionDots(std::uint32_t version);
// The version a "1.0.0.3" names: four decimal parts of 0 to 255, no leading zeros.
std::optional<std::uint32_t> ParseVersionDots(std::string_view text);

// "store/records/1.0.0.3.rec".
std::string RecordName(std::uint32_t version);
// The version of a record's file name within store/records/ ("1.0.0.3.rec"); nullopt for others.
std::optional<std::uint32_t> VersionOfRecordFile(std::string_view fileName);

}  // namespace store
