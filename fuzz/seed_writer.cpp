// fuzz_seeds OUTDIR: writes the seed corpus of every fuzz target, OUTDIR/<target>/<seed>, with the
// project's own writers (pack tool, patch information, test-server list, profile writer, resume
// records, version files, release manifest, delta maker and delta index) and, for archives,
// minizip's writer and zlib. Nothing binary is kept in
// the repository; scripts/fuzz runs this before the targets.
#include <zip.h>
#include <zlib.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "delta/delta_file.h"
#include "delta/delta_index.h"
#include "engine/installed_version.h"
#include "engine/patch_info.h"
#include "engine/test_server_file.h"
#include "engine/version_manager.h"
#include "net/download_record.h"
#include "pack/data_pack_tool.h"
#include "platform/files.h"
#include "platform/path_text.h"
#include "platform/profile.h"
#include "platform/text.h"
#include "fuzz_support.h"
#include "signing/release_manifest.h"

namespace {

namespace fs = std::filesystem;

// Root folder of the corpus, set from the command line in main before any seed is written; Seed
// places every file under it.
fs::path out;

// Any checked failure prints a prefixed message and ends the process with status 1, so the run
// stops at the first problem.
[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "fuzz_seeds: %s\n", what.c_str());
  std::exit(1);
}

std::string ReadBack(const fs::path& path) {
  std::optional<std::string> bytes = platform::ReadWholeFile(path);
  if (!bytes) Die("cannot read " + platform::PathToUtf8(path));
  return *bytes;
}

// Creates the target's folder on demand, so OUTDIR/<target> exists only for targets that are given
// seeds.
void Seed(const std::string& target, const std::string& name, std::string_view bytes) {
  fs::create_directories(out / target);
  if (!platform::WriteWholeFile(out / target / name, bytes)) Die("cannot write seed " + target + "/" + name);
}

// The value's four bytes in host order, the same way pack_update_fuzzer reads its length prefix
// with memcpy.
std::string U32(std::uint32_t value) {
  std::string bytes(4, '\0');
  std::memcpy(bytes.data(), &value, 4);
  return bytes;
}

// Each code unit as its low byte then its high byte, UTF-16LE with no byte order mark; u'A'
// (0x0041) gives 41 00, and characters beyond the BMP arrive as two surrogate units.
std::string Utf16(std::u16string_view text) {
  std::string bytes;
  for (char16_t c : text) {
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  }
  return bytes;
}

// A profile file made by the profile writer from (section, key, value) triples; bom selects
// the encoding the writer keeps (empty: the ANSI code page).
std::string Profile(const fs::path& scratch, std::string_view bom,
                    const std::vector<std::array<std::u16string, 3>>& entries) {
  const fs::path file = scratch / "profile.ini";
  // The scratch file is reset to just the mark on every call, so entries from an earlier profile
  // do not carry over into this one.
  if (!platform::WriteWholeFile(file, bom)) Die("cannot write a profile");
  for (const auto& [section, key, value] : entries) platform::WriteProfileString(section, key, value, file);
  return ReadBack(file);
}

void PackSeeds(const fs::path& scratch) {
  const fs::path source = scratch / "pack-src";
  // The folder name is converted from UTF-8, so the pack holds a non-ASCII directory as well as an
  // empty file one level further down.
  const fs::path chinese = source / platform::PathFromUtf8("新");
  platform::MakeDirectoryPath(chinese / "sub");
  platform::WriteWholeFile(source / "readme.txt", "first file\n");
  platform::WriteWholeFile(chinese / platform::PathFromUtf8("檔案.dat"), std::string(300, 'x'));
  platform::WriteWholeFile(chinese / "sub" / "empty.bin", "");
  pack::DataPackTool tool;
  tool.SetMode(pack::kPackModeBuild);
  tool.SetSourceDirectory(platform::PathToUtf8(source));
  tool.SetPackDirectory(platform::PathToUtf8(scratch / "pack"));
  tool.Run();
  if (tool.GetResult() != 1) Die("the pack tool could not build the seed pack");
  const std::string index = ReadBack(scratch / "pack" / pack::kPackIndexName);
  const std::string content = ReadBack(scratch / "pack" / pack::kPackContentName);
  Seed("pack_index", "three-files.sai", index);
  pack::PackIndex empty;
  Seed("pack_index", "empty.sai", empty.Serialize());
  // The pack_update input: a length prefix equal to the index size, so the target's split lands
  // exactly between index and content.
  Seed("pack_update", "three-files", U32(static_cast<std::uint32_t>(index.size())) + index + content);
  // Half the index and no content: with a 120-byte index the prefix is 60 and 60 bytes follow, 60
  // % 61 = 60, so the target writes the whole cut index and an empty content file.
  Seed("pack_update", "index-cut-short", U32(static_cast<std::uint32_t>(index.size() / 2)) + index.substr(0, index.size() / 2));
}

void PatchInfoSeeds() {
  // Builds one record of the given version with every item of kind 1, in the order given.
  auto record = [](std::uint32_t version, std::vector<std::pair<std::string, std::uint32_t>> items) {
    auto info = std::make_unique<engine::CPatchInfo>();
    info->version = version;
    for (auto& [name, size] : items) {
      auto item = std::make_unique<engine::PatchItem>();
      item->kind = 1;
      item->name = name;
      item->size = size;
      info->items.push_back(std::move(item));
    }
    return info;
  };
  engine::PatchInfoFile file;
  file.records.push_back(record(0x01000001, {{"readme.txt", 40}, {"bin/game.bin.z", 3000}, {"resources.zip", 9000}}));
  file.records.push_back(record(0x01000002, {{platform::WideToAnsi(u"新/檔案.dat"), 7}}));
  file.records.push_back(record(0x01000003, {}));
  Seed("patch_info", "three-records.pfo", file.Serialize());
  engine::PatchInfoFile hostile;
  // Names with a parent step and a drive prefix, to give patch_info_fuzzer records whose names
  // leave the game folder.
  hostile.records.push_back(record(1, {{"../outside/sentinel.txt", 5}, {"C:/x", 1}}));
  Seed("patch_info", "leaving-names.pfo", hostile.Serialize());
}

void TestServerSeeds(const fs::path& scratch) {
  engine::TestServerFile list;
  // One pair with non-ASCII text and a colon in the server name, one with an empty region.
  list.AddIfMissing(u"电信一区", u"青龙:新");
  list.AddIfMissing(u"", u"Test-1");
  list.Save(scratch / "TestServer.dat");
  Seed("test_server", "two-pairs.dat", ReadBack(scratch / "TestServer.dat"));
  engine::TestServerFile none;
  none.Save(scratch / "TestServer.dat");
  Seed("test_server", "empty.dat", ReadBack(scratch / "TestServer.dat"));
}

// The same entries written in each encoding a profile may come in: GBK, UTF-16 and UTF-8 with their marks.
void SeedInEachEncoding(const char* folder, const fs::path& scratch,
                        const std::vector<std::array<std::u16string, 3>>& entries) {
  // An empty mark leaves the ANSI code page; FF FE is the UTF-16LE byte order mark and EF BB BF
  // the UTF-8 one.
  Seed(folder, "gbk.ini", Profile(scratch, "", entries));
  Seed(folder, "utf16.ini", Profile(scratch, "\xFF\xFE", entries));
  Seed(folder, "utf8.ini", Profile(scratch, "\xEF\xBB\xBF", entries));
}

void RegionListSeeds(const fs::path& scratch) {
  // RegionNumber says 2 while Region2 has only a list; the lists hold empty items, a repeated name
  // (a,a) and addresses split by both spaces and commas, and one server also appears in the
  // recommended list.
  const std::vector<std::array<std::u16string, 3>> list = {
      {u"RegionInfo", u"RegionNumber", u"2"},
      {u"Region1", u"Name", u"电信一区"},
      {u"Region1", u"url", u"http://r1/"},
      {u"Region1", u"list", u"青龙:新,白虎,,"},
      {u"Region1", u"青龙:新Patch", u"patch.one:8080"},
      {u"Region1", u"青龙:新Address", u"1.2.3.4 5.6.7.8,,9.9.9.9"},
      {u"Region1", u"白虎TestServer", u"1"},
      {u"Region1", u"DefaultServerVersion", u"1,2,3,4"},
      {u"Region2", u"list", u"a,a"},
      {u"RecommendServer", u"list", u"白虎"},
      {u"RecommendServer", u"白虎OpenTime", u"周三"},
      {u"URL", u"url", u"http://news/"}};
  SeedInEachEncoding("region_list", scratch, list);
}

void ProfileSeeds(const fs::path& scratch) {
  const std::vector<std::array<std::u16string, 3>> settings = {
      {u"PatchInfo", u"IP", u"patch.example"},
      {u"PatchInfo", u"SubForder", u"download"},
      {u"CurrentRegion", u"RegionName", u"电信一区"},
      {u"CurrentRegion", u"ServerName", u"\"quoted\""},
      {u"TipOnEnterTestServer", u"Text", u"a\\nb"}};
  SeedInEachEncoding("profile", scratch, settings);
  // A UTF-16 mark followed by one lone byte, so the file ends halfway through a code unit.
  Seed("profile", "utf16-cut-short.ini", std::string("\xFF\xFE\x41", 3));
}

void ResumeSeeds() {
  // Encodes one record to its fixed-size bytes; a record is active exactly when it is not
  // finished.
  auto record = [](std::u16string_view path, std::uint32_t done, std::uint32_t total, std::uint8_t finished) {
    net::DownloadRecord r;
    r.bytesDone = done;
    r.totalSize = total;
    r.finished = finished;
    r.active = finished ? 0 : 1;
    r.SetPath(path);
    const auto bytes = net::EncodeRecord(r);
    return std::string(bytes.begin(), bytes.end());
  };
  // The file starts with a 4-byte version, which resume_record_fuzzer uses as its target and skips
  // before decoding records.
  const std::string version = U32(0x01000003);
  Seed("resume_record", "inside.ifo", version + record(u"a.dat.p", 4, 16, 0) + record(u"b.dat.p", 16, 16, 1));
  // A parent step and an absolute path, for the check that preparing never touches anything
  // outside the game folder.
  Seed("resume_record", "leaving.ifo",
       version + record(u"../outside/sentinel.txt", 1, 2, 0) + record(u"/tmp/elsewhere.p", 1, 2, 0));
}

void ZipEntry(zipFile zip, const std::string& name, std::string_view data, bool utf8) {
  zip_fileinfo info{};
  // Raw deflate (negative window bits), no comments or extra fields; flag 0x800 is the zip
  // general-purpose bit that marks the entry name as UTF-8. Any step failing ends the run.
  if (zipOpenNewFileInZip4(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                           Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, 0,
                           utf8 ? 0x800 : 0) != ZIP_OK ||
      zipWriteInFileInZip(zip, data.data(), static_cast<unsigned>(data.size())) != ZIP_OK ||
      zipCloseFileInZip(zip) != ZIP_OK) {
    Die("cannot write a zip entry");
  }
}

void ZipSeed(const fs::path& scratch, const std::string& seed,
             const std::vector<std::pair<std::string, bool>>& names) {
  const fs::path file = scratch / "seed.zip";
  zipFile zip = zipOpen64(file.c_str(), APPEND_STATUS_CREATE);
  if (!zip) Die("cannot create a zip");
  for (const auto& [name, utf8] : names) ZipEntry(zip, name, "entry of " + name, utf8);
  // Closing writes the central directory, so the file is complete before it is read back.
  zipClose(zip, nullptr);
  Seed("zip", seed, ReadBack(file));
}

void ArchiveSeeds(const fs::path& scratch) {
  ZipSeed(scratch, "plain.zip", {{"readme.txt", false}, {"datas/", false}, {"datas/maps/town.map", false}});
  // One name in ANSI bytes without the UTF-8 flag and one in UTF-8 with it.
  ZipSeed(scratch, "names.zip", {{platform::WideToAnsi(u"datas/ui/新界面.png"), false},
                                 {platform::WideToUtf8(u"datas/ui/旧按钮.png"), true}});
  // Parent steps, an absolute path, a step that climbs out after going in, and a backslash parent
  // step.
  ZipSeed(scratch, "hostile.zip", {{"../outside/sentinel.txt", false}, {"/tmp/absolute.txt", false},
                                   {"a/../../escape.txt", false}, {"..\\backslash.txt", false}});
  for (const auto& [name, text] : std::vector<std::pair<std::string, std::string>>{
           {"text.z", "Sample game, version 1.0.0.3\n"}, {"zeros.z", std::string(5000, '\0')}, {"empty.z", ""}}) {
    // compressBound gives the largest possible output; compress2 lowers size to what it wrote and
    // packed is trimmed to it. These are zlib streams with header and checksum, unlike the raw
    // deflate in the zip seeds.
    uLongf size = compressBound(static_cast<uLong>(text.size()));
    std::string packed(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(text.data()),
                  static_cast<uLong>(text.size()), 9) != Z_OK) {
      Die("cannot compress a seed");
    }
    packed.resize(size);
    Seed("inflate", name, packed);
  }
}

void VersionSeeds(const fs::path& scratch) {
  engine::WriteInstalledVersion(scratch / "curpatchinfo.dat", 0x01000002);
  Seed("version_files", "curpatchinfo.dat", ReadBack(scratch / "curpatchinfo.dat"));
  Seed("version_files", "patchver.ini",
       Profile(scratch, "", {{u"PatchExeInfo", u"PatExeVer", u"8,12,22,16"}, {u"PatExeName", u"PatExeVer", u"a.exe"}}));
  // Update counts of none, a few and the largest 32-bit signed value, 2147483647.
  for (std::int32_t times : {0, 5, 2147483647}) {
    engine::VersionManager record;
    record.lastBeginVersion = 0x01000001;
    record.lastTryVersion = 0x01000003;
    record.updateTimes = times;
    const fs::path file = scratch / "GameVersionManage.ini";
    // Removed first so each seed is written into no file rather than into the previous count's.
    fs::remove(file);
    record.Save(file);
    Seed("version_files", "GameVersionManage-" + std::to_string(times) + ".ini", ReadBack(file));
  }
}

// Bodies of release.sig (the target signs what it is given); signed with a throwaway key.
void ManifestSeeds() {
  signing::PublicKey publicKey;
  signing::SecretKey secretKey;
  if (!signing::GenerateKeyPair(publicKey, secretKey)) Die("cannot make a key pair");
  signing::Manifest manifest;
  manifest.signedAt = 1765000000;
  manifest.version = 0x01000003;
  manifest.files = {{"patchver.ini", 60, {1, 2, 3}}, {"patchinfo.pfo", 300, {}}, {"新/檔案.dat", 7, {255}}};
  const std::string text = signing::SignManifest(manifest, secretKey);
  // Cut at the last signature line so the seed is the body alone; the target signs it with its own
  // key.
  Seed("release_manifest", "three-files", text.substr(0, text.rfind("signature ")));
}

void TextSeeds() {
  const std::u16string sample = u"电信一区 青龙:新 [新] datas\\ui\\新界面.png ";
  Seed("text", "utf8", platform::WideToUtf8(sample));
  Seed("text", "ansi", platform::WideToAnsi(sample));
  // U+1F600 lies beyond the BMP, so the UTF-16 seed holds a surrogate pair.
  Seed("text", "utf16", Utf16(sample + u"\U0001F600"));
  Seed("url", "plain", Utf16(u"http://patch.example:8080/dir/resources.zip"));
  Seed("url", "names", Utf16(u"http://127.0.0.1/新 文件#1.zip"));
  Seed("url", "no-object", Utf16(u"http://host:99999"));
}

// Deltas made from the delta target's base: an edit of it, and a new file of zero bytes.
void DeltaSeeds(const fs::path& scratch) {
  const std::span<const std::uint8_t> base = fuzz::DeltaBase();
  const std::string baseBytes(base.begin(), base.end());
  const fs::path baseFile = scratch / "base";
  platform::WriteWholeFile(baseFile, baseBytes);
  const std::vector<std::pair<std::string, std::string>> targets = {
      {"edited", baseBytes.substr(0, 1000) + "inserted" + baseBytes.substr(1200) + std::string(3000, 'z')}, {"emptied", ""}};
  for (const auto& [name, target] : targets) {
    platform::WriteWholeFile(scratch / "new", target);
    const delta::Outcome made = delta::MakeDelta(baseFile, scratch / "new", scratch / "delta");
    if (!made) Die("cannot make a delta: " + made.message);
    Seed("delta_file", name, ReadBack(scratch / "delta"));
  }
}

// An index of a .z item, a plain item and an archive of two entries, one of them whole.
void DeltaIndexSeeds() {
  delta::DeltaIndex index;
  index.items = {{"data/map.dat.z", 1}, {"readme.txt", 1}, {"pack-1.0.0.3.zip", 2}};
  // map.dat has two deltas differing in base hash and size, so the index offers more than one
  // candidate for an item; the last entry, with NoBaseHash, is the archive entry made whole.
  index.deltas = {
      {"data/map.dat.z", "data/map.dat", {1}, {3000000, {2}}, 40000, "delta/1.0.0.3/data/map.dat.0101010101010101"},
      {"data/map.dat.z", "data/map.dat", {3}, {3000000, {2}}, 50000, "delta/1.0.0.3/data/map.dat.0303030303030303"},
      {"readme.txt", "readme.txt", {4}, {700, {5}}, 90, "delta/1.0.0.3/readme.txt.0404040404040404"},
      {"pack-1.0.0.3.zip", "datas/MAPS/WORLD.MAP", {6}, {65536, {7}}, 900, "delta/1.0.0.3/datas/MAPS/WORLD.MAP.06"},
      {"pack-1.0.0.3.zip", "datas/UI/新界面.PNG", delta::NoBaseHash(), {5000, {8}}, 5020, "delta/1.0.0.3/datas/UI/新界面.PNG.0e"},
  };
  Seed("delta_index", "three-items.idx", delta::FormatDeltaIndex(index));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) Die("usage: fuzz_seeds OUTDIR");
  out = argv[1];
  // Scratch lives inside OUTDIR and is wiped before use, clearing anything an interrupted run
  // left, and removed at the end so it is not left among the seeds.
  const fs::path scratch = out / ".scratch";
  fs::remove_all(scratch);
  fs::create_directories(scratch);
  PackSeeds(scratch);
  PatchInfoSeeds();
  TestServerSeeds(scratch);
  RegionListSeeds(scratch);
  ProfileSeeds(scratch);
  ResumeSeeds();
  ArchiveSeeds(scratch);
  VersionSeeds(scratch);
  TextSeeds();
  ManifestSeeds();
  DeltaSeeds(scratch);
  DeltaIndexSeeds();
  fs::remove_all(scratch);
  return 0;
}
