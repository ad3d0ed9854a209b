/*
 * Reads rows of the companion view for the commands, and holds the text helpers they match and
 * print with: folding, globbing, and masking of control characters. A Medium must be opened before
 * it is asked anything; a problem in opening is told on the error stream, and later queries give
 * nothing when no view is present. The entry queries all end in Medium::read, which takes columns
 * by position and drops rows of diskettes the view does not call fresh. Callers name a diskette by
 * its catalog id, which is turned into the companion's id before it is compared or bound.
 */
#include "commands/medium_rows.h"

#include <ostream>

#include "commands/session.h"
#include "platform/dos/cp437.h"
#include "program.h"

namespace tallivo::commands {

namespace {

// The most rows one query reads: four times what cataloguing records of one diskette, so a
// companion made elsewhere with endless rows cannot exhaust the memory.
constexpr std::string_view k_most_rows = " LIMIT 4000000";

// Medium::read takes these by number, 0 for id to 11 for hash, so the order is fixed; the SELECT
// in Medium::containing repeats it and must change along with it.
constexpr std::string_view k_columns =
    "SELECT id, disk_id, parent, long_name, path, short_name, dos_directory, is_directory, size, modified, record, "
    "hash FROM entry";

// Simple case folding of one code point, for the scripts long names mostly hold: ASCII, Latin-1,
// Latin Extended-A, Greek and Cyrillic capitals to their small letters.
char32_t fold(char32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 32;
  if (c < 0xC0) return c;
  // 0xD7, the multiplication sign, sits among the capitals but has no small letter, so it falls
  // through unchanged.
  if (c <= 0xDE && c != 0xD7) return c + 32;                      // À-Þ
  // Capitals are even here and the small letter follows, so setting the low bit folds a capital
  // and leaves a small letter alone: 0x100 and 0x101 both give 0x101.
  if (c >= 0x100 && c <= 0x137) return c | 1;                     // Ā-ķ pairs
  // From 0x139 the pairs shift by one and capitals are odd: 0x139 becomes 0x13A, while 0x13A
  // stays. Setting the low bit here would turn small letters into the next capital.
  if (c >= 0x139 && c <= 0x148) return (c & 1) != 0 ? c + 1 : c;  // Ĺ-ň
  if (c >= 0x14A && c <= 0x177) return c | 1;                     // Ŋ-ŷ
  if (c == 0x178) return 0xFF;                                    // Ÿ
  if (c >= 0x179 && c <= 0x17E) return (c & 1) != 0 ? c + 1 : c;  // Ź-ž
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 32;      // Α-Ϋ
  if (c >= 0x410 && c <= 0x42F) return c + 32;                    // А-Я
  if (c >= 0x400 && c <= 0x40F) return c + 80;                    // Ѐ-Џ
  return c;
}

// Keeps NULL apart from a stored 0.
std::optional<std::int64_t> optional_int(const platform::SqlStatement& s, int column) {
  if (s.column_is_null(column)) return std::nullopt;
  return s.column_int64(column);
}

}  // namespace

// Makes text fit to print on a terminal: each control character (below 0x20, or 0x7F to 0x9F) and
// each undecodable byte becomes U+FFFD; the rest is copied byte for byte.
std::string shown_text(std::string_view utf8) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size();) {
    std::size_t next = i;
    const std::optional<char32_t> code = platform::next_utf8(utf8, next);
    if (!code || *code < 0x20 || (*code >= 0x7F && *code < 0xA0)) {
      platform::append_utf8(out, 0xFFFD);
      // A bad byte is stepped over singly, so the loop always advances and decoding resumes at the
      // very next byte.
      i = code ? next : i + 1;
      continue;
    }
    out.append(utf8.substr(i, next - i));
    i = next;
  }
  return out;
}

// The form in which long names and paths are compared. Both sides must pass through here, since
// the comparisons themselves are exact.
std::u32string folded_text(std::string_view utf8) {
  std::u32string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const std::optional<char32_t> code = platform::next_utf8(utf8, i);
    if (!code) {
      out += U'\uFFFD';
      ++i;
      continue;
    }
    out += fold(*code);
  }
  return out;
}

namespace {

// Backtracks only to the last '*', so a long pattern costs its length times the text's.
template <typename Char>
bool glob_of(std::basic_string_view<Char> pattern, std::basic_string_view<Char> text) {
  constexpr auto none = std::basic_string_view<Char>::npos;
  std::size_t p = 0, n = 0, star = none, resume = 0;
  while (n < text.size()) {
    // A '*' in the pattern is kept from matching as a plain character, so that a '*' in the text
    // cannot use it up.
    if (p < pattern.size() && (pattern[p] == Char('?') || (pattern[p] != Char('*') && pattern[p] == text[n]))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == Char('*')) {
      star = p++;
      // The star first stands for nothing; resume marks where the text after it begins.
      resume = n;
    } else if (star != none) {
      // On a mismatch the last star takes one character more and the rest of the pattern starts
      // over. With a*bc on abbc, the star is first empty and c fails against the second b; the
      // star then takes the first b, and bc matches the end.
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == Char('*')) ++p;
  // The text is used up, so what remains of the pattern may only have been stars.
  return p == pattern.size();
}

}  // namespace

bool glob_text(std::u32string_view pattern, std::u32string_view text) { return glob_of(pattern, text); }
// Here '?' stands for one byte, in the overload above for one code point. Neither folds case.
bool glob_text(std::string_view pattern, std::string_view text) { return glob_of(pattern, text); }

std::string modified_text(const std::optional<std::int64_t>& seconds) {
  return seconds ? catalog::iso_utc(*seconds) : std::string();
}

void Medium::open(Session& s) {
  view_ = catalog::open_companion_view(*s.program);
  say_problem(s);
}

void Medium::open(Session& s, std::span<const std::uint8_t> records) {
  view_ = catalog::open_companion_view(*s.program, records);
  say_problem(s);
}

// Told once per Medium, even if it is opened again.
void Medium::say_problem(Session& s) {
  if (!view_.problem.empty() && !said_) {
    s.err << "tallivo " << s.request.command << ": " << shown_text(view_.problem)
          << "; the answers come from the catalog alone\n";
    said_ = true;
  }
}

bool Medium::fresh(std::string_view seed_disk_id) const {
  return present() && view_.fresh(catalog::companion_disk_id(seed_disk_id));
}

// Expects the columns in the order of k_columns. The freshness test uses the row's own disk_id,
// already in the companion's form, so it asks view_ directly and not Medium::fresh, which would
// convert it again.
std::vector<MediumRow> Medium::read(platform::SqlStatement& statement) {
  std::vector<MediumRow> rows;
  if (!statement.valid()) return rows;
  while (statement.step() == platform::SqlStep::row) {
    MediumRow r;
    r.disk_id = statement.column_text(1);
    if (!view_.fresh(r.disk_id)) continue;
    r.id = statement.column_int64(0);
    r.parent = optional_int(statement, 2);
    r.long_name = statement.column_text(3);
    r.path = statement.column_text(4);
    r.short_name = statement.column_text(5);
    r.dos_directory = statement.column_text(6);
    r.is_directory = statement.column_int64(7) != 0;
    r.size = statement.column_int64(8);
    r.modified = optional_int(statement, 9);
    // Only 1 to 32767 can be a catalog record; anything else is left unset, as NULL is. Cast
    // unchecked, 40000 would turn into -25536.
    if (const std::optional<std::int64_t> record = optional_int(statement, 10);
        record && *record > 0 && *record <= INT16_MAX)
      r.record = static_cast<std::int16_t>(*record);
    r.hash = statement.column_blob(11);
    // A hash of any other length than 16 bytes counts as none.
    if (r.hash.size() != 16) r.hash.clear();
    rows.push_back(std::move(r));
  }
  return rows;
}

std::vector<MediumRow> Medium::rows(std::string_view where, std::optional<std::string> bound) {
  std::vector<std::string> texts;
  if (bound) texts.push_back(std::move(*bound));
  return rows(where, texts);
}

// The where text goes into the SQL as it stands, so values belong in bound, whose first element is
// ?1.
std::vector<MediumRow> Medium::rows(std::string_view where, const std::vector<std::string>& bound) {
  if (!present()) return {};
  std::string sql(k_columns);
  if (!where.empty()) sql += " WHERE " + std::string(where);
  sql += " ORDER BY id";
  sql += k_most_rows;
  platform::SqlStatement statement = view_.db().prepare(sql);
  if (!statement.valid()) return {};
  for (std::size_t i = 0; i < bound.size(); ++i) statement.bind_text(static_cast<int>(i + 1), bound[i]);
  return read(statement);
}

namespace {

// The capitals that fold to c (none for most characters): the inverse of fold.
std::vector<char32_t> capitals_of(char32_t c) {
  std::vector<char32_t> out;
  // These are the distances fold adds, and fold itself confirms each candidate: for 0x451 only
  // 0x401, 80 below, folds back to it. The c >= step test keeps the unsigned subtraction from
  // wrapping.
  for (const char32_t step : {char32_t{1}, char32_t{32}, char32_t{80}})
    if (c >= step && fold(c - step) == c && c - step != c) out.push_back(c - step);
  // This capital lies above its small letter, so no step down finds it.
  if (c == 0xFF) out.push_back(0x178);
  return out;
}

}  // namespace

// The argument must already be folded, as by folded_text. Patterns double with each non-ASCII
// letter that has a capital, five such letters making 32, so this suits short texts.
std::vector<MediumRow> Medium::long_names_like(std::u32string_view folded) {
  // Every spelling of the text with each letter small or capital (LIKE folds ASCII itself, so
  // only the other letters multiply): a text of two characters has at most four.
  std::vector<std::u32string> spellings{U""};
  for (const char32_t c : folded) {
    std::vector<std::u32string> next;
    for (const std::u32string& s : spellings) {
      next.push_back(s + c);
      if (c >= 0x80)
        for (const char32_t capital : capitals_of(c)) next.push_back(s + capital);
    }
    spellings = std::move(next);
  }
  std::string where;
  std::vector<std::string> patterns;
  for (const std::u32string& s : spellings) {
    std::string like = "%";
    for (const char32_t c : s) {
      // Escaped so that LIKE takes them literally: 5% becomes the pattern %5\%%.
      if (c == U'%' || c == U'_' || c == U'\\') like += '\\';
      platform::append_utf8(like, c);
    }
    like += "%";
    where += std::string(where.empty() ? "" : " OR ") + "long_name LIKE ?" + std::to_string(patterns.size() + 1) +
             " ESCAPE '\\'";
    // Added only after the clause is written, so that the clause's number, size plus one, is the
    // place this pattern is bound to.
    patterns.push_back(std::move(like));
  }
  std::vector<MediumRow> found = rows(where, patterns);
  // LIKE's own folding is ASCII's; the Unicode folding decides.
  std::erase_if(found,
                [&](const MediumRow& r) { return folded_text(r.long_name).find(folded) == std::u32string::npos; });
  return found;
}

std::optional<MediumRow> Medium::row_of_record(std::string_view seed_disk_id, std::int16_t record) {
  if (!fresh(seed_disk_id)) return std::nullopt;
  platform::SqlStatement statement =
      view_.db().prepare(std::string(k_columns) + " WHERE record = ?1 AND disk_id = ?2 LIMIT 1");
  if (!statement.valid()) return std::nullopt;
  statement.bind_int64(1, record);
  statement.bind_text(2, catalog::companion_disk_id(seed_disk_id));
  std::vector<MediumRow> found = read(statement);
  if (found.empty()) return std::nullopt;
  return std::move(found.front());
}

std::vector<MediumRow> Medium::long_names_containing(const std::string& text) {
  return containing("long_name", text, "");
}

std::vector<MediumRow> Medium::left_out_short_names_containing(const std::string& text) {
  return containing("short_name", text, " AND e.record IS NULL");
}

// Only text is quoted here; column and also enter the query as given, and also may refer to the
// entry table as e.
std::vector<MediumRow> Medium::containing(std::string_view column, const std::string& text, std::string_view also) {
  if (!present()) return {};
  // One phrase of the column: quotes doubled, as FTS5 strings take them.
  std::string phrase = std::string(column) + " : \"";
  // A search for 5" disk in long_name becomes long_name : "5"" disk", so a quote in the text
  // cannot end the phrase.
  for (const char c : text) phrase += c == '"' ? std::string("\"\"") : std::string(1, c);
  phrase += "\"";
  platform::SqlStatement statement = view_.db().prepare(
      "SELECT e.id, e.disk_id, e.parent, e.long_name, e.path, e.short_name, e.dos_directory, e.is_directory, e.size, "
      "e.modified, e.record, e.hash FROM entry_text JOIN entry e ON e.id = entry_text.rowid "
      "WHERE entry_text MATCH ?1" +
      std::string(also) + " ORDER BY e.id" + std::string(k_most_rows));
  if (!statement.valid()) return {};
  statement.bind_text(1, phrase);
  return read(statement);
}

namespace {

// The disk row a statement stands on: label, source, filesystem, capacity, catalogued, complete
// from its column first on.
Medium::Disk disk_of(const platform::SqlStatement& statement, int first) {
  // disk() reads from column 0; disks() from 1, as disk_id comes first there.
  Medium::Disk d;
  d.label = statement.column_text(first);
  d.source = statement.column_text(first + 1);
  d.filesystem = statement.column_text(first + 2);
  d.capacity = optional_int(statement, first + 3);
  d.catalogued = statement.column_text(first + 4);
  d.complete = statement.column_int64(first + 5) != 0;
  return d;
}

}  // namespace

std::optional<Medium::Disk> Medium::disk(std::string_view seed_disk_id) {
  if (!fresh(seed_disk_id)) return std::nullopt;
  platform::SqlStatement statement = view_.db().prepare(
      "SELECT label, source, filesystem, capacity, catalogued, complete FROM disk WHERE disk_id = ?1");
  if (!statement.valid()) return std::nullopt;
  statement.bind_text(1, catalog::companion_disk_id(seed_disk_id));
  if (statement.step() != platform::SqlStep::row) return std::nullopt;
  return disk_of(statement, 0);
}

// Keyed by the companion's disk id, not the catalog's id that disk() takes; diskettes that are not
// fresh are left out.
std::map<std::string, Medium::Disk> Medium::disks() {
  std::map<std::string, Disk> out;
  if (!present()) return out;
  platform::SqlStatement statement =
      view_.db().prepare("SELECT disk_id, label, source, filesystem, capacity, catalogued, complete FROM disk");
  if (!statement.valid()) return out;
  while (statement.step() == platform::SqlStep::row) {
    std::string disk = statement.column_text(0);
    if (view_.fresh(disk)) out.emplace(std::move(disk), disk_of(statement, 1));
  }
  return out;
}

}  // namespace tallivo::commands
