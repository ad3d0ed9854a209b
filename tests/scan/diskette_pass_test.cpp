// The walk and filing of one diskette on its own, as both of its callers use it: what it asks of
// its driver and when, that it draws nothing itself, and where a driver that ends it leaves off.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "catalog/catalog.h"
#include "program.h"
#include "scan/catalog_disks.h"
#include "scan/catalog_pass.h"
#include "scan/disk_identity.h"
#include "scan/diskette_pass.h"
#include "scan/pass_state.h"
#include "scan/scan_fixture.h"
#include "store/record_file.h"

namespace tallivo::scan {
namespace {

// Notes every call; before_listing answers false from the stop_at-th directory on (0: never).
class RecordingDriver final : public PassDriver {
 public:
  explicit RecordingDriver(int stop_at = 0) : stop_at_(stop_at) {}
  bool before_listing(Context&) override {
    ++listings_;
    calls.push_back("before");
    return stop_at_ == 0 || listings_ < stop_at_;
  }
  void listed(Context& p) override { calls.push_back("listed " + p.pass.current_path); }
  void filing(Context&, const std::string& path) override { calls.push_back("filing " + path); }
  // The entries in the catalog by then: what a progress report counts.
  void filed(Context& p) override {
    calls.push_back("filed " + std::to_string(store::used_record_count(p.catalog.data_file)));
  }
  void catalog_full(Context&) override { calls.push_back("catalog full"); }
  void disk_full(Context&) override { calls.push_back("disk full"); }
  void walked(Context&, const LeftOut& counts) override {
    calls.push_back("walked");
    left_out = counts;
  }
  std::vector<std::string> calls;
  LeftOut left_out;

 private:
  int stop_at_;
  int listings_ = 0;
};

// A made catalog and the diskette in A: identified as DSKIDA01, then the pass under driver.
PassEnd run_pass(ProgramRunner& r, RecordingDriver& driver) {
  PassEnd end = PassEnd::ended_by_driver;
  EXPECT_TRUE(r.run_started([&](Program& p) {
                 catalog::create_catalog(p);
                 reset_pass_state(p);
                 clear_scan_tables(p);
                 take_identity(p, DiskIdentity{"DSKIDA01", 1000});
                 p.pass.current_path = p.pass.saved_root = "A:\\";
                 end = walk_and_file_diskette(p, driver);
               }).returned);
  return end;
}

std::string a_diskette(ProgramRunner& r) {
  const std::string a = testing::marked_diskette(r, 'A', "DSKIDA01");
  put_file(a, "README", 10);
  put_file(a, "DOS/UTIL/SORT.COM", 3000);
  put_file(a, "GAMES/CHESS.EXE", 7);
  return a;
}

TEST(DiskettePass, EachDirectoryGoesThroughTheDriverInWalkOrderAndNothingIsDrawn) {
  ProgramRunner r;
  a_diskette(r);
  RecordingDriver driver;
  EXPECT_EQ(run_pass(r, driver), PassEnd::diskette_done);
  const std::vector<std::string> expected = {
      "before", "listed A:\\",          "filing A:\\",          "filed 4",
      "before", "listed A:\\DOS",       "filing A:\\DOS",       "filed 5",
      "before", "listed A:\\GAMES",     "filing A:\\GAMES",     "filed 6",
      "before", "listed A:\\DOS\\UTIL", "filing A:\\DOS\\UTIL", "filed 7",
      "walked",
  };
  EXPECT_EQ(driver.calls, expected);
  EXPECT_TRUE(r.screen_blank()) << r.dump();
  std::vector<std::string> filed;
  for (const catalog::CatalogEntry& e : live_entries(r.c_folder())) filed.push_back(trimmed(e.file_name));
  EXPECT_EQ(filed, (std::vector<std::string>{"DOS.<D>", "DSKIDA01.", "GAMES.<D>", "README.", "UTIL.<D>", "CHESS.EXE",
                                             "SORT.COM"}));
}

TEST(DiskettePass, ADriverThatEndsThePassLeavesTheRestUnfiled) {
  ProgramRunner r;
  a_diskette(r);
  RecordingDriver driver(2);
  EXPECT_EQ(run_pass(r, driver), PassEnd::ended_by_driver);
  EXPECT_EQ(driver.calls,
            (std::vector<std::string>{"before", "listed A:\\", "filing A:\\", "filed 4", "before", "walked"}));
  EXPECT_EQ(live_entries(r.c_folder()).size(), 4u);  // the root's four entries only
}

// What the walk leaves out reaches the driver when the walk is over: a tree below the third
// level, a directory with an extension, a size past 2 GiB are counted, not filed as they are.
TEST(DiskettePass, WhatTheWalkLeftOutIsReportedToTheDriver) {
  ProgramRunner r;
  const std::string a = testing::marked_diskette(r, 'A', "DSKIDA01");
  put_file(a, "L1/L2/L3/L4/DEEP.TXT", 5);
  put_file(a, "L1/L2/L3/L4/DEEPER.TXT", 5);
  put_file(a, "DIR.EXT/INSIDE.TXT", 5);
  RecordingDriver driver;
  EXPECT_EQ(run_pass(r, driver), PassEnd::diskette_done);
  ASSERT_FALSE(driver.calls.empty());
  EXPECT_EQ(driver.calls.back(), "walked");
  EXPECT_EQ(driver.left_out.entries_below_walk, 2);
  EXPECT_EQ(driver.left_out.directories_not_entered, 1);
  EXPECT_EQ(driver.left_out.entries_left_out, 0);
  EXPECT_EQ(driver.left_out.directories_unreadable, 0);
}

// A driver whose identify gives what the command line's --id would, or nothing.
class GivenIdentity final : public PassDriver {
 public:
  explicit GivenIdentity(std::optional<DiskIdentity> given) : given_(std::move(given)) {}
  std::optional<DiskIdentity> identify(Context&) override { return given_; }

 private:
  std::optional<DiskIdentity> given_;
};

TEST(DiskettePass, IdentificationTakesTheDriversAnswerOrTheDiskettesOwn) {
  struct Case {
    const char* root;                   // the diskette's root; Q: has no drive
    const char* marker;                 // a marker file on A:, or none
    std::optional<DiskIdentity> given;  // from the driver; none: the default reading
    Identification result;
    const char* key;  // the disk key taken, when identified
  } cases[] = {
      {"A:\\", "DSKIDA01", std::nullopt, Identification::identified, "DSKIDA01    "},
      {"A:\\", nullptr, std::nullopt, Identification::none, ""},
      {"A:\\", "DSKIDA01", DiskIdentity{"GIVEN", 7}, Identification::identified, "GIVEN       "},
      {"Q:\\", nullptr, std::nullopt, Identification::not_ready, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.root) + " " + (c.marker ? c.marker : "-"));
    ProgramRunner r;
    const std::string a = r.add_folder('A');
    if (c.marker) put_file(a, c.marker);
    EXPECT_TRUE(r.run_started([&](Program& p) {
                   p.pass.current_path = c.root;
                   RecordingDriver reading;
                   GivenIdentity giving(c.given);
                   PassDriver& driver = c.given ? static_cast<PassDriver&>(giving) : reading;
                   EXPECT_EQ(identify_diskette(p, driver), c.result);
                   EXPECT_EQ(p.pass.saved_root, c.root);
                   if (c.result == Identification::identified) {
                     EXPECT_EQ(scan::disk_key(p.pass), c.key);
                   }
                 }).returned);
    EXPECT_TRUE(r.screen_blank()) << r.dump();
  }
}

// Asks settle with the catalog open and notes what it was given.
class SettleDriver final : public PassDriver {
 public:
  Answer settle(Context& p, std::optional<std::int16_t> filed_at) override {
    open_when_asked = p.catalog.data_file.is_open;
    asked = filed_at;
    ++calls;
    return PassDriver::settle(p, filed_at);
  }
  std::optional<std::int16_t> asked;
  bool open_when_asked = false;
  int calls = 0;
};

TEST(DiskettePass, ADisketteTheCatalogHoldsIsSettledByTheDriver) {
  struct Case {
    bool catalog;        // a catalog was made, and DSKIDA01 filed into it
    const char* second;  // the identifier of the diskette then settled
    Settled result;
    bool found;  // settle was given a record
  } cases[] = {
      {true, "OTHER", Settled::walk, false},
      {true, "DSKIDA01", Settled::declined, true},
      {false, "DSKIDA01", Settled::catalog_gone, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.second);
    ProgramRunner r;
    a_diskette(r);
    SettleDriver driver;
    EXPECT_TRUE(r.run_started([&](Program& p) {
                   if (c.catalog) {
                     catalog::create_catalog(p);
                     RecordingDriver walking;
                     take_identity(p, DiskIdentity{"DSKIDA01", 1000});
                     p.pass.current_path = p.pass.saved_root = "A:\\";
                     walk_and_file_diskette(p, walking);
                   }
                   take_identity(p, DiskIdentity{c.second, 1000});
                   EXPECT_EQ(settle_diskette(p, driver), c.result);
                   EXPECT_FALSE(p.catalog.data_file.is_open);
                 }).returned);
    EXPECT_EQ(driver.calls, c.catalog ? 1 : 0);
    EXPECT_EQ(driver.asked, c.found ? std::optional<std::int16_t>(1) : std::nullopt);
    EXPECT_EQ(driver.open_when_asked, c.catalog);
  }
}

}  // namespace
}  // namespace tallivo::scan
