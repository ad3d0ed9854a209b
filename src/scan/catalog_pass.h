// The state of cataloguing one diskette: what identified it, the directory being filed, the
// breadth-first walk over its directories and the modes of a re-catalog. Data only; the
// operations are in disk_identity.h, directory_scan.h, recatalog.h and catalog_disks.h. One
// CatalogPass lives in the Program for the whole run; the main screen resets its modes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalog/companion.h"

namespace tallivo::scan {

// What identify_disk delivers: the identifier (upper case, the dot of a name split after its
// eighth character removed, not padded) and the diskette's free bytes (-1 when DOS rejects the
// drive).
struct DiskIdentity {
  std::string identifier;
  std::int32_t free_bytes = 0;
};

// One directory's entries in the order DOS reports them. Slots 1 to 300 (index 0 unused), of
// which at most 298 are filled by a listing.
inline constexpr std::size_t listing_slots = 300;
inline constexpr std::size_t listing_limit = 298;

// filed_state values, set in new-files-only mode only.
inline constexpr std::int16_t filed_file = 0;       // already in the catalog: a file
inline constexpr std::int16_t filed_directory = 1;  // already in the catalog: a subdirectory
inline constexpr std::int16_t filed_none = 2;       // not in the catalog

struct DirectoryListing {
  // "README.", "AUTOEXEC.BAT", "DOS.<D>" (cut to 12).
  std::array<std::string, listing_slots + 1> names;
  std::array<bool, listing_slots + 1> skip{};  // a file found filed already: not to be filed again
  std::array<std::int32_t, listing_slots + 1> sizes{};
  std::array<std::int16_t, listing_slots + 1> filed_states{};
  std::array<std::string, listing_slots + 1> comments;  // 30 blanks unless one was typed
  std::string current_name;                             // the entry being handled; 12 blanks after clear_scan_tables
  std::size_t count = 0;                                // slots filled, at most listing_limit
  bool empty = false;                                   // nothing but "." and ".." in the directory
};

// The breadth-first walk over one diskette: the root (depth 0) and three levels below it. The
// lists hold the directories of depths 1, 2 and 3 as they are found (slots 1 to 300, index 0
// unused); filled counts the slots of each list in use, and the first slot past them ends it. The
// free slots hold "~", but a slot is told free by the count, never by its text: a directory's
// name may itself begin with "~".
inline constexpr std::size_t walk_slots = 300;
inline constexpr std::size_t deepest_walked = 3;
inline constexpr std::size_t level_capacity[deepest_walked + 1] = {0, 10, 20, 30};

struct TreeWalk {
  std::size_t depth = 0;  // depth of the directories being filed
  // levels[1]: "DOS"; levels[2]: "DOS\UTIL"; levels[3]: "DOS\UTIL\OLD" (no drive, no leading "\").
  std::array<std::array<std::string, walk_slots + 1>, deepest_walked + 1> levels;
  std::size_t dir_index = 0;                             // slot of the directory being filed in the list of depth
  std::size_t next_slot = 1;                             // next free slot of the list of depth + 1
  std::array<std::size_t, deepest_walked + 1> filled{};  // slots in use of each list
};

// What the pass records of the medium beside the catalog (catalog/companion.h), gathered while
// each directory is listed and written once the seed's entries of the diskette are committed.
struct CompanionRows {
  bool hash_contents = false;  // each file's content hashed as it is listed (catalog --hash)
  std::string source;          // the path the medium was catalogued from; empty: its description
  catalog::CompanionDisk disk;
  std::map<std::string, std::int64_t> directories;  // a directory's DOS path -> its row
  std::vector<std::string> pending;                 // directories the walk leaves out past the 300 of a
                                                    // level, their trees recorded at the walk's end
  bool cut_short = false;                           // a bound stopped the record of the tree
  std::string problem;                              // why the rows were not written, in one line
  // The seed's live records of the diskette as its pass stands, in no set order, when they are
  // known for certain: those the pass filed and committed, and those of the diskette a removal
  // that read the whole data file left. None: the rows' writing reads the whole data file for
  // them.
  std::optional<std::vector<std::int16_t>> records;
  // Open across the diskettes of one pass under the writer's lock (KeptCompanionWriter in
  // companion_rows.h); none otherwise, each diskette opening and closing its own.
  std::unique_ptr<catalog::CompanionWriter> writer;
  bool keep_writer = false;
};

// What a walk left out of one diskette or changed, counted for the reports (the filing stays as
// the walk files it): entries past the 298 of a directory; subdirectories past the 300 of a
// level (filed as entries, their contents not walked); the entries inside subdirectories of the
// deepest walked level (counted by a bounded walk that files nothing); the subdirectories the
// walk never enters (a name with an extension, or an attribute byte other than 10h alone); the
// directories that could not be read (damaged media: each is left out and the pass goes on);
// and the files whose size did not fit and is filed as the largest size a catalog holds.
struct LeftOut {
  std::int32_t entries_left_out = 0;
  std::int32_t directories_left_out = 0;
  std::int32_t entries_below_walk = 0;
  std::int32_t directories_not_entered = 0;
  std::int32_t directories_unreadable = 0;
  std::int32_t sizes_clamped = 0;
};

struct CatalogPass {
  DiskIdentity disk;                   // the diskette being catalogued, as last identified; one put
                                       // back into a shared drive must show its identifier
  std::string current_path = "\\";     // "A:\" for the root, "A:\DOS\UTIL" below it
  std::string saved_root;              // current_path when the diskette's walk began
  bool new_files_only = false;         // the re-catalog choice of new files only
  bool move_volume_key = false;        // an entry of this diskette was found filed: the volume key
                                       // follows each new entry
  bool uncatalog_mode = false;         // the removal of option 3 is running
  std::int16_t volume_key_record = 0;  // where the volume key pointed when new-files-only began
  // Set when a prompt repeats after an error line, so the line stays above the repeated
  // prompt; shared by every exchange prompt of a drive that holds both diskettes.
  bool repeat_prompt = false;
  DirectoryListing listing;
  TreeWalk walk;
  // For a walk that files a diskette whole or not at all (the command line's `catalog`): set,
  // a directory that does not fit stops the filing but not the walk, which goes on counting
  // (over_full set), so the diskette's whole need is known. entries_wanted counts every entry
  // the walk filed or would have filed. Off for the menus, whose pass stops at that directory.
  bool count_past_full = false;
  bool over_full = false;
  std::int32_t entries_wanted = 0;
  LeftOut left_out;                      // what the walk of this diskette left out, reported to the pass's driver
  std::int32_t directories_counted = 0;  // by the counting walk below the deepest level
  CompanionRows companion;
};

}  // namespace tallivo::scan
