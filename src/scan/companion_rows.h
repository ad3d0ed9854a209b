// The cataloguing pass's record of the medium beside the catalog: the rows of every entry of
// each directory the pass lists, of the trees below what its walk leaves out, and, once the
// seed's entries of the diskette are committed, their writing in one transaction of the
// companion (catalog/companion.h) with the fingerprint of those entries. Works on the
// CatalogPass's CompanionRows; reads the medium through the DOS layer only.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/volumes/volume.h"

namespace tallivo::scan {

struct Context;

// The entries a listing asks DOS for: every file and directory, hidden and system ones too (the
// rows hold them; the seed's listing takes only what find first's directory mask admits).
inline constexpr std::uint8_t every_entry_mask =
    platform::attr_directory | platform::attr_hidden | platform::attr_system;

// At the diskette's identification: no rows yet, the medium's facts taken from its drive.
void begin_companion_rows(Context& p);
// The row of one entry found in the directory dir_path ("A:\", "A:\DOS"), "." and ".." not.
void add_companion_row(Context& p, const std::string& dir_path, const platform::DirEntry& found);
// The rows of everything below the directory dir_path, which the walk does not list itself;
// bounded in depth and size as the counting walk is.
void record_tree_below(Context& p, const std::string& dir_path, int depth);
// The DOS path of an entry found in dir_path.
std::string entry_path(const std::string& dir_path, const std::string& name);
// With the diskette in its drive after its walk: the trees of the directories noted pending.
void record_pending_trees(Context& p);

// After the seed's entries of the diskette are committed, the catalog closed: its rows written
// in one transaction, each matched to the seed record it is filed as. complete: the pass went
// over the whole medium. False when the companion could not be written (rows.problem says why
// in one line; the seed's files are as they were committed). The diskette's records are those
// rows.records holds when it is known, else those a read of the whole data file finds.
bool write_companion_rows(Context& p, bool complete);

// Whether a stored entry is of the diskette disk_id (trailing blanks cut), read from its
// identifier field alone.
bool of_disk(std::span<const std::uint8_t> record, std::string_view disk_id);

// For as long as it lives (a pass over many diskettes under the writer's lock), the companion's
// writer is kept open from one diskette to the next, its lock exclusive only while a diskette's
// rows are written; closed at its end, however the pass ends.
class KeptCompanionWriter {
 public:
  explicit KeptCompanionWriter(Context& p);
  ~KeptCompanionWriter();
  KeptCompanionWriter(const KeptCompanionWriter&) = delete;
  KeptCompanionWriter& operator=(const KeptCompanionWriter&) = delete;

 private:
  Context& p_;
};

// After the seed's removal of a diskette committed: its rows dropped. False with a line in
// problem when the companion is there but could not be changed.
bool drop_companion_rows(Context& p, const std::string& disk_key, std::string& problem);

}  // namespace tallivo::scan
