/*
 * Defines the command-line subcommands as one table of texts and turns the words typed after a
 * subcommand into a Request. The table feeds name lookup, spelling suggestions, the usage summary
 * and the long help, while parse_subcommand registers the options in code, so an option changed in
 * one place must be changed in the other. Parsing goes in stages: --wait is taken out of the
 * words, CLI11 reads the rest, then the rules between options are checked and the strings are
 * converted into the Request's final values. Nothing is kept between calls; results and error
 * texts go out through the caller's references.
 */
#include "commands/request.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <map>

#include "catalog/catalog_names.h"
#include "console/text.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_names.h"

namespace tallivo::commands {

namespace {

// One row of the table, made of string literals that live as long as the program, so pointers to
// rows and their texts can be handed around freely.
struct Subcommand {
  // Compared exactly, letter case included, and also copied into Request::command, so it is the
  // spelling the rest of the program sees.
  const char* name;
  // Has to begin with "tallivo ", the name and then either a blank or the end of the text, because
  // subcommands_usage cuts it at that point by length alone. The help appends --dir and --catalog,
  // so they are not written here.
  const char* synopsis;
  // Broken by hand into lines; help_text indents each one by two blanks, so the text itself
  // carries no indent.
  const char* description;
  // Only the options peculiar to this subcommand, already indented, since help_text inserts them
  // unchanged. It may be empty, but otherwise must end in a newline because more option lines
  // follow directly.
  const char* options;
  // Must end in a newline: help_text puts the line for status 75 straight after it. That status is
  // common to all subcommands and so is not repeated in the rows.
  const char* exit_status;
  // One command per line; help_text indents them as it does the description.
  const char* example;
};

// Must stay above the length of the longest name. subcommands_usage subtracts a name's length from
// it in unsigned arithmetic, so a name of 12 letters would wrap round to a huge count of blanks
// instead of giving a negative one.
constexpr std::size_t k_name_column = 11;  // the longest name, duplicates, and a blank

// Closes the OPTIONS section of every subcommand's help, so it may hold only what parse_subcommand
// accepts whatever the name. The 60 and 3600 seconds repeat k_default_wait and k_longest_wait
// there, and must change together with them.
constexpr const char* k_common_options =
    "  --dir DIR          the folder that holds the catalog files (default: the current one)\n"
    "  --catalog NAME     the catalog, 2 to 8 letters, digits or $%'-_@~`!(){}^#& (default CATALOG):\n"
    "                     NAME.DAT and the indexes NAMV.IXN, NAMN.IXN for NAME = NAMX\n"
    "  --no-sync          do not wait for each change to reach the disk (as --no-sync of the\n"
    "                     menus): faster, but a power cut may then lose recent changes or break\n"
    "                     the catalog. By default a power cut loses at most the change under\n"
    "                     way; --sync, still taken, asks for that default\n"
    "  --wait[=SECONDS]   a catalog in use by another program is waited for, up to SECONDS\n"
    "                     (0 to 3600; 60 when not given) instead of refused at once (exit 75)\n"
    "  -h, --help         this text\n"
    "  --                 ends the options: what follows are arguments\n";

// Shown just for the subcommands takes_all names, the same test that decides whether --all is
// registered.
constexpr const char* k_all_option =
    "  --all              every catalog in the folder (each NAME.DAT that reads as a catalog, none\n"
    "                     reached through a symbolic link), with a catalog column first\n";

// Shown for the subcommands takes_format names. The check and comments subcommands accept other
// sets of formats, so they describe --format in their own rows and must not get this text as well.
constexpr const char* k_format_option =
    "  --format FORMAT    text (aligned columns, the default), csv (RFC 4180 with a header row)\n"
    "                     or json (one array of objects)\n";

// The order of the rows is the order of the usage summary, and it also settles ties in
// nearest_subcommand. A new row is recognised and listed at once, but its options and arguments
// still have to be registered in parse_subcommand, which otherwise accepts just the common ones.
const Subcommand k_subcommands[] = {
    {"catalog",
     "tallivo catalog [--create] [--quiet] [--known skip|new|recatalog|update] [--id ID] [--letter L] "
     "[--dos-version X.YY] [--hash] DISK...",
     "Catalogues each DISK (a host folder, a FAT disk image, an ISO 9660 or raw BIN CD image, or a\n"
     "block device holding one) as\n"
     "option 2 of the menus catalogues a diskette in drive A: with file comments off: known by its\n"
     "volume label or DSKID marker file, walked and filed by the same code, so the catalog files\n"
     "come out as the menus would leave them. A diskette without identifier is refused (give it\n"
     "one with option 6 of the menus, or --id); the others are still filed. Each diskette is\n"
     "filed whole or not at all: one that does not fit the catalog (32767 entries at most) and\n"
     "one whose identifier another DISK of the same run has already are refused, the catalog as\n"
     "it was before them, and the run goes on (a directory that cannot be read is left out and\n"
     "counted, as option 2 leaves it out, and the exit status is 1); an\n"
     "interrupt (SIGINT, SIGTERM, SIGHUP) rolls back the diskette under way. A diskette already\n"
     "in the catalog is filed under the drive letter its entries carry (D:\\INSTALL when the\n"
     "menus filed it from D:); a new one under A: or --letter. Progress goes to standard error,\n"
     "then a summary.\n",
     "  --create           make the catalog first when it does not exist (never over one); with\n"
     "                     no DISK, an empty catalog\n"
     "  -q, --quiet        no progress, no line per diskette catalogued or skipped, no summary:\n"
     "                     only refusals and errors (for cron)\n"
     "  --known ANSWER     a diskette already in the catalog: skip it (the default), file its new\n"
     "                     files only (new), file it anew (recatalog, comments lost), or update:\n"
     "                     file it anew, each comment kept on the file of the same long path and\n"
     "                     exact size where the companion knew them (counted moved when its short\n"
     "                     name or directory changed), else of the same directory, name and size,\n"
     "                     else of the same directory and name (counted kept and dropped on the\n"
     "                     diskette's line)\n"
     "  --id ID            with exactly one DISK: file it under ID instead of its label or marker\n"
     "                     file (for read-only media whose labels collide), by option 6's rules:\n"
     "                     a volume label of 1 to 11 characters (no * ? / \\ | . , ; : + = < > [ ] \"\n"
     "                     nor a leading blank; letters upper-cased) or DSKID and a code of 1 to 3\n"
     "                     letters, digits or $%'-_@~`!(){}^#& (the only form below DOS 3.00)\n"
     "  --letter L         the drive letter a new diskette is filed under (D for D:\\...; default\n"
     "                     A; not C, which holds the catalog's folder here)\n"
     "  --dos-version X.YY the DOS version whose rules identify diskettes (default 3.30; below\n"
     "                     3.00 volume labels are not used)\n"
     "  --hash             also record an XXH3-128 hash of each file's content in the catalog's\n"
     "                     companion NAME.TDB (every file read whole, through the same drive)\n",
     "0 every DISK catalogued or skipped as asked; 1 a DISK refused, a directory of one\n"
     "unreadable, or the catalog full; 2 bad options or no catalog; 128 + S interrupted by the\n"
     "signal S (the diskette under way rolled back).\n",
     "tallivo catalog --create /media/floppies/*.img\n"
     "tallivo catalog --known update --dir ~/catalogs /dev/sdb\n"
     "tallivo catalog --id SHARE2 /media/cdrom\n"},
    {"search",
     "tallivo search [--all] [--disk ID] [--path PATTERN] [--comment TEXT] [--larger SIZE] [--smaller SIZE] "
     "[--newer DATE] [--older DATE] [--format text|csv|json] [PATTERN...]",
     "Lists the entries whose name matches a PATTERN. A PATTERN with * or ? matches the whole name\n"
     "as filed, as a shell does: * any run of characters (the dot too), ? any one; a name filed\n"
     "without extension (README.) also matches without its dot (READ* finds README. and\n"
     "README.TXT, *. the names without extension, * everything). One without them matches every\n"
     "name that contains it anywhere. Letter case is ignored (also ä and Ä, é and É). PATTERN and\n"
     "ID are typed in UTF-8. Each match gives name, size, diskette, directory and comment, in name\n"
     "order. Where the companion beside the catalog (NAME.TDB) holds the diskette and agrees with\n"
     "the catalog, a PATTERN matches the long names too (part of one without wildcards, the whole\n"
     "of one with them; letter case folded, accents as typed: \"strand ü\" finds \"Strand Ü.jpg\"),\n"
     "the files the menus' walk left out are found as well (in_menus no), and the columns\n"
     "long_name, path, modified (ISO 8601) and in_menus follow, size exact. A diskette whose\n"
     "companion rows no longer agree is answered from the catalog alone, and one line says so.\n"
     "With filters only, every name they let through.\n",
     "  --disk ID          only the entries of the diskette known as ID\n"
     "  --path PATTERN     only entries whose directory path (long names, Photos/2019, or the DOS\n"
     "                     directory where there are none) contains PATTERN, or with wildcards is it\n"
     "  --comment TEXT     only entries whose comment contains TEXT (letter case ignored)\n"
     "  --larger SIZE      only entries of more than SIZE bytes (K, M, G, T: 1024, 1024^2, ...)\n"
     "  --smaller SIZE     only entries of fewer than SIZE bytes\n"
     "  --newer DATE       only entries modified on DATE (YYYY-MM-DD, UTC) or later (their time is\n"
     "                     known from the companion)\n"
     "  --older DATE       only entries modified before DATE\n",
     "0 something matched; 1 nothing did; 2 errors.\n",
     "tallivo search '*.DOC' readme\ntallivo search --format csv --disk WORK '*'\n"
     "tallivo search 'strand ü'\ntallivo search --path Photos/2019 --newer 2019-06-01 '*.jpg'\n"},
    {"list", "tallivo list [--all] [--disk ID] [--format text|csv|json]",
     "Lists every entry of the catalog in name order (with --disk, one diskette's).\n",
     "  --disk ID          only the entries of the diskette known as ID\n",
     "0 listed; 1 --disk names no diskette; 2 errors.\n", "tallivo list --format csv > catalog.csv\n"},
    {"disks", "tallivo disks [--all] [--format text|csv|json]",
     "One line per diskette, in identifier order: its entries, the bytes of its files and its\n"
     "free space when it was catalogued.\n",
     "", "0 listed; 2 errors.\n", "tallivo disks\n"},
    {"duplicates", "tallivo duplicates [--all] [--by name|content] [--format text|csv|json]",
     "Files of the same name and size on more than one diskette (or twice on one), grouped, the\n"
     "group that wastes most space first, with where each copy lies. Directories, DSKID marker\n"
     "files and empty files are not duplicates. Where the companion holds a diskette, its files\n"
     "are compared by long name (letter case folded) and exact size, and the files the menus'\n"
     "walk left out are among them.\n",
     "  --by WHAT          name (the default), or content: the same content hash and size\n"
     "                     whatever the names (of the files hashed when they were catalogued)\n",
     "0 listed (also when there are none); 1 --by content and no file has a hash; 2 errors.\n",
     "tallivo duplicates --format json\ntallivo duplicates --all --by content\n"},
    {"remove", "tallivo remove [--dry-run] DISK...",
     "Takes each diskette DISK (its identifier, as disks lists it) out of the catalog as option 3\n"
     "of the menus does: its entries freed and both indexes rebuilt from what remains. Each\n"
     "diskette is one operation behind the journal, removed whole or not at all; a DISK the\n"
     "catalog does not hold is said and the others are still removed. One line per diskette on\n"
     "standard output says what went.\n",
     "  --dry-run          change nothing: say what each DISK's removal would take away\n",
     "0 every DISK removed (or, with --dry-run, found); 1 a DISK not in the catalog, or a\n"
     "removal refused (a full disk); 2 bad options or no catalog.\n",
     "tallivo remove --dry-run WORK\ntallivo remove WORK DSKIDG02\n"},
    {"comment", "tallivo comment DISK PATH TEXT",
     "Sets the comment of one entry of diskette DISK: PATH names it as A:\\DIR\\NAME.EXT or\n"
     "\\DIR\\NAME.EXT (any drive letter; letter case ignored; README for README., a directory by\n"
     "its name), or where the companion holds the diskette by its long path (Photos/Strand ü.jpg).\n"
     "TEXT is taken as option 7 of the menus takes a comment: at most 30 characters\n"
     "that code page 437 holds, no control characters, typed in UTF-8; a longer or other text is\n"
     "refused, changing nothing. An empty TEXT clears the comment. One operation behind the\n"
     "journal.\n",
     "",
     "0 set; 1 no such diskette or entry (or PATH names more than one); 2 bad options, a TEXT\n"
     "refused, or no catalog.\n",
     "tallivo comment WORK 'A:\\LETTERS\\AUNT.TXT' 'sent in May'\n"
     "tallivo comment WORK '\\README' ''\n"},
    {"comments", "tallivo comments export [--format csv|json] | import FILE.csv",
     "export writes every comment of the catalog, one row per commented entry in diskette,\n"
     "directory and name order, with the columns disk,directory,name,comment (CSV with a header\n"
     "row, the default, or JSON). import reads such a CSV file (the same header; other columns\n"
     "are ignored) and gives each row's comment to the entry of that diskette, directory and name,\n"
     "as option 7 takes comments; it reports how many matched (and were changed), how many were\n"
     "already so, and lists each row that matched no entry. Each diskette's comments are one\n"
     "operation behind the journal, all or nothing.\n",
     "  --format FORMAT    export: csv (the default) or json\n",
     "0 exported, or every row imported; 1 a row matched no entry, or a TEXT was refused; 2 bad\n"
     "options, a FILE that cannot be read or has no such header, or no catalog.\n",
     "tallivo comments export > comments.csv\n"
     "tallivo comments import --catalog GAMES comments.csv\n"},
    {"ls", "tallivo ls [-R] [--format text|csv|json] DISK [PATH]",
     "Lists one directory of the catalogued diskette DISK as ls -l lists a folder, from the catalog\n"
     "alone: for each file and directory its type (d a directory), size, modification time, name\n"
     "and comment, in name order. PATH names the directory (or one file) by its long path\n"
     "(Photos/2019) or its DOS path (A:\\PHOTOS\\2019), letter case ignored; the root without it.\n"
     "Where the companion beside the catalog holds the diskette (and agrees with the catalog) the\n"
     "names are the long names, every depth is there and sizes are exact; otherwise the catalog's\n"
     "own entries give short names and the directories the menus filed. CSV and JSON have the\n"
     "columns directory,name,type,size,modified,comment,short_name.\n",
     "  -R, --recursive    every directory below PATH too, each under a heading of its path\n",
     "0 listed; 1 no such diskette or PATH; 2 errors.\n",
     "tallivo ls WORK\ntallivo ls -R --format csv PHOTOS Photos/2019\n"},
    {"du", "tallivo du [--format text|csv|json] DISK [PATH]",
     "The bytes and files of each directory of diskette DISK below PATH (the root without it), its\n"
     "subdirectories' included, as du gives them: each directory after those below it, PATH last.\n"
     "Read from the catalog alone, as ls reads it. The columns are bytes,files,directory.\n",
     "", "0 listed; 1 no such diskette or directory; 2 errors.\n",
     "tallivo du WORK\ntallivo du --format csv PHOTOS /Photos\n"},
    {"check", "tallivo check [--format text|json]",
     "Reads the catalog's three files without changing a byte and reports every rule they break:\n"
     "the data file's header, record count and free chain; each index's pages; and that every\n"
     "entry has its name key and its diskette a volume key, and every key names its entry.\n",
     "  --format FORMAT    text (the default) or json: one object with catalog, sound, entries,\n"
     "                     disks, problem_count and problems (the first ones, as text shows them)\n",
     "0 sound; 1 damaged; 2 the files cannot be read.\n", "tallivo check --dir ~/catalogs --catalog GAMES\n"},
    {"repair", "tallivo repair",
     "Settles a journal an unfinished operation left, then copies the three files into a new\n"
     "backup folder beside them (NAME.001, mode 0700), then rebuilds, as one operation behind\n"
     "the journal, what can be rebuilt from the data file: its whole records (a tail cut inside a\n"
     "record dropped), the free chain from the records' status and both indexes from the live\n"
     "entries. Every live entry is kept. Checks the result and prints what it changed. Refuses,\n"
     "writing nothing, when the data file cannot be read as a catalog or the backup cannot be made.\n",
     "", "0 repaired and sound; 1 refused or still damaged; 2 errors.\n", "tallivo repair\n"},
};

// Gives the table row, or null when no name is equal to the whole word; an abbreviation such as
// "dup" finds nothing. The row belongs to the table and is never freed.
const Subcommand* find(std::string_view name) {
  for (const Subcommand& s : k_subcommands) {
    if (name == s.name) return &s;
  }
  return nullptr;
}

// Used both to register --format and to describe it, which keeps parser and help in step. It
// covers the subcommands that take all of text, csv and json; adding check or comments here would
// register their --format a second time.
bool takes_format(std::string_view n) {
  return n == "search" || n == "list" || n == "disks" || n == "duplicates" || n == "ls" || n == "du";
}
// Decides only whether --disk is registered; its help text stands in the rows of these two
// subcommands, so a name added here needs that text in its row too.
bool takes_disk(std::string_view n) { return n == "search" || n == "list"; }
// Like takes_format, consulted by both the parser and the help.
bool takes_all(std::string_view n) { return n == "search" || n == "list" || n == "disks" || n == "duplicates"; }

// Builds the whole --help page in the manner of a manual page. The options run from the particular
// to the general: the row's own, then --all and --format where they apply, then the common ones.
// The result is never empty, so a caller can tell by it that help was asked for.
std::string help_text(const Subcommand& s) {
  std::string text = "NAME\n  tallivo " + std::string(s.name) + "\n\nSYNOPSIS\n  " + s.synopsis +
                     " [--dir DIR] [--catalog NAME]\n\nDESCRIPTION\n";
  // Takes one line off the front at each turn. A final newline leaves an empty rest and ends the
  // loop, so it adds no blank line, while an empty line in the middle would still be printed as
  // two blanks.
  for (std::string_view rest = s.description; !rest.empty();) {
    const std::size_t end = rest.find('\n');
    text += "  " + std::string(rest.substr(0, end)) + "\n";
    // Without a newline end is npos, and npos + 1 wraps to 0: substr would return the same text
    // again and the loop would never end. The last line therefore sets rest to empty explicitly.
    rest = end == std::string_view::npos ? "" : rest.substr(end + 1);
  }
  text += "\nOPTIONS\n" + std::string(s.options) + (takes_all(s.name) ? k_all_option : "") +
          (takes_format(s.name) ? k_format_option : "") + k_common_options;
  text += "\nEXIT STATUS\n  " + std::string(s.exit_status) +
          "  75 the catalog is in use by another program (try again, or wait for it with --wait).\n"
          "\nEXAMPLES\n";
  for (std::string_view rest = s.example; !rest.empty();) {
    const std::size_t end = rest.find('\n');
    text += "  " + std::string(rest.substr(0, end)) + "\n";
    rest = end == std::string_view::npos ? "" : rest.substr(end + 1);
  }
  return text;
}

}  // namespace

bool is_subcommand(std::string_view word) { return find(word) != nullptr; }

namespace {

// Levenshtein distance: the fewest single-character insertions, deletions and changes.
std::size_t edit_distance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  // Turning an empty beginning of a into the first j characters of b takes j insertions. With a
  // empty the outer loop does not run and the answer is b's length.
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    // Saves the cell up and to the left, which is about to be overwritten: at this point row still
    // holds the distances for the first i - 1 characters of a.
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      // The three candidates are deleting a's character (the old row[j]), inserting b's (row[j -
      // 1], already updated for this i) and keeping or changing the character (the saved diagonal,
      // plus 1 when the two differ).
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      // The old value of this cell is the diagonal of the next one, which is why it was read into
      // above before the assignment.
      diagonal = above;
    }
  }
  return row[b.size()];
}

}  // namespace

// Suggests a name for a mistyped word, or gives an empty string when nothing is near enough. The
// limit is the same for short names, so an empty word yields "ls", which is two insertions away.
std::string nearest_subcommand(std::string_view word) {
  std::string nearest;
  std::size_t best = 3;  // at most two edits away
  for (const Subcommand& s : k_subcommands) {
    // The strict comparison keeps the earlier row on a tie and enforces the limit of two at the
    // same time. For example "lst" is one edit from both list and ls, and list is returned because
    // it stands first in the table.
    if (const std::size_t d = edit_distance(word, s.name); d < best) {
      best = d;
      nearest = s.name;
    }
  }
  return nearest;
}

// Makes the block of subcommands for the general usage text, one line per row, by widening the gap
// after the name in each synopsis.
std::string subcommands_usage() {
  std::string text = "\nSubcommands (tallivo SUBCOMMAND --help for each):\n";
  for (const Subcommand& s : k_subcommands) {
    // The synopses in one column after the names: "tallivo search     [--disk ID] ...".
    const std::string_view synopsis = s.synopsis;
    // The length of "tallivo NAME", 14 for search. The synopsis is copied up to there, then 11 - 6
    // = 5 blanks are added, then the rest from position 15, which skips the synopsis's own blank.
    const std::size_t after_name = std::string_view("tallivo ").size() + std::string_view(s.name).size();
    text += "  " + std::string(synopsis.substr(0, after_name)) +
            std::string(k_name_column - std::string_view(s.name).size(), ' ') +
            std::string(synopsis.substr(std::min(after_name + 1, synopsis.size())));
    while (text.back() == ' ') text.pop_back();
    text += "\n";
  }
  text +=
      "  Common to all: --dir DIR (where the catalog files are), --catalog NAME, --no-sync (do not\n"
      "  wait for each change to reach the disk)\n";
  return text;
}

// Expects in words only what follows the subcommand's name. False means error is set; true with
// help filled means the help is to be printed and the request not carried out; true otherwise
// means the request is complete. Options not given leave the values the caller put in request, so
// it must arrive with its defaults. On false or on help it may be partly changed already.
bool parse_subcommand(std::string_view name, const std::vector<std::string>& words, Request& request,
                      std::string& error, std::string& help) {
  const Subcommand* sub = find(name);
  if (sub == nullptr) {
    error = "unknown subcommand: " + std::string(name);
    return false;
  }
  request.command = sub->name;
  // CLI11 keeps references to the variables bound below and writes to them while parsing, so they
  // have to be declared here, outside any branch, and live until parse returns.
  CLI::App app("", "tallivo " + request.command);
  app.set_help_flag("-h,--help");
  // These need a check or a conversion before they may enter the request, so they are collected as
  // text first. The other options are bound to the request's fields directly.
  std::string catalog = request.catalog, format = "text", known = "skip", dos_version, letter;
  app.add_option("--dir", request.dir)->type_size(1);
  app.add_option("--catalog", catalog)->type_size(1);
  // Syncing is the default; --sync is still taken, and changes nothing.
  bool sync = false, no_sync = false;
  // Refuses a value attached to a flag, so --no-sync=false is an error and not a way of turning
  // the flag off. The other flags below are set up alike.
  app.add_flag("--sync", sync)->disable_flag_override();
  app.add_flag("--no-sync", no_sync)->disable_flag_override();
  if (takes_format(name))
    app.add_option("--format", format)->type_size(1)->check(CLI::IsMember({"text", "csv", "json"}));
  // Registered apart from takes_format because csv is not among its choices; the two conditions
  // must never both hold for a name, as CLI11 throws when an option is added twice.
  if (name == "check") app.add_option("--format", format)->type_size(1)->check(CLI::IsMember({"text", "json"}));
  if (takes_disk(name)) app.add_option("--disk", request.disk)->type_size(1);
  if (takes_all(name)) app.add_flag("--all", request.all)->disable_flag_override();
  std::string by = "name";
  if (name == "duplicates") app.add_option("--by", by)->type_size(1)->check(CLI::IsMember({"name", "content"}));
  if (name == "remove") {
    app.add_flag("--dry-run", request.dry_run)->disable_flag_override();
    app.add_option("args", request.arguments)->required();
  }
  // The three positions are DISK, PATH and TEXT, so a TEXT of several words has to be quoted in
  // the shell to arrive as one.
  if (name == "comment") app.add_option("args", request.arguments)->required()->expected(3);
  if (name == "ls") app.add_flag("-R,--recursive", request.recursive)->disable_flag_override();
  if (name == "ls" || name == "du") app.add_option("args", request.arguments)->required()->expected(1, 2);
  if (name == "comments") {
    // Plain text is not offered here, which lets format still being "text" after parsing serve as
    // the sign that --format was not given.
    app.add_option("--format", format)->type_size(1)->check(CLI::IsMember({"csv", "json"}));
    // CLI11 checks only that something is there; which words and how many are allowed depends on
    // the first one, and is checked after parsing.
    app.add_option("args", request.arguments)->required();
  }
  if (name == "catalog") {
    app.add_flag("--create", request.create)->disable_flag_override();
    app.add_flag("-q,--quiet", request.quiet)->disable_flag_override();
    app.add_option("--known", known)->type_size(1)->check(CLI::IsMember({"skip", "new", "recatalog", "update"}));
    app.add_option("--dos-version", dos_version)->type_size(1);
    app.add_option("--id", request.id)->type_size(1);
    app.add_option("--letter", letter)->type_size(1);
    app.add_flag("--hash", request.hash)->disable_flag_override();
  }
  if (name == "search") {
    // The six filters are kept as typed. This function looks only at whether they are empty, so a
    // size or date in a wrong form is not reported here.
    app.add_option("--path", request.path_pattern)->type_size(1);
    app.add_option("--comment", request.comment_text)->type_size(1);
    app.add_option("--larger", request.larger)->type_size(1);
    app.add_option("--smaller", request.smaller)->type_size(1);
    app.add_option("--newer", request.newer)->type_size(1);
    app.add_option("--older", request.older)->type_size(1);
    // Not marked as required, because a search by filters alone is allowed; the test after parsing
    // asks for one or the other.
    app.add_option("args", request.arguments);
  }
  // catalog --create alone makes an empty catalog.
  if (name == "catalog") app.add_option("args", request.arguments);
  // --wait takes its number only as --wait=SECONDS, so that the word after a bare --wait stays
  // what it is (a DISK, a PATTERN); it is taken out before the rest is parsed.
  std::vector<std::string> rest;
  bool wait_given = false, wait_valued = false, options_ended = false;
  std::string wait;
  for (const std::string& word : words) {
    // Stays true once set: in "-- --wait" the second word is an argument. The "--" itself is
    // passed on too, since CLI11 needs it to stop looking for options.
    options_ended = options_ended || word == "--";
    // The equals sign is part of the test so that a longer word such as --waiting is not swallowed
    // but goes to CLI11 like any other.
    if (!options_ended && (word == "--wait" || word.starts_with("--wait="))) {
      wait_given = true;
      wait_valued = word != "--wait";
      // Reset for a bare --wait as well, so the last one given counts: --wait=5 followed by --wait
      // waits the default time.
      wait = wait_valued ? word.substr(std::string_view("--wait=").size()) : "";
      continue;
    }
    rest.push_back(word);
  }
  try {
    // This overload of CLI11's parse takes the words from the back of the vector, so it wants them
    // in reverse order; unreversed, options would be separated from their values and arguments
    // would come out backwards.
    std::vector<std::string> reversed(rest.rbegin(), rest.rend());
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    help = help_text(*sub);
    return true;
  } catch (const CLI::ParseError& e) {
    std::string what = console::one_line(e.what());
    // Relies on CLI11's wording and on the name "args" given to the positional arguments above;
    // renaming them without changing this test would show users the internal name. With no
    // arguments, remove ends up with "tallivo remove: DISK missing: name at least one (tallivo
    // remove --help)".
    if (what.find("args is required") != std::string::npos)
      what = name == "comment"    ? std::string("DISK PATH TEXT missing: give all three")
             : name == "comments" ? std::string("export or import FILE.csv missing")
             : name == "ls" || name == "du"
                 ? std::string("DISK missing: name the diskette")
                 : std::string(name == "search" ? "PATTERN" : "DISK") + " missing: name at least one";
    error = "tallivo " + request.command + ": " + what + " (tallivo " + request.command + " --help)";
    return false;
  }
  // A filter given as an empty string counts as not given, so --path '' alone does not replace a
  // PATTERN.
  const bool filtered = !request.path_pattern.empty() || !request.comment_text.empty() || !request.larger.empty() ||
                        !request.smaller.empty() || !request.newer.empty() || !request.older.empty();
  if (name == "search" && request.arguments.empty() && !filtered) {
    error = "tallivo search: PATTERN missing: name at least one (tallivo search --help)";
    return false;
  }
  if (name == "catalog" && request.arguments.empty() && !request.create) {
    error =
        "tallivo catalog: DISK missing: name at least one, or give --create alone to make an empty catalog "
        "(tallivo catalog --help)";
    return false;
  }
  if (name == "comments") {
    const std::vector<std::string>& a = request.arguments;
    // The number of words is part of the choice: "export x" and "import" without a file are
    // neither, and both end in the error below.
    const bool exporting = a.size() == 1 && a[0] == "export", importing = a.size() == 2 && a[0] == "import";
    if (!exporting && !importing) {
      error = "tallivo comments: give export, or import FILE.csv (tallivo comments --help)";
      return false;
    }
    // Anything other than the starting value can only have come from --format.
    if (importing && format != "text") {
      error = "tallivo comments: --format is for export; import reads CSV";
      return false;
    }
    // Export without --format writes CSV. An import passes here as well and gets csv, the one
    // format it reads.
    if (format == "text") format = "csv";
  }
  const std::map<std::string, Format> formats = {{"text", Format::text}, {"csv", Format::csv}, {"json", Format::json}};
  const std::map<std::string, Known> answers = {
      {"skip", Known::skip}, {"new", Known::new_files}, {"recatalog", Known::recatalog}, {"update", Known::update}};
  request.by_content = by == "content";
  // Taken from --no-sync alone, so that flag wins over --sync in whichever order they are given.
  request.sync = !no_sync;
  // The at calls cannot throw: CLI11 has already limited both words to keys of these maps, and
  // their starting values are keys too. A choice added to an IsMember list needs its entry in the
  // map.
  request.format = formats.at(format);
  request.known = answers.at(known);
  // Also tests the name the caller supplied when --catalog is absent. The check sees the name as
  // typed, and upper-casing follows only once it has passed.
  if (!catalog::is_catalog_name(catalog)) {
    error = "tallivo " + request.command + ": --catalog wants 2 to 8 letters, digits or $%'-_@~`!(){}^#&: " + catalog;
    return false;
  }
  request.catalog = platform::dos_upper(catalog);
  // Makes --disk independent of letter case, as typed identifiers are brought to the upper case of
  // DOS. An absent --disk stays empty.
  request.disk = platform::dos_upper(request.disk);
  // The version numbers in the request are touched only when the option has a value; otherwise the
  // caller's default stands.
  if (!dos_version.empty() && !platform::parse_dos_version(dos_version, request.dos_major, request.dos_minor)) {
    error = "tallivo catalog: --dos-version wants X.YY (one digit, a point, two digits), 2.00 to 9.99: " + dos_version;
    return false;
  }
  if (!letter.empty()) {
    // "D", "d" or "D:".
    const char l = platform::dos_upper_char(letter.front());
    // A second character is accepted only if it is a colon and nothing follows. So "d:" gives D,
    // while "DD" and "D:\" are refused, and "c" is refused because the comparison is made after
    // upper-casing.
    if (l < 'A' || l > 'Z' || l == 'C' || (letter.size() > 1 && letter != std::string(1, letter.front()) + ":")) {
      error =
          "tallivo catalog: --letter wants a drive letter A to Z other than C (which holds the catalog's folder "
          "here): " +
          letter;
      return false;
    }
    request.letter = l;
  }
  // Comes after the test for a missing DISK, which lets --create through without one: with --id
  // that combination is refused here, as there is nothing to file under the identifier.
  if (!request.id.empty() && request.arguments.size() != 1) {
    error = "tallivo catalog: --id names one diskette: give exactly one DISK with it";
    return false;
  }
  // Without --wait the request keeps the waiting time the caller set.
  if (wait_given) {
    constexpr int k_default_wait = 60, k_longest_wait = 3600;
    request.wait_seconds = k_default_wait;
    if (wait_valued) {
      // Stands for "not a number" and fails the range test below, so malformed and too large
      // values share one message.
      int seconds = -1;
      // Digits only, so signs, blanks and an empty --wait= are refused. The limit of four
      // characters keeps stoi from overflowing and still admits the maximum: 0090 gives 90, while
      // 9999 is converted and then fails the range test.
      const bool digits =
          !wait.empty() && wait.size() <= 4 && wait.find_first_not_of("0123456789") == std::string::npos;
      if (digits) seconds = std::stoi(wait);
      if (seconds < 0 || seconds > k_longest_wait) {
        error = "tallivo " + request.command + ": --wait wants a number of seconds, 0 to 3600: " + wait;
        return false;
      }
      request.wait_seconds = seconds;
    }
  }
  // Catches --dir '' as well as an empty folder supplied by the caller; the current folder has to
  // be named explicitly.
  if (request.dir.empty()) {
    error = "tallivo " + request.command + ": --dir needs a value";
    return false;
  }
  return true;
}

}  // namespace tallivo::commands
