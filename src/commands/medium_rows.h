// What the queries take from the companion store beside a catalog (catalog/companion.h): the rows
// of the diskettes whose rows still agree with the seed (fresh), read through SQL on its schema,
// and the Unicode text rules long names are matched by. Rows of stale diskettes are never read
// into answers. Internal to the commands layer; the catalog must be open and its lock held.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/companion.h"

namespace tallivo::commands {

struct Session;

// One row of the companion's entry table.
struct MediumRow {
  std::int64_t id = 0;
  std::string disk_id;  // as the companion keys it (the seed's, trailing blanks removed)
  std::optional<std::int64_t> parent;
  std::string long_name, path, short_name, dos_directory;  // UTF-8 as stored (shown through shown_text)
  bool is_directory = false;
  std::int64_t size = 0;
  std::optional<std::int64_t> modified;
  std::optional<std::int16_t> record;  // none: the menus' walk left it out
  std::vector<std::uint8_t> hash;      // 16 bytes, or none
};

// The companion of the open catalog as the queries see it.
class Medium {
 public:
  // Opens the companion beside the open catalog; nothing when there is none (or it cannot be
  // used, which is said on err once).
  void open(Session& s);
  // The same with the data file's records the caller read already (an EntrySnapshot's bytes).
  void open(Session& s, std::span<const std::uint8_t> records);
  // NAME.TDB is there and was read: the extra columns are shown.
  bool present() const { return view_.present && !view_.damaged; }
  bool fresh(std::string_view seed_disk_id) const;
  // The one line on stale diskettes (catalog::stale_notice), or "".
  std::string stale_line() const { return catalog::stale_notice(view_); }

  // The rows of the fresh diskettes: all of them, or those a WHERE clause on entry picks (its
  // text binds ?1 to bound when given). Rows of other diskettes are passed over.
  std::vector<MediumRow> rows(std::string_view where = {}, std::optional<std::string> bound = {});
  // The same with ?1, ?2, ... bound to the texts given, in order.
  std::vector<MediumRow> rows(std::string_view where, const std::vector<std::string>& bound);
  // The rows whose long name holds text (shorter ones, for which the trigram index has no
  // entry): a LIKE scan over the spellings of text in either letter case.
  std::vector<MediumRow> long_names_like(std::u32string_view folded);
  // The row filed as seed record r of the (fresh) diskette disk, or none.
  std::optional<MediumRow> row_of_record(std::string_view seed_disk_id, std::int16_t record);
  // The rows whose long name contains text (three characters at least), through the trigram
  // index, with letter case folded.
  std::vector<MediumRow> long_names_containing(const std::string& text);
  // The rows the menus' walk left out whose short name contains text (three characters at
  // least), through the same index, letter case folded.
  std::vector<MediumRow> left_out_short_names_containing(const std::string& text);
  // The disk row of a fresh diskette: label, source, filesystem, capacity, catalogued, complete.
  struct Disk {
    std::string label, source, filesystem, catalogued;
    std::optional<std::int64_t> capacity;
    bool complete = false;
  };
  std::optional<Disk> disk(std::string_view seed_disk_id);
  // The disk rows of every fresh diskette at once, by the companion's disk_id.
  std::map<std::string, Disk> disks();

 private:
  std::vector<MediumRow> read(platform::SqlStatement& statement);
  void say_problem(Session& s);
  // The rows whose column of the text index (long_name, short_name) holds text, and that the
  // further condition on e (" AND ...", or "") picks.
  std::vector<MediumRow> containing(std::string_view column, const std::string& text, std::string_view also);
  catalog::CompanionView view_;
  bool said_ = false;
};

// Text from the companion as a terminal may be shown it: whole UTF-8 characters from U+0020 on
// as they are, control characters (C0, DEL, C1) and bytes of no UTF-8 character as U+FFFD.
std::string shown_text(std::string_view utf8);
// UTF-8 text case-folded (simple folding of Latin, Greek and Cyrillic letters; accents kept), as
// code points: "Strand Ü.jpg" and "strand ü.JPG" fold alike, "u" and "ü" do not.
std::u32string folded_text(std::string_view utf8);
// Shell-style match of a whole text: '*' any run of characters (the dot too), '?' any one; of
// folded characters, or of bytes (a short name).
bool glob_text(std::u32string_view pattern, std::u32string_view text);
bool glob_text(std::string_view pattern, std::string_view text);
// ISO 8601 (UTC) of seconds since 1970, or "" for none.
std::string modified_text(const std::optional<std::int64_t>& seconds);

}  // namespace tallivo::commands
