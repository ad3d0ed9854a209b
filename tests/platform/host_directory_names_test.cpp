// The 8.3 names host directory entries get: kept when valid, generated in the "~N" style when
// not, unique within the directory and derived from the sorted listing alone.
#include <gtest/gtest.h>

#include <cctype>

#include <algorithm>
#include <set>

#include "platform/volumes/host_directory.h"
#include "platform/volumes/short_names.h"

namespace tallivo::platform {
namespace {

std::vector<std::string> names_of(std::vector<std::string> host_names) {
  std::sort(host_names.begin(), host_names.end());
  return assign_dos_names(host_names);
}

TEST(HostDirectoryNames, ValidNamesAreUpperCasedAndOthersGenerated) {
  struct Case {
    const char* host;
    const char* dos;
  };
  const Case cases[] = {
      {"AUTOEXEC.BAT", "AUTOEXEC.BAT"},
      {"readme", "README"},
      {"Catalog.Dat", "CATALOG.DAT"},
      {"Long File Name.txt", "LONGFI~1.TXT"},  // blanks dropped, cut, "~1" tail
      {"a+b.txt", "A_B~1.TXT"},                // invalid characters become "_"
      {"caf\xe2\x82\xac.doc", "CAF_~1.DOC"},   // one "_" for a character code page 437 lacks (the euro sign)
      // Letters code page 437 holds stay, upper-cased as DOS's case map does; names are in
      // code page 437 bytes.
      {"caf\xc3\xa9.doc", "CAF\x90.DOC"},  // é to É: a valid 8.3 name as it is
      {"\xc3\x9c"
       "bersicht",
       "\x9A"
       "BERSI~1"},                                               // Übersicht
      {"r\xc3\xa9sum\xc3\xa9 final.doc", "R\x90SUM\x90~1.DOC"},  // résumé final.doc
      {"\xc3\xa0 la carte.txt", "ALACAR~1.TXT"},                 // à has no capital: A
      {"\xc5\x82\xc3\xb3"
       "d\xc5\xba.txt",
       "_OD_~1.TXT"},                            // łódź: ł and ź are not in the code page
      {"\xce\xb1\xcf\x80.txt", "\xE0\xE3.TXT"},  // απ: Greek letters the code page holds
      {"bad\xff\xfe.txt", "BAD__~1.TXT"},        // bytes that are no UTF-8: one "_" each
      {"my.archive.tar.gz", "MYARCH~1.GZ"},      // the extension follows the last dot
      {".profile", "PROFIL~1"},                  // leading dots dropped
      {"notes.text", "NOTES~1.TEX"},
      {"...", "_~1"},
      {"README.", "README~1"},  // a trailing dot is no 8.3 name
  };
  for (const Case& c : cases) {
    EXPECT_EQ(assign_dos_names({c.host}), std::vector<std::string>{c.dos}) << c.host;
  }
}

TEST(HostDirectoryNames, CollisionsGetTheNextFreeTail) {
  // "README" sorts before "readme" and keeps the name; a valid "LONGFI~1.TXT" keeps its own.
  std::vector<std::string> hosts = {"readme", "README", "Long File 2.txt", "Long File 1.txt", "LONGFI~1.TXT"};
  std::sort(hosts.begin(), hosts.end());
  std::vector<std::string> dos = assign_dos_names(hosts);
  auto name_of = [&](const std::string& host) {
    return dos[std::find(hosts.begin(), hosts.end(), host) - hosts.begin()];
  };
  EXPECT_EQ(name_of("README"), "README");
  EXPECT_EQ(name_of("readme"), "README~1");
  EXPECT_EQ(name_of("LONGFI~1.TXT"), "LONGFI~1.TXT");
  EXPECT_EQ(name_of("Long File 1.txt"), "LONGFI~2.TXT");
  EXPECT_EQ(name_of("Long File 2.txt"), "LONGFI~3.TXT");
}

TEST(HostDirectoryNames, ManySimilarNamesStayUniqueAndStable) {
  std::vector<std::string> hosts;
  for (int i = 0; i < 120; ++i) hosts.push_back("Quarterly report " + std::to_string(i) + ".xlsx");
  std::vector<std::string> dos = names_of(hosts);
  EXPECT_EQ(std::set<std::string>(dos.begin(), dos.end()).size(), hosts.size());
  // Tails are given in sorted order; longer tails shorten the basis.
  EXPECT_EQ(dos[0], "QUARTE~1.XLS");
  EXPECT_EQ(dos[8], "QUARTE~9.XLS");
  EXPECT_EQ(dos[9], "QUART~10.XLS");
  EXPECT_EQ(dos[119], "QUAR~120.XLS");
  for (const std::string& name : dos) EXPECT_LE(name.find('.'), 8u) << name;

  // The same folder listed again, whatever order the host gave its names in, names alike.
  std::reverse(hosts.begin(), hosts.end());
  EXPECT_EQ(names_of(hosts), dos);
}

// Many names sharing their first characters (junk_1.txt ... junk_2000.txt, as a home folder may
// hold): each gets the first free tail of its cut basis, as a name-by-name search from ~1 would
// give it, every name unique.
TEST(HostDirectoryNames, ManyNamesSharingTheirStartTakeTheFirstFreeTails) {
  std::vector<std::string> hosts;
  for (int n = 1; n <= 2000; ++n) hosts.push_back("junk_" + std::to_string(n) + ".txt");
  std::sort(hosts.begin(), hosts.end());
  const std::vector<std::string> dos = assign_dos_names(hosts);
  // Names that are valid 8.3 names upper-cased keep them; the others, in order, the name a
  // search from ~1 finds first.
  const auto upper = [](std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
  };
  std::set<std::string> used;
  for (const std::string& host : hosts) {
    if (host.find('.') <= 8) used.insert(upper(host));
  }
  for (std::size_t i = 0; i < hosts.size(); ++i) {
    const std::string base = upper(hosts[i].substr(0, hosts[i].find('.')));
    if (base.size() <= 8) {
      ASSERT_EQ(dos[i], upper(hosts[i]));
      continue;
    }
    std::string expected;
    for (int n = 1; expected.empty(); ++n) {
      const std::string tail = "~" + std::to_string(n);
      const std::string name = base.substr(0, 8 - tail.size()) + tail + ".TXT";
      if (used.insert(name).second) expected = name;
    }
    ASSERT_EQ(dos[i], expected) << hosts[i];
  }
  EXPECT_EQ(std::set<std::string>(dos.begin(), dos.end()).size(), dos.size());
}

}  // namespace
}  // namespace tallivo::platform
