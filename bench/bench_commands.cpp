// The command line's subcommands on a full catalog of 32767 entries (110 diskettes of up to 300
// entries, filed in random name order), each beside the same query in SQLite on the same rows in
// one run: search with a fixed beginning (F123*.*: a range of the name index), search for names
// containing a text (123, the *X* query: the whole index), list as CSV, duplicates and check
// (SQLite's integrity_check). And `tallivo catalog` of the 20 000-file tree beside option 2's
// in-process pass over it (bench_scan.cpp's BM_CatalogTree) as the reference.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "bench_support.h"
#include "catalog/catalog.h"
#include "commands/request.h"
#include "commands/run.h"
#include "platform/volumes/host_directory.h"

namespace tallivo {

namespace {

namespace fs = std::filesystem;
using namespace tallivo;

// With 300 entries to a diskette, i / 300 runs from 0 to 109; the last one, DISK109, holds only
// the 67 entries left over.
constexpr int k_entries = 32767;
constexpr int k_per_diskette = 300;

// Pads with spaces to exactly 12 characters, and would cut a longer text: "DISK000" gains five
// spaces, "F07919.DAT" two.
std::string console_pad(std::string text) {
  text.resize(12, ' ');
  return text;
}

// Gives the same entry for the same i on every call, which is what lets the catalog and the SQLite
// table be filled separately and still hold equal rows.
catalog::CatalogEntry entry_for(int i) {
  char text[40];
  catalog::CatalogEntry e;
  // 7919 shares no factor with 25000, so the numbers repeat only after 25000 entries. Entries i
  // and i + 25000 get the same number and size, but the same extension only when i % 3 is 1:
  // entries 1 and 25001 are both F07919.DAT of 14 bytes, on DISK000 and DISK083. These pairs are
  // what the duplicates queries find.
  std::snprintf(text, sizeof text, "F%05d.%s", (i * 7919) % 25000, i % 3 == 0 ? "TXT" : "DAT");
  e.file_name = console_pad(text);
  // The + 1 keeps every size above zero, so the size > 0 condition of the SQL duplicates query
  // drops no row.
  e.size = (i % 25000) * 13 + 1;
  std::snprintf(text, sizeof text, "DISK%03d", i / k_per_diskette);
  e.disk_id = console_pad(text);
  e.comments = "benchmark entry";
  e.directory = "A:\\SUB\\DEEPER";
  e.disk_free = 100000 + i;
  return e;
}

// The catalog's files in a folder, and the same rows in an SQLite database beside them.
struct FullCatalog {
  bench::BenchProgram program{true};
  // Must stay declared after program, whose folder it reads while the members are initialized in
  // order.
  std::string dir = program.catalogs.path().string();
  sqlite3* db = nullptr;

  FullCatalog() {
    bench::file_catalog(*program.program, bench::entry_order(k_entries, true), entry_for);
    sqlite3_open((program.catalogs.path() / "entries.db").string().c_str(), &db);
    exec(
        "CREATE TABLE entries (id INTEGER PRIMARY KEY, name TEXT, size INTEGER, disk TEXT, directory TEXT, "
        "comment TEXT, disk_free INTEGER)");
    // One transaction around all the inserts; otherwise each row would be a commit of its own.
    exec("BEGIN");
    sqlite3_stmt* insert = prepare("INSERT INTO entries VALUES (NULL, ?, ?, ?, ?, ?, ?)");
    for (int i = 0; i < k_entries; ++i) {
      const catalog::CatalogEntry e = entry_for(i);
      // SQLITE_TRANSIENT makes SQLite copy the text, needed because trim's result is gone at the
      // end of this statement. The padding goes too, so names compare in SQL without trailing
      // spaces.
      sqlite3_bind_text(insert, 1, trim(e.file_name).c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int(insert, 2, e.size);
      sqlite3_bind_text(insert, 3, trim(e.disk_id).c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(insert, 4, e.directory.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(insert, 5, e.comments.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int(insert, 6, e.disk_free);
      sqlite3_step(insert);
      // A stepped statement has to be reset before new values can be bound to it for the next row.
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    exec("COMMIT");
    // Indexes are built once over the finished table instead of being updated by each insert.
    exec("CREATE INDEX by_name ON entries (name)");
    exec("CREATE INDEX by_name_size ON entries (name, size)");
  }
  // Runs before the members are destroyed, so the database is closed while program still exists.
  // Statements must be finalized by then.
  ~FullCatalog() { sqlite3_close(db); }

  static std::string trim(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
  }
  void exec(const char* sql) { sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }
  // The caller owns the statement and finalizes it.
  sqlite3_stmt* prepare(const char* sql) {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
    return s;
  }
};

// Built on the first call and shared by all the benchmarks on the full catalog, which therefore
// must only read it.
FullCatalog& full() {
  static FullCatalog c;
  return c;
}

// One subcommand on the full catalog; its output kept in memory. Returns the output's size.
std::size_t run(const std::vector<std::string>& words) {
  commands::Request request;
  std::string error, help;
  std::vector<std::string> rest(words.begin() + 1, words.end());
  // The folder goes after the caller's words, so {"check"} becomes check --dir followed by the
  // catalog's folder.
  rest.insert(rest.end(), {"--dir", full().dir});
  commands::parse_subcommand(words[0], rest, request, error, help);
  std::ostringstream out, err;
  commands::run_subcommand(request, out, err);
  return out.str().size();
}

// Every row of a query, each column read, as CSV-like text: what a program would print.
std::size_t sqlite_rows(sqlite3_stmt* query) {
  std::string text;
  while (sqlite3_step(query) == SQLITE_ROW) {
    for (int c = 0; c < sqlite3_column_count(query); ++c) {
      const unsigned char* v = sqlite3_column_text(query, c);
      // A NULL column comes back as a null pointer and is written as an empty field.
      text += v ? reinterpret_cast<const char*>(v) : "";
      text += ',';
    }
    text += "\r\n";
  }
  // Rewinds the statement so that the next iteration can run it again from the first row.
  sqlite3_reset(query);
  return text.size();
}

void subcommand(benchmark::State& state, std::vector<std::string> words) {
  // Builds the catalog ahead of the loop, keeping that work out of the first timed iteration.
  full();
  std::size_t bytes = 0;
  for (auto _ : state) bytes = run(words);
  state.counters["output_bytes"] = static_cast<double>(bytes);
}

void sqlite(benchmark::State& state, const char* sql) {
  // Prepared once, outside the timing, whereas the subcommand side parses its words in every
  // iteration.
  sqlite3_stmt* query = full().prepare(sql);
  std::size_t bytes = 0;
  for (auto _ : state) bytes = sqlite_rows(query);
  sqlite3_finalize(query);
  state.counters["output_bytes"] = static_cast<double>(bytes);
}

constexpr const char* k_columns = "SELECT name, size, disk, directory, comment FROM entries ";

void BM_SearchPrefix(benchmark::State& s) { subcommand(s, {"search", "--format", "csv", "F123*.*"}); }
void BM_SqliteSearchPrefix(benchmark::State& s) {
  // The half-open range takes in F12300.DAT to F12399.TXT and can be read straight from the name
  // index. The temporary string lives until sqlite returns.
  sqlite(s, (std::string(k_columns) + "WHERE name >= 'F123' AND name < 'F124' ORDER BY name, id").c_str());
}
void BM_SearchContains(benchmark::State& s) { subcommand(s, {"search", "--format", "csv", "123"}); }
void BM_SqliteSearchContains(benchmark::State& s) {
  // The leading % leaves no fixed beginning to seek to, so every name has to be tested.
  sqlite(s, (std::string(k_columns) + "WHERE name LIKE '%123%' ORDER BY name, id").c_str());
}
void BM_ListCsv(benchmark::State& s) { subcommand(s, {"list", "--format", "csv"}); }
void BM_SqliteListCsv(benchmark::State& s) { sqlite(s, (std::string(k_columns) + "ORDER BY name, id").c_str()); }
void BM_Duplicates(benchmark::State& s) { subcommand(s, {"duplicates", "--format", "csv"}); }
void BM_SqliteDuplicates(benchmark::State& s) {
  // The inner query finds each repeated name and size, and the join brings back its single rows.
  // Groups are ordered by the bytes their extra copies take: a pair of 14 bytes counts 14 * (2 -
  // 1) = 14.
  sqlite(s,
         "SELECT e.name, e.size, e.disk, e.directory, e.comment FROM entries e JOIN "
         "(SELECT name, size, count(*) AS n FROM entries WHERE size > 0 GROUP BY name, size HAVING n > 1) d "
         "ON e.name = d.name AND e.size = d.size ORDER BY d.size * (d.n - 1) DESC, e.name, e.disk, e.directory");
}
void BM_Check(benchmark::State& s) { subcommand(s, {"check"}); }
// An intact database answers with the single row "ok", so output_bytes is 5 with the comma and
// line end.
void BM_SqliteIntegrityCheck(benchmark::State& s) { sqlite(s, "PRAGMA integrity_check"); }

BENCHMARK(BM_SearchPrefix)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteSearchPrefix)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchContains)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteSearchContains)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListCsv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteListCsv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Duplicates)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteDuplicates)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Check)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteIntegrityCheck)->Unit(benchmark::kMillisecond);

// The 20 000-file tree of bench_scan.cpp.
struct Tree : bench::Tree {
  Tree() : bench::Tree("tree") {}
};

void BM_CatalogCommandTree(benchmark::State& state) {
  static const Tree tree;
  bench::BenchDir cats{"cats"};
  std::size_t filed = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Each iteration has to start without these files. On the first one they don't exist yet,
    // which remove accepts.
    for (const char* f : {"CATALOG.DAT", "CATALOV.IXN", "CATALON.IXN"}) fs::remove(cats.path() / f);
    state.ResumeTiming();
    commands::Request request;
    std::string error, help;
    commands::parse_subcommand("catalog", {"--create", "--dir", cats.path().string(), tree.dir.path().string()},
                               request, error, help);
    std::ostringstream out, err;
    commands::run_subcommand(request, out, err);
    // Counts the slots in the file less one that is not an entry: 5 slots give 4.
    filed = static_cast<std::size_t>(fs::file_size(cats.path() / "CATALOG.DAT") / catalog::slot_bytes - 1);
  }
  state.counters["entries"] = static_cast<double>(filed);
}
BENCHMARK(BM_CatalogCommandTree)->Unit(benchmark::kMillisecond);

void BM_Option2Tree(benchmark::State& state) {
  // A tree of its own, separate from the one above; being static, it is built once even when the
  // benchmark function is called repeatedly.
  static const Tree tree;
  bench::BenchProgram rig(true, platform::make_host_directory_volume(tree.dir.path().string()));
  std::int32_t filed = 0;
  for (auto _ : state) filed = rig.catalog_diskette();
  state.counters["entries"] = filed;
}
BENCHMARK(BM_Option2Tree)->Unit(benchmark::kMillisecond);

}  // namespace

}  // namespace tallivo
