// Names a server may list that some player's system cannot hold, or that Windows takes for one:
// the update refuses them, naming the name and the rule, and installs nothing of them; the
// version stays. Names that every system holds reach their own files, whatever they hold.
#include <gtest/gtest.h>

#include <functional>

#include "engine/archive_unpack.h"
#include "platform/path_text.h"
#include "platform/text.h"
#include "session_fixture.h"
#include "zip_fixture.h"

namespace engine {
namespace {

using enginetest::ItemSpec;

// The text of an item name as patchinfo.pfo holds it: the ANSI code page.
std::string Ansi(std::u16string_view name) { return platform::WideToAnsi(name); }

class NameRefusalTest : public enginetest::SessionTest {
 protected:
  std::string ZipBytes(const std::vector<enginetest::ZipEntryFixture>& entries) {
    const testsupport::TempDir scratch;
    EXPECT_TRUE(enginetest::WriteZip(scratch.path() / "z.zip", entries));
    return scratch.Read("z.zip");
  }
  // An item listed under its ANSI name, served under its UTF-8 name.
  ItemSpec PublishWide(std::u16string_view name, const std::string& bytes) {
    Serve(platform::WideToUtf8(name), bytes);
    return {Ansi(name), static_cast<std::uint32_t>(bytes.size())};
  }
  // Runs one update that must be refused; checks the failure names what it should, and that
  // nothing of the update is in place.
  void ExpectRefused(const std::vector<std::string>& failureParts, unsigned errorId) {
    auto session = MakeSession();
    RunToEnd(*session);
    EXPECT_EQ(session->Result(), SessionResult::kFailed);
    const std::string failure = FailureText(*session);
    for (const std::string& part : failureParts) EXPECT_NE(failure.find(part), std::string::npos) << failure;
    if (errorId != 0) {
      EXPECT_EQ(listener.Errors(), std::vector<unsigned>{errorId});
    }
    EXPECT_EQ(InstalledVersion(), 7u);
    EXPECT_EQ(PackContent("BASE.DAT"), "base");
    EXPECT_FALSE(Exists("datas"));
    EXPECT_TRUE(listener.Texts("finished").empty());
  }
};

// Refused at plan time: nothing is fetched, not even the fine files listed beside.
TEST_F(NameRefusalTest, ItemsSomeSystemCannotHoldAreRefusedBeforeAnythingIsFetched) {
  struct Case {
    std::vector<std::u16string> names;  // a fine file first, then these
    std::string named;                  // the name the failure gives
    std::string rule;                   // the rule in the failure's words
  };
  const Case cases[] = {
      {{u"bin/nul.txt"}, "bin/nul.txt", "\"nul.txt\" is the device NUL on Windows"},
      {{u"aux.dat"}, "aux.dat", "\"aux.dat\" is the device AUX"},
      {{u"COM1.log"}, "COM1.log", "\"COM1.log\" is the device COM1"},
      {{u"bin/CON"}, "bin/CON", "\"CON\" is the device CON"},
      {{u"conin$"}, "conin$", "\"conin$\" is the device CONIN$"},
      {{u"LPT1"}, "LPT1", "\"LPT1\" is the device LPT1"},
      {{u"bin/a<b"}, "bin/a<b", "\"a<b\" holds \"<\", which Windows does not allow"},
      {{u"bin/a>b"}, "bin/a>b", "\"a>b\" holds \">\""},
      {{u"bin/a\"b"}, "bin/a\"b", "\"a\"b\" holds \"\"\""},
      {{u"bin/a|b"}, "bin/a|b", "\"a|b\" holds \"|\""},
      {{u"bin/a*b"}, "bin/a*b", "\"a*b\" holds \"*\""},
      {{u"bin/wh?at"}, "bin/wh?at", "\"wh?at\" holds \"?\""},
      {{u"bin/trail", u"bin/trail."}, "bin/trail.", "\"trail.\" ends in a dot, which Windows drops"},
      {{u"bin/\u03A9.dat", u"bin/\u03C9.dat"},
       "bin/\u03C9.dat",
       "Windows takes \"bin/\u03C9.dat\" for \"bin/\u03A9.dat\""},
      {{u"bin/Back\\slash", u"bin/back/slash"},
       "bin/back/slash",
       "Windows takes \"bin/back/slash\" for \"bin/Back\\slash\""},
      {{u"data/x.z", u"data/X"}, "data/X", "it writes the same game file as \"data/x.z\""},
      {{u"bin/a.dat", u"BIN/A.DAT"}, "BIN/A.DAT", "Windows takes \"BIN/A.DAT\" for \"bin/a.dat\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.named);
    listener.Clear();
    std::vector<ItemSpec> items = {Publish("fine.dat", "fine")};
    for (const std::u16string& name : c.names) items.push_back(PublishWide(name, "content"));
    PublishUpdate(items);
    ExpectRefused({"refusing a file of patchinfo.pfo: " + c.named + ": " + c.rule}, kErrorBadPatchInfo);
    EXPECT_EQ(server.RequestCount("/fine.dat"), 0);
    EXPECT_FALSE(Exists("download.ifo"));  // refused before the downloads are prepared
    EXPECT_FALSE(Exists("fine.dat"));
    EXPECT_FALSE(Exists("fine.dat.p"));
  }
}

// An archive's entries are judged before any of them is written; the entries that the pack
// would miss on Windows (a device name, a trailing dot, names only Windows takes for one) stop it.
TEST_F(NameRefusalTest, ArchiveEntriesSomeSystemCannotHoldStopTheArchiveBeforeItsFirstEntry) {
  struct Case {
    std::vector<std::string> entries;  // after datas/GOOD.DAT and docs/fine.txt
    std::string named;
    std::string rule;
  };
  const Case cases[] = {
      {{"datas/NUL.TXT"}, "datas/NUL.TXT", "\"NUL.TXT\" is the device NUL"},
      {{"datas/AUX.DAT"}, "datas/AUX.DAT", "\"AUX.DAT\" is the device AUX"},
      {{"datas/UI/COM1.PNG"}, "datas/UI/COM1.PNG", "\"COM1.PNG\" is the device COM1"},
      {{"datas/UI\\COM1.PNG"}, "datas/UI\\COM1.PNG", "\"COM1.PNG\" is the device COM1"},
      {{"datas/TRAIL."}, "datas/TRAIL.", "\"TRAIL.\" ends in a dot"},
      {{"bin/nul.txt"}, "bin/nul.txt", "\"nul.txt\" is the device NUL"},
      {{"aux.dat"}, "aux.dat", "\"aux.dat\" is the device AUX"},
      {{"datas/" + Ansi(u"\u03A9.DAT"), "datas/" + Ansi(u"\u03C9.DAT")},
       platform::WideToUtf8(u"datas/\u03C9.DAT"),
       platform::WideToUtf8(u"Windows takes \"datas/\u03C9.DAT\" for \"datas/\u03A9.DAT\"")},
      {{"docs/FINE.TXT/x"}, "docs/FINE.TXT/x", "\"docs/fine.txt\" and \"docs/FINE.TXT/x\" need one name for a file and a folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.named);
    listener.Clear();
    std::vector<enginetest::ZipEntryFixture> entries = {{"datas/GOOD.DAT", "good"}, {"docs/fine.txt", "fine"}};
    for (const std::string& name : c.entries) entries.push_back({name, "bad"});
    PublishUpdate({Publish("pack.zip", ZipBytes(entries))});
    ExpectRefused({"refusing an entry of pack.zip: " + c.named + ": " + c.rule}, 0);
    EXPECT_EQ(PackContent("GOOD.DAT"), std::nullopt);
    EXPECT_FALSE(Exists("docs/fine.txt"));
    EXPECT_EQ(listener.Texts("message").front(), kZipErrorMessage);
    platform::EraseFile(dir() / "pack.zip");  // installed before its entries were judged
  }
}

// An index of deltas naming, for an item of the plan, a part or delta file that the game folder
// cannot hold: refused before any delta or item is fetched.
TEST_F(NameRefusalTest, DeltaIndexNamesForThePlanAreJudgedBeforeAnythingIsFetched) {
  const std::string hash(64, 'a');
  const auto index = [&](const std::string& part, const std::string& deltaName) {
    return "autopatch-delta-index 1\nitem\tpack.zip\t1\ndelta\tpack.zip\t" + part + "\t" + hash + "\t5\t" + hash +
           "\t3\t" + deltaName + "\n";
  };
  struct Case {
    std::string index;
    std::string failure;
  };
  const Case cases[] = {
      {index("datas/NUL.TXT", "delta/9/NUL.TXT.0"),
       "refusing a name in patchdelta.idx: datas/NUL.TXT: \"NUL.TXT\" is the device NUL"},
      {index("datas/UI/TRAIL.", "delta/9/t.0"), "refusing a name in patchdelta.idx: datas/UI/TRAIL.: \"TRAIL.\" ends in a dot"},
      {index("datas/OK.DAT", "delta/9/aux.0"), "refusing a name in patchdelta.idx: delta/9/aux.0: \"aux.0\" is the device AUX"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failure);
    listener.Clear();
    PublishUpdate({Publish("pack.zip", ZipBytes({{"datas/OK.DAT", "ok"}}))});
    Serve("patchdelta.idx", c.index);
    ExpectRefused({c.failure}, kErrorBadPatchInfo);
    EXPECT_EQ(server.RequestCount("/pack.zip"), 0);
  }
  // An index whose names are fine for the plan's items, whatever it says of others, is used.
  listener.Clear();
  Serve("patchdelta.idx", index("datas/OK.DAT", "delta/9/ok.0") + "item\tother.zip\t1\n");
  auto session = MakeSession();
  RunToEnd(*session);
  EXPECT_EQ(session->Result(), SessionResult::kUpdated) << FailureText(*session);
  EXPECT_EQ(PackContent("OK.DAT"), "ok");
}

// Every system holds these names: each reaches its own file on the server, "%41" included, and
// the old files and records for names the server lists with a leading separator still work.
TEST_F(NameRefusalTest, NamesEverySystemHoldsReachTheirOwnFiles) {
  const std::vector<std::pair<std::u16string, std::string>> files = {
      {u"bin/pA.txt", "plain A"},
      {u"bin/p%41.txt", "percent four one"},
      {u"bin/wh#at", "hash"},
      {u"bin/a b+c;d=e&f,g'h!(i)~.txt", "punctuation"},
      {u"bin/\u03A9.dat", "omega"},
      {u"\u65B0/\u6A94\u6848 1.txt", "chinese"},
      {u"/lead/slash.txt", "leading slash"},
      {u"X.Z", "plain X.Z"},
  };
  std::vector<ItemSpec> items;
  for (const auto& [name, bytes] : files) items.push_back(PublishWide(name, bytes));
  PublishUpdate(items);
  auto session = MakeSession();
  RunToEnd(*session);
  ASSERT_EQ(session->Result(), SessionResult::kUpdated) << FailureText(*session);
  for (const auto& [name, bytes] : files) {
    const std::u16string local = name.front() == u'/' ? name.substr(1) : name;
    EXPECT_EQ(Read(platform::PathFromWide(local)), bytes) << platform::WideToUtf8(name);
  }
  EXPECT_FALSE(Exists("X"));  // an upper-case ".Z" is no compressed file
  EXPECT_EQ(InstalledVersion(), 9u);
}

}  // namespace
}  // namespace engine
