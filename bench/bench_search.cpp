// Finding files by the names people know, each as a whole process of the real binary beside the
// same work done by the field's own tools on the same data (each run directly, no shell; every
// fixture built once, outside the timed loops):
// - substring search over 100 000 long names (a full catalog of 32767 entries on 110 diskettes
//   and 67 233 files the menus' walk left out, all in the companion) beside sqlite3 on the same
//   NAME.TDB and grep over a text list of the names; aim: under 20 ms a query;
// - ls -R of the 20 000-file diskette beside find over the folder it was catalogued from;
// - duplicates --by content over 32767 hashed entries;
// - catalog --hash of 64 MiB in 32 files beside catalog without hashes and xxhsum -H2 on the
//   same files: what hashing costs.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "catalog/catalog.h"
#include "catalog/companion.h"
#include "commands/request.h"
#include "commands/run.h"

extern char** environ;

namespace tallivo {

namespace {

namespace fs = std::filesystem;
using namespace tallivo;

constexpr int k_entries = 32767;      // a full catalog
constexpr int k_long_names = 100000;  // rows of the companion
constexpr int k_per_diskette = 300;
constexpr int k_diskettes = (k_entries + k_per_diskette - 1) / k_per_diskette;

// Runs a program with its arguments (no shell), its output thrown away; its exit status.
int run_process(const std::vector<std::string>& argv) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void process(benchmark::State& state, const std::vector<std::string>& argv) {
  int status = 0;
  for (auto _ : state) status = run_process(argv);
  state.counters["exit_status"] = status;
}

std::string padded(std::string text, std::size_t width) {
  text.resize(width, ' ');
  return text;
}

// The words long names are made of; the number makes each one its own.
const char* const k_words[] = {"Holiday", "Strand", "Meeting notes", "Invoice", "Budget", "Beach party",
                               "Report",  "Kinder", "Grüße",         "Café",    "Summer", "Archive"};

std::string long_name_of(int i) {
  char text[96];
  std::snprintf(text, sizeof text, "%s %05d %s.%s", k_words[i % 12], i % 50000, k_words[(i / 12) % 12],
                i % 3 == 0 ? "jpg" : "docx");
  return text;
}

catalog::CatalogEntry entry_for(int i) {
  char text[40];
  catalog::CatalogEntry e;
  std::snprintf(text, sizeof text, "F%05d~1.%s", i % 50000, i % 3 == 0 ? "JPG" : "DOC");
  e.file_name = padded(text, 12);
  e.size = (i % 20000) * 13 + 1;
  std::snprintf(text, sizeof text, "DISK%03d", i / k_per_diskette);
  e.disk_id = padded(text, 12);
  e.comments = "";
  e.directory = "A:\\PHOTOS";
  e.disk_free = 100000;
  return e;
}

// A full catalog with its companion: every seed entry's row (its long name, a content hash that
// one in three files shares with another) and the rows of the files left out, spread over the
// diskettes; and the long names as a text list for grep.
struct LongNameCatalog {
  bench::BenchProgram rig{true};
  std::string dir = rig.catalogs.path().string();
  std::string names = (rig.catalogs.path() / "names.txt").string();

  LongNameCatalog() {
    Program& p = *rig.program;
    p.shell.start_directory = "C:\\";
    catalog::create_catalog(p);
    catalog::open_catalog(p);
    std::vector<std::int16_t> records(k_entries);
    for (int i : bench::entry_order(k_entries, true))
      records[static_cast<std::size_t>(i)] = catalog::file_entry(p, entry_for(i));
    catalog::close_catalog(p);
    catalog::open_catalog(p);
    const auto prints = catalog::seed_fingerprints(p);
    catalog::release_catalog(p);
    catalog::CompanionWriter writer;
    if (!writer.open(p)) std::abort();
    writer.db().set_durable(false);
    std::ofstream list(names);
    for (int d = 0; d < k_diskettes; ++d) {
      catalog::CompanionDisk disk;
      char id[16];
      std::snprintf(id, sizeof id, "DISK%03d", d);
      disk.disk_id = id;
      disk.label = id;
      disk.filesystem = "FAT32";
      disk.catalogued = catalog::iso_utc(0);
      disk.complete = true;
      disk.fingerprint = prints.at(id);
      // The diskette's seed entries, then its share of the files left out.
      std::vector<int> mine;
      for (int i = d * k_per_diskette; i < std::min((d + 1) * k_per_diskette, k_entries); ++i) mine.push_back(i);
      for (int i = k_entries + d; i < k_long_names; i += k_diskettes) mine.push_back(i);
      for (const int i : mine) {
        const catalog::CatalogEntry e = entry_for(i);
        catalog::CompanionEntry row;
        row.long_name = long_name_of(i);
        row.path = "Photos/" + row.long_name;
        row.short_name = e.file_name.substr(0, e.file_name.find(' '));
        row.dos_directory = "A:\\PHOTOS";
        row.size = e.size;
        row.modified = 1500000000 + i;
        if (i < k_entries) {
          row.record = records[static_cast<std::size_t>(i)];
          platform::ContentHasher h;
          const std::uint32_t content = static_cast<std::uint32_t>(i % 20000);
          h.update(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(&content), sizeof content));
          row.hash = platform::canonical(h.digest());
        }
        list << row.long_name << "\n";
        disk.entries.push_back(std::move(row));
      }
      if (!writer.write_disk(disk)) std::abort();
    }
  }
};

LongNameCatalog& long_names() {
  static LongNameCatalog c;
  return c;
}

// A text that is part of a few long names ("Strand 01237 ..."), typed as a user would.
constexpr const char* k_part = "strand 0123";

void BM_SearchLongNameProcess(benchmark::State& s) {
  process(s, {TALLIVO_BINARY, "search", "--dir", long_names().dir, "--format", "csv", k_part});
}
void BM_Sqlite3TrigramProcess(benchmark::State& s) {
  process(s, {"sqlite3", long_names().dir + "/CATALOG.TDB",
              std::string("SELECT e.long_name, e.size, e.path FROM entry_text JOIN entry e ON e.id = entry_text.rowid "
                          "WHERE entry_text MATCH 'long_name : \"") +
                  k_part + "\"'"});
}
void BM_GrepListProcess(benchmark::State& s) { process(s, {"grep", "-i", "-F", k_part, long_names().names}); }
// Under three characters the trigram index has nothing to offer: a LIKE scan of every long name
// in each spelling of the text ("éx" and "Éx"), which here matches none.
void BM_SearchShortTextProcess(benchmark::State& s) {
  process(s, {TALLIVO_BINARY, "search", "--dir", long_names().dir, "--format", "csv", "éx"});
}
void BM_DuplicatesByContentProcess(benchmark::State& s) {
  process(s, {TALLIVO_BINARY, "duplicates", "--by", "content", "--dir", long_names().dir, "--format", "csv"});
}

// What every query of this catalog pays: the process, the catalog opened and read, the
// companion opened and each diskette's fingerprint checked (disks prints 110 rows).
void BM_DisksProcess(benchmark::State& s) {
  process(s, {TALLIVO_BINARY, "disks", "--dir", long_names().dir, "--format", "csv"});
}
// The program started and ended, nothing read.
void BM_VersionProcess(benchmark::State& s) { process(s, {TALLIVO_BINARY, "--version"}); }

BENCHMARK(BM_VersionProcess)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DisksProcess)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SearchLongNameProcess)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Sqlite3TrigramProcess)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GrepListProcess)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SearchShortTextProcess)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DuplicatesByContentProcess)->Unit(benchmark::kMillisecond)->UseRealTime();

// The 20 000-file tree, catalogued once with its companion.
struct CataloguedTree : bench::Tree {
  bench::BenchDir cats{"tree-cats"};
  CataloguedTree() : bench::Tree("ls-tree") {
    commands::Request request;
    std::string error, help;
    commands::parse_subcommand("catalog", {"--create", "-q", "--dir", cats.path().string(), dir.path().string()},
                               request, error, help);
    std::ostringstream out, err;
    commands::run_subcommand(request, out, err);
  }
};

CataloguedTree& tree() {
  static CataloguedTree t;
  return t;
}

void BM_LsRecursiveProcess(benchmark::State& s) {
  process(s, {TALLIVO_BINARY, "ls", "-R", "--dir", tree().cats.path().string(), "DSKIDB01"});
}
void BM_FindProcess(benchmark::State& s) { process(s, {"find", tree().dir.path().string(), "-ls"}); }

BENCHMARK(BM_LsRecursiveProcess)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FindProcess)->Unit(benchmark::kMillisecond)->UseRealTime();

// 32 files of 2 MiB of random bytes and a marker file.
constexpr int k_hashed_files = 32;
constexpr std::size_t k_file_bytes = std::size_t{2} << 20;
struct HashedFolder {
  bench::BenchDir dir{"hashed"};
  bench::BenchDir cats{"hashed-cats"};
  std::vector<std::string> files;
  HashedFolder() {
    std::ofstream(dir.path() / "DSKIDH01");
    std::mt19937_64 random(7);
    std::vector<std::uint64_t> block(k_file_bytes / sizeof(std::uint64_t));
    for (int f = 0; f < k_hashed_files; ++f) {
      for (std::uint64_t& w : block) w = random();
      files.push_back((dir.path() / ("DATA" + std::to_string(f) + ".BIN")).string());
      std::ofstream(files.back(), std::ios::binary)
          .write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(k_file_bytes));
    }
  }
};

HashedFolder& hashed() {
  static HashedFolder h;
  return h;
}

void catalog_folder(benchmark::State& state, bool hash) {
  HashedFolder& h = hashed();
  std::vector<std::string> argv = {TALLIVO_BINARY, "catalog", "--create", "-q", "--dir", h.cats.path().string()};
  if (hash) argv.push_back("--hash");
  argv.push_back(h.dir.path().string());
  for (auto _ : state) {
    state.PauseTiming();
    for (const auto& f : fs::directory_iterator(h.cats.path())) fs::remove(f.path());
    state.ResumeTiming();
    state.counters["exit_status"] = run_process(argv);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * k_hashed_files *
                          static_cast<std::int64_t>(k_file_bytes));
}
void BM_CatalogHashProcess(benchmark::State& s) { catalog_folder(s, true); }
void BM_CatalogNoHashProcess(benchmark::State& s) { catalog_folder(s, false); }
void BM_XxhsumProcess(benchmark::State& state) {
  std::vector<std::string> argv = {"xxhsum", "-H2"};
  argv.insert(argv.end(), hashed().files.begin(), hashed().files.end());
  process(state, argv);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * k_hashed_files *
                          static_cast<std::int64_t>(k_file_bytes));
}

BENCHMARK(BM_CatalogHashProcess)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CatalogNoHashProcess)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_XxhsumProcess)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

namespace {

// The parts of a search by long name, in one connection to the same NAME.TDB: the trigram
// index, and the short names of the files the menus' walk left out by a LIKE scan and through
// the index.
void sql_part(benchmark::State& state, const std::string& sql) {
  platform::SqlDatabase db;
  if (!db.open_host(long_names().dir + "/CATALOG.TDB", platform::SqlOpen::read_only)) std::abort();
  std::int64_t rows = 0;
  for (auto _ : state) {
    platform::SqlStatement q = db.prepare(sql);
    rows = 0;
    while (q.step() == platform::SqlStep::row) ++rows;
  }
  state.counters["rows"] = static_cast<double>(rows);
}
void BM_PartTrigram(benchmark::State& s) {
  sql_part(s, std::string("SELECT rowid FROM entry_text WHERE entry_text MATCH 'long_name : \"") + k_part + "\"'");
}
void BM_PartLeftOutShortNames(benchmark::State& s) {
  sql_part(s, "SELECT id, short_name FROM entry WHERE record IS NULL AND short_name LIKE '%STRAND 0123%'");
}
// What a search now does for the short names of the files left out: the same text through the
// text index's short_name column.
void BM_PartLeftOutShortNamesIndexed(benchmark::State& s) {
  sql_part(s,
           "SELECT e.id, e.short_name FROM entry_text JOIN entry e ON e.id = entry_text.rowid WHERE entry_text MATCH "
           "'short_name : \"STRAND 0123\"' AND e.record IS NULL");
}
BENCHMARK(BM_PartTrigram)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PartLeftOutShortNames)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PartLeftOutShortNamesIndexed)->Unit(benchmark::kMillisecond);

}  // namespace

}  // namespace tallivo
