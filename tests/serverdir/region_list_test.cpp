// Loading the region list: value syntax, section count and the section-wide fallbacks.
#include <gtest/gtest.h>

#include "serverdir/region_fixture.h"
#include "support/sandbox.h"

namespace serverdir {
namespace {

using testing::AnsiFile;
using testing::DumpManager;
using testing::Utf16File;

// One parameterised loading case. The expected text ends in "recommended " plus the recommended
// region's dump; that region's name is always empty, so a file without a RecommendServer section
// ends in "recommended :".
struct ListCase {
  const char* what;
  const char* ini;       // UTF-8 text, written to disk in GBK
  const char* expected;  // DumpManager of the loaded list
};

// Each server's keys are its name followed by the field, so a server with an empty name reads the
// bare keys (Patch, Address). A server with no set fields dumps as "{}", and an unnamed region
// dumps as ":". For example, "list=a,,b," gives a, an empty name and b, because the trailing comma
// adds no item.
const ListCase kListCases[] = {
    {"empty item between commas stays, trailing comma adds nothing; the empty name reads the bare keys",
     "[RegionInfo]\nRegionNumber=1\n[Region1]\nName=East\nlist=a,,b,\naPatch=pa\nPatch=bare\nAddress=9.9.9.9\n"
     "bPatch=pb\n",
     "East: a{patch=pa} {patch=bare addr=9.9.9.9} b{patch=pb}\nrecommended :"},
    {"a leading comma yields an empty name first; duplicates yield separate servers",
     "[RegionInfo]\nRegionNumber=1\n[Region1]\nName=East\nlist=,a,a\naPatch=p\n",
     "East: {} a{patch=p} a{patch=p}\nrecommended :"},
    {"blanks belong to the name",
     "[RegionInfo]\nRegionNumber=1\n[Region1]\nName=East\nlist=a ,b\na Patch=spaced\n",
     "East: a {patch=spaced} b{}\nrecommended :"},
    {"empty list and missing list give regions without servers",
     "[RegionInfo]\nRegionNumber=2\n[Region1]\nName=One\nlist=\n[Region2]\nName=Two\nurl=http://two/\n",
     "One:\nTwo(http://two/):\nrecommended :"},
    {"RegionNumber larger than the sections: missing sections give empty regions",
     "[RegionInfo]\nRegionNumber=3\n[Region1]\nName=One\nlist=a\n",
     "One: a{}\n:\n:\nrecommended :"},
    {"RegionNumber 0 reads no region section",
     "[RegionInfo]\nRegionNumber=0\n[Region1]\nName=One\nlist=a\n", "recommended :"},
    {"a negative RegionNumber reads no region section",
     "[RegionInfo]\nRegionNumber=-2\n[Region1]\nName=One\nlist=a\n", "recommended :"},
    {"sections beyond RegionNumber are never read",
     "[RegionInfo]\nRegionNumber=1\n[Region1]\nName=One\n[Region2]\nName=Two\n", "One:\nrecommended :"},
    {"no RegionInfo section reads as 0 regions", "[Region1]\nName=One\nlist=a\n", "recommended :"},
    {"address: without blank, with extras, with empty extras, blank at the end",
     "[RegionInfo]\nRegionNumber=1\n[Region1]\nName=R\nlist=a,b,c,d\naAddress=1.1.1.1\n"
     "bAddress=2.2.2.2 x,y\ncAddress=3.3.3.3 a,,b,\ndAddress=\"4.4.4.4 \"\n",
     "R: a{addr=1.1.1.1} b{addr=2.2.2.2 extras=[x|y]} c{addr=3.3.3.3 extras=[a||b]} d{addr=4.4.4.4}\n"
     "recommended :"},
    {"only the first blank splits the address",
     "[RegionInfo]\nRegionNumber=1\n[Region1]\nName=R\nlist=a\naAddress=1.1.1.1 x y,z\n",
     "R: a{addr=1.1.1.1 extras=[x y|z]}\nrecommended :"},
    {"fallbacks apply only to empty per-server values",
     "[RegionInfo]\nRegionNumber=1\n[Region1]\nName=R\nlist=a,b\n"
     "DefaultStandbyPatchServer=dsp\nDefaultServerVersion=1,0,0,0\nDefaultOpenTime=dopen\n"
     "bStandbyPatchServer=bsp\nbServerVersion=2,0,0,0\nbOpenTime=bopen\naOpenTime=\n",
     "R: a{standby=dsp ver=1,0,0,0 open=dopen} b{standby=bsp ver=2,0,0,0 open=bopen}\nrecommended :"},
    {"further patch hosts: a key of their own, comma-separated, empty items dropped, a section-wide fallback",
     "[RegionInfo]\nRegionNumber=1\n[Region1]\nName=R\nlist=a,b,c\naPatch=p1\naPatchMirrors=m1,,m2,\n"
     "DefaultPatchMirrors=d1\ncPatchMirrors=\n",
     "R: a{patch=p1 mirrors=[m1|m2]} b{mirrors=[d1]} c{mirrors=[d1]}\nrecommended :"},
    {"a section default does not reach another section",
     "[RegionInfo]\nRegionNumber=1\n[Region1]\nName=R\nlist=a\n[RecommendServer]\nlist=a\n"
     "DefaultServerVersion=9,9,9,9\n",
     "R: a{}\nrecommended : a{ver=9,9,9,9}"},
    {"flags and maintenance text",
     "[RegionInfo]\nRegionNumber=1\n[Region1]\nName=R\nlist=a\naAdvertizement=7\naTestServer=1\n"
     "aMaintenance=http://down/\naPatch=patch.host\n",
     "R: a{patch=patch.host maint=http://down/ adv=7 test=1}\nrecommended :"},
    {"the recommended list ignores Name and url and keeps the empty name",
     "[RecommendServer]\nName=Ignored\nurl=http://ignored/\nlist=s1,s2\ns1Patch=p1\n",
     "recommended : s1{patch=p1} s2{}"},
    {"section and key names are compared without regard to case",
     "[regioninfo]\nregionnumber=1\n[REGION1]\nNAME=R\nLIST=Ab\nabpatch=p\nABADDRESS=1.2.3.4\n",
     "R: Ab{patch=p addr=1.2.3.4}\nrecommended :"},
    {"a repeated section adds the keys only it holds; a repeated key keeps its first value",
     "[RegionInfo]\nRegionNumber=1\n[Region1]\nName=First\nlist=a\naPatch=p1\naPatch=p2\n[RecommendServer]\n"
     "[region1]\nName=Second\naAddress=1.1.1.1\naPatch=p3\n",
     "First: a{patch=p1 addr=1.1.1.1}\nrecommended :"},
    {"keys before the first section belong to no section",
     "list=x\nRegionNumber=1\n[RecommendServer]\n", "recommended :"},
    {"Chinese region and server names",
     "[RegionInfo]\nRegionNumber=1\n[Region1]\nName=电信一区\nlist=青龙:新,白虎\n青龙:新Patch=p1\n"
     "白虎Maintenance=维护中\n",
     "电信一区: 青龙:新{patch=p1} 白虎{maint=维护中}\nrecommended :"},
};

// Test names carry the case's description instead of its bytes.
void PrintTo(const ListCase& c, std::ostream* os) { *os << c.what; }

// The sandbox provides Write and dir for the files the cases load.
class RegionListTest : public testsupport::Sandbox, public ::testing::WithParamInterface<ListCase> {};

TEST_P(RegionListTest, LoadsAsExpected) {
  // The list is stored in GBK, so the Chinese names in the last case exercise the ANSI reading
  // path.
  platform::Path file = Write("patchone2.ini", AnsiFile(GetParam().ini));
  RegionManager manager;
  manager.LoadRegionList(file);
  EXPECT_EQ(DumpManager(manager), GetParam().expected) << GetParam().what;
  // The manager keeps the path it loaded from, even when that file yields no regions.
  EXPECT_EQ(manager.ListFile(), file);
  // No case here reaches a load limit, so nothing may be counted as left out.
  EXPECT_FALSE(manager.Cuts().Any()) << GetParam().what;
}

// Each entry of kListCases becomes one test instance.
INSTANTIATE_TEST_SUITE_P(Cases, RegionListTest, ::testing::ValuesIn(kListCases));

// Cases about the file as a whole rather than the syntax of its values.
class RegionListFileTest : public testsupport::Sandbox {};

// A missing file is not an error: the result matches an empty list, with no regions and an empty
// recommended region.
TEST_F(RegionListFileTest, MissingFileReadsAsEmpty) {
  RegionManager manager;
  manager.LoadRegionList(dir() / "absent.ini");
  EXPECT_EQ(DumpManager(manager), "recommended :");
}

TEST_F(RegionListFileTest, Utf16FileWithByteOrderMarkKeepsChineseNames) {
  const char* ini = "[RegionInfo]\r\nRegionNumber=1\r\n[Region1]\r\nName=网通二区\r\nlist=朱雀\r\n"
                    "朱雀Address=5.5.5.5 6.6.6.6\r\n[RecommendServer]\r\nlist=朱雀\r\n";
  RegionManager manager;
  manager.LoadRegionList(Write("patchone2.ini", Utf16File(ini)));
  EXPECT_EQ(DumpManager(manager), "网通二区: 朱雀{addr=5.5.5.5 extras=[6.6.6.6]}\nrecommended : 朱雀{}");
}

// The name is plain ASCII, so it needs no conversion before it is written.
TEST_F(RegionListFileTest, LongValuesArriveCutTo2047Characters) {
  std::string longName(3000, 'n');
  std::string ini = "[RegionInfo]\nRegionNumber=1\n[Region1]\nName=" + longName + "\n";
  RegionManager manager;
  manager.LoadRegionList(Write("patchone2.ini", ini));
  EXPECT_EQ(manager.GetRegion(0).name.size(), 2047u);
}

// The file has no region sections, so the bounded count consists of empty regions only.
TEST_F(RegionListFileTest, HugeRegionNumberIsBounded) {
  RegionManager manager;
  manager.LoadRegionList(Write("patchone2.ini", "[RegionInfo]\nRegionNumber=2147483647\n"));
  EXPECT_EQ(manager.GetRegionCount(), 10000);
}

// A list from a broken or hostile server is loaded only up to bounded cost, and what was left
// out is counted so that the owner can say so.
class RegionListLimitTest : public testsupport::Sandbox {
 protected:
  using Limits = RegionListLimits;

  // A list of n commas holds n empty names. "a" followed by n commas also holds n names: a and n-1
  // empty ones, because the trailing comma adds nothing.
  static std::string Commas(std::size_t count) { return std::string(count, ','); }
  // Sums only the numbered regions. The recommended region is excluded because its budget is
  // separate.
  std::size_t ServersInRegions(const RegionManager& manager) {
    std::size_t total = 0;
    for (int i = 0; i < manager.GetRegionCount(); ++i) total += manager.GetRegion(i).servers.size();
    return total;
  }
};

TEST_F(RegionListLimitTest, ListsOfEmptyNamesAreCutPerListAndInTotal) {
  // Each list holds 2047 empty names; 1000 such regions were two million servers (a 2 MB file).
  std::string ini = "[RegionInfo]\nRegionNumber=1000\n";
  // Each section holds 2047 commas, which read as 2047 empty names.
  for (int i = 1; i <= 1000; ++i) ini += "[Region" + std::to_string(i) + "]\nlist=" + Commas(2047) + "\n";
  ini += "[RecommendServer]\nlist=r1,r2\n";
  RegionManager manager;
  manager.LoadRegionList(Write("patchone2.ini", ini));
  ASSERT_EQ(manager.GetRegionCount(), 1000);
  // The per-list limit applies first, to each list on its own.
  EXPECT_EQ(manager.GetRegion(0).servers.size(), Limits::kMaxServersPerList);
  // The total limit then applies across all regions.
  EXPECT_EQ(ServersInRegions(manager), Limits::kMaxServersInRegions);
  EXPECT_EQ(manager.GetRecommendRegion().servers.size(), 2u) << "the recommended list has a budget of its own";
  // The count covers everything that was not loaded, whether the per-list or the total limit
  // dropped it: 1000 * 2047 = 2,047,000 names minus those kept.
  EXPECT_EQ(manager.Cuts().serversNotLoaded, 1000 * 2047 - Limits::kMaxServersInRegions);
  // Zero here means the file itself was read whole. When the read stops early, the field holds the
  // file's full size.
  EXPECT_EQ(manager.Cuts().fileBytes, 0u);
}

TEST_F(RegionListLimitTest, EachLimitCountsWhatItLeftOut) {
  struct Case {
    const char* what;
    std::string ini;
    RegionListCuts cuts;
    std::string firstServer;  // DumpServer of the first server of Region1
  };
  const std::string extras = "1.1.1.1 " + Commas(199) + "x";  // 200 extra addresses
  // Designated initialisers leave every other count at zero. An empty firstServer means only the
  // size of the extras list is checked for that case.
  const Case cases[] = {
      {"one long list", "[RegionInfo]\nRegionNumber=1\n[Region1]\nlist=a" + Commas(600) + "\naPatch=p\n",
       {.serversNotLoaded = 600 - Limits::kMaxServersPerList}, "a{patch=p}"},
      {"many extra addresses", "[RegionInfo]\nRegionNumber=1\n[Region1]\nlist=a\naAddress=" + extras + "\n",
       {.extraAddressesNotLoaded = 200 - Limits::kMaxExtraAddresses}, ""},
      {"huge RegionNumber", "[RegionInfo]\nRegionNumber=2147483647\n[Region1]\nlist=a\n",
       {.regionsNotLoaded = 2147483647 - Limits::kMaxRegions}, "a{}"},
      {"a list within every limit", "[RegionInfo]\nRegionNumber=1\n[Region1]\nlist=a" + Commas(510) + "\n", {}, "a{}"},
  };
  // Each case uses a fresh manager, so counts from one case cannot carry into the next.
  for (const Case& c : cases) {
    RegionManager manager;
    manager.LoadRegionList(Write("patchone2.ini", c.ini));
    const RegionListCuts& cuts = manager.Cuts();
    EXPECT_EQ(cuts.serversNotLoaded, c.cuts.serversNotLoaded) << c.what;
    EXPECT_EQ(cuts.extraAddressesNotLoaded, c.cuts.extraAddressesNotLoaded) << c.what;
    EXPECT_EQ(cuts.regionsNotLoaded, c.cuts.regionsNotLoaded) << c.what;
    // The last case leaves every count at zero, so Any must be false for it.
    EXPECT_EQ(cuts.Any(), c.cuts.Any()) << c.what;
    ASSERT_GE(manager.GetRegionCount(), 1) << c.what;
    // at(0) throws rather than reading past the end if Region1 loaded no servers.
    const ServerState first = manager.GetRegion(0).servers.at(0);
    // The address is split at its first blank and the rest by commas: 199 commas before x give 200
    // extras, and at most kMaxExtraAddresses are kept.
    EXPECT_LE(first.extraAddresses.size(), Limits::kMaxExtraAddresses) << c.what;
    if (!c.firstServer.empty()) {
      EXPECT_EQ(testing::DumpServer(first), c.firstServer) << c.what;
    }
  }
}

TEST_F(RegionListLimitTest, OneLongValueCopiedIntoEveryServerIsBoundedByTheTextLimit) {
  // Every server of 20 lists of 512 copies of one name gets the section's 2047-character default:
  // 2048 characters each, so the text limit holds exactly 8192 of the 10240.
  std::string list = "a";
  // Builds 512 copies of the name a. Duplicates load as separate servers, so each copy counts
  // against the limits.
  for (int i = 1; i < 512; ++i) list += ",a";
  std::string ini = "[RegionInfo]\nRegionNumber=20\n";
  for (int i = 1; i <= 20; ++i) {
    ini += "[Region" + std::to_string(i) + "]\nlist=" + list + "\nDefaultStandbyPatchServer=" + std::string(2047, 's') + "\n";
  }
  RegionManager manager;
  manager.LoadRegionList(Write("patchone2.ini", ini));
  // The text limit cuts servers in list order: regions 1 to 16 hold 16 * 512 = 8192 servers, and
  // every later server is dropped whole.
  EXPECT_EQ(ServersInRegions(manager), Limits::kMaxServerTextChars / 2048);
  EXPECT_EQ(manager.Cuts().serversNotLoaded, 20 * 512 - Limits::kMaxServerTextChars / 2048);
  EXPECT_EQ(manager.GetRegion(15).servers.size(), 512u);
  // Region 17 (index 16) comes after the limit was reached, so it has no servers, although it
  // still exists.
  EXPECT_EQ(manager.GetRegion(16).servers.size(), 0u);
}

// RegionNumber=2 still yields two regions. Region2's section lies past the line limit, so the
// second region stays empty and dumps as ":".
TEST_F(RegionListLimitTest, AFileBeyondTheLineLimitIsReadUpToIt) {
  std::string ini = "[RegionInfo]\nRegionNumber=2\n[Region1]\nName=One\nlist=a\n";
  ini += std::string(Limits::kMaxFileLines, '\n');  // blank lines up to and past the limit
  ini += "[Region2]\nName=Two\nlist=b\n";
  RegionManager manager;
  manager.LoadRegionList(Write("patchone2.ini", ini));
  EXPECT_EQ(DumpManager(manager), "One: a{}\n:\nrecommended :");
  // When reading stops at the line limit, the whole file size is reported.
  EXPECT_EQ(manager.Cuts().fileBytes, ini.size());
}

TEST_F(RegionListLimitTest, AFileBeyondTheByteLimitIsReadUpToTheLastWholeLineWithin) {
  std::string ini = "[RegionInfo]\nRegionNumber=2\n[Region1]\nName=One\nlist=a\n";
  const std::string filler = "; " + std::string(100, '-') + "\n";
  while (ini.size() + filler.size() < Limits::kMaxFileBytes - 4) ini += filler;
  // Adds (K-4-size-1) semicolons plus a newline, which brings ini.size() to exactly K-4, where K
  // is kMaxFileBytes.
  ini += std::string(Limits::kMaxFileBytes - 4 - ini.size() - 1, ';') + "\n";  // the next line starts 4 bytes short
  // "[Region2]\n" is 10 bytes and does not fit in the 4 bytes left, so reading ends before it.
  ini += "[Region2]\nName=Two\nlist=b\n";  // crosses the limit: Region2 is not read
  RegionManager manager;
  manager.LoadRegionList(Write("patchone2.ini", ini));
  EXPECT_EQ(DumpManager(manager), "One: a{}\n:\nrecommended :");
  EXPECT_EQ(manager.Cuts().fileBytes, ini.size());
}

// Every address character keeps its low byte only: the game expects ASCII addresses.
TEST(ParseAddressValue, ReducesCharactersToTheirLowByte) {
  // ParseAddressValue applies the same split as an Address key: the first blank separates the
  // primary address, and commas separate the extras.
  ServerState server;
  server.ParseAddressValue(u"\u0131.2.3.4 \u0178");  // low bytes 0x31 and 0x78
  EXPECT_EQ(server.address, u"1.2.3.4");
  EXPECT_EQ(server.extraAddresses, std::vector<std::u16string>{u"x"});
}

// Blanks are kept, empty items between commas are kept, and one trailing comma is dropped. For
// example, "a,," gives a and "", because only the last comma counts as trailing.
TEST(SplitByComma, Table) {
  struct {
    std::u16string_view text;
    std::vector<std::u16string> items;
  } cases[] = {
      {u"", {}},
      {u",", {u""}},
      {u"a", {u"a"}},
      {u"a,", {u"a"}},
      {u",a", {u"", u"a"}},
      {u"a,,b,", {u"a", u"", u"b"}},
      {u"a,,", {u"a", u""}},
      {u" a , b", {u" a ", u" b"}},
  };
  // A failing case prints its input as UTF-8.
  for (const auto& c : cases) EXPECT_EQ(SplitByComma(c.text), c.items) << testing::U8(c.text);
}

}  // namespace
}  // namespace serverdir
