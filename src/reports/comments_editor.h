// Menu option 7: the comments of one diskette's catalog entries, changed after cataloguing. The
// user names the diskette, then looks up one file by the first characters of its name, or pages
// through all its files ten to a screen in batches of up to 299. Each comment is edited in place
// with the field editor and written back to its entry at once. Opens and closes the catalog
// itself at every diskette prompt; the catalog must have been found ready by the main loop.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace tallivo::reports {

struct Context;

inline constexpr int batch_limit = 299;  // entries in one batch of Review all Files
inline constexpr int page_lines = 10;

// The entries one Review all Files batch pages through, and where the next and the previous
// batch begin.
struct ReviewBatch {
  // Record numbers of the diskette's live entries in ascending order, shown as 1, 2, ...;
  // ended by a 0.
  std::array<std::int16_t, batch_limit + 1> records{};
  int count = 0;
  std::int32_t first_record = 1;    // where this batch was collected from
  std::int32_t next_start = 0;      // where the next batch begins, when cut
  bool cut = false;                 // more entries of the diskette follow this batch
  std::int32_t previous_start = 0;  // the batch shown before this one, when has_previous
  bool has_previous = false;
  int page = 0;  // page shown, from 0: entries page * 10 + 1 on
};

// The whole dialogue of option 7; returns to the main loop with the catalog closed.
void edit_comments(Context& p);

// Collects the batch of the diskette with disk_key (blank-filled to 12) from record
// first_record on: the live entries (status 0) in ascending record order, up to batch_limit.
// The batch is cut only when another live entry of the diskette follows; next_start is then
// its record. The previous-batch memory is left as it is; the page returns to 0.
void collect_batch(Context& p, const std::string& disk_key, std::int32_t first_record, ReviewBatch& batch);

}  // namespace tallivo::reports
