#include "commands/run.h"

#include <ostream>

#include "catalog/catalog.h"
#include "catalog/catalog_names.h"
#include "commands/session.h"
#include "console/windows.h"
#include "platform/volumes/media.h"
#include "program.h"
#include "store/journal.h"
#include "store/record_file.h"
#include "store/store.h"

namespace tallivo::commands {

namespace {

constexpr const char* k_start = "C:\\";
constexpr platform::DriveNumber k_catalog_drive{2};  // C:

}  // namespace

Session::Session(const Request& r, std::ostream& o, std::ostream& e)
    : request(r), out(o), err(e), machine(terminal, nullptr) {}

Session::~Session() {
  if (program) catalog::unlock_catalog(*program);
}

bool Session::open_folder(const FolderWrap& wrap) {
  platform::Medium medium;
  std::string why;
  if (!platform::open_medium(request.dir, medium, why)) {
    err << "tallivo " << request.command << ": --dir " << why << "\n";
    return false;
  }
  folder_is_image = medium.is_image;
  platform::Dos& dos = machine.dos();
  if (wrap) medium.volume = wrap(std::move(medium.volume));
  dos.add_medium(k_catalog_drive, std::move(medium.volume), medium.is_image);
  dos.set_version(request.dos_major, request.dos_minor);
  if (dos.set_start(k_start) != platform::dos_ok) {
    err << "tallivo " << request.command << ": --dir " << request.dir << ": cannot be read\n";
    return false;
  }
  program = std::make_unique<Program>(machine);
  Program& p = *program;
  // The start-up values the catalog's code relies on: the start directory on C:, the drive
  // to catalog A:, the page buffers and the window stack as a run starts with them.
  console::init_window_stack(p);
  store::init_page_buffers(p.store);
  p.store.sync_writes = request.sync;
  // --wait bounds every wait for the lock, the commit's for the readers at work too; without it a
  // catalog in use is refused at once, but a commit still gives the readers a moment to finish.
  if (request.wait_seconds >= 0) {
    p.store.lock.wait_ms = request.wait_seconds * 1000;
    p.store.lock.commit_wait_ms = request.wait_seconds * 1000;
  }
  p.shell.start_directory = k_start;
  p.shell.catalog_drive = k_catalog_drive;
  p.shell.catalog_drive_code = platform::code_of(k_catalog_drive);
  catalog::set_catalog_names(p.settings, request.catalog);
  p.machine.set_signal_hook([&p] { catalog::close_open_catalog(p); });
  return true;
}

bool Session::catalog_exists() {
  platform::FindData dta;
  return machine.dos().find_first(program->settings.data_file_name(), platform::attr_read_only, dta) ==
         platform::dos_ok;
}

int Session::lock(bool writer) {
  const store::LockOutcome outcome = catalog::lock_catalog(*program, writer);
  // A catalog that is not there has nothing to lock: what follows reports it as it finds it.
  if (outcome == store::LockOutcome::ok || outcome == store::LockOutcome::missing) return exit_ok;
  // A signal ended the wait: the program ends as the signal asks.
  if (const int signal = platform::pending_signal(); signal != 0 && store::is_busy(outcome)) return 128 + signal;
  return say_not_locked(outcome);
}

int Session::say_not_locked(store::LockOutcome outcome) {
  const std::string catalog = "catalog " + request.catalog + " in " + request.dir;
  err << "tallivo " << request.command << ": ";
  switch (outcome) {
    case store::LockOutcome::read_only:
      err << catalog << " is read-only here: it can be read, not changed\n";
      return exit_failed;
    case store::LockOutcome::journal_read_only:
      err << catalog << " holds a change left unfinished (" << catalog::journal_name(program->settings)
          << "), which cannot be rolled back here: its files are read-only; nothing was read\n";
      return exit_failed;
    case store::LockOutcome::busy_readers:
      err << catalog << " is in use by another program (a reader, while a change left unfinished waits to be "
          << "undone); try again when it is done\n";
      return exit_busy;
    default:
      err << catalog << " is in use by another program (a writer); try again when it is done\n";
      return exit_busy;
  }
}

int Session::say_commit_refused() {
  const std::string catalog = "catalog " + request.catalog + " in " + request.dir;
  if (program->store.lock.busy) {
    err << "tallivo " << request.command << ": " << catalog
        << " is in use by another program (readers that did not finish); nothing was written\n";
    return exit_busy;
  }
  err << "tallivo " << request.command << ": the catalog's folder " << request.dir << " is full; nothing was written\n";
  return exit_failed;
}

bool Session::looks_like_a_catalog() {
  if (catalog::look_at_data_file(*program, program->settings.data_file_name()).state !=
      catalog::DataFileState::not_a_catalog)
    return true;
  if (said_own_file_refusal()) return false;
  err << "tallivo " << request.command << ": " << program->settings.data_file_name() << " in " << request.dir
      << " is not a catalog's data file (tallivo check --dir " << request.dir << " tells why)\n";
  return false;
}

bool Session::said_own_file_refusal() {
  const std::string& refusal = machine.dos().own_file_refusal();
  if (refusal.empty()) return false;
  err << "tallivo " << request.command << ": catalog " << request.catalog << " in " << request.dir << ": " << refusal
      << "\n";
  return true;
}

void Session::say_no_catalog() {
  // A symlink in the data file's place is no catalog the listing shows, but one to name.
  platform::FileHandle probe = 0;
  if (machine.dos().open_file(program->settings.data_file_name(), probe, platform::FileUse::own) == platform::dos_ok)
    machine.dos().close_file(probe);
  else if (said_own_file_refusal())
    return;
  err << "tallivo " << request.command << ": no catalog " << request.catalog << " in " << request.dir
      << " (make one with: tallivo catalog --create --dir " << request.dir
      << (request.catalog == "CATALOG" ? "" : " --catalog " + request.catalog) << " DISK...)\n";
}

void Session::tell_set_aside_journals() {
  if (!program) return;
  for (const store::SetAsideJournal& j : program->store.set_aside_journals) {
    err << "tallivo " << request.command << ": " << j.journal << " was not applied ("
        << store::journal_fault_text(j.why) << "); set aside as " << j.aside
        << "; the catalog is used as it stands (tallivo check tells whether it is sound)\n";
  }
  program->store.set_aside_journals.clear();
}

namespace {

int run_in_session(Session& s) {
  const Request& request = s.request;
  std::ostream& out = s.out;
  std::ostream& err = s.err;
  try {
    if (request.command == "catalog") return run_catalog(s);
    if (request.command == "check") return run_check(s);
    if (request.command == "repair") return run_repair(s);
    if (request.all) return run_over_all_catalogs(s);
    if (!s.catalog_exists()) {
      s.say_no_catalog();
      return exit_error;
    }
    // remove, comment and comments import change the catalog: the writer's lock.
    const bool writes = (request.command == "remove" && !request.dry_run) || request.command == "comment" ||
                        (request.command == "comments" && request.arguments.front() == "import");
    if (const int locked = s.lock(writes); locked != exit_ok) return locked;
    if (!s.looks_like_a_catalog()) return exit_failed;
    if (request.command == "remove") return run_remove(s);
    if (request.command == "comment") return run_comment(s);
    if (request.command == "comments") return run_comments(s);
    if (request.command == "ls") return run_ls(s);
    if (request.command == "du") return run_du(s);
    if (request.command == "search") return run_search(s);
    if (request.command == "list") return run_list(s);
    if (request.command == "disks") return run_disks(s);
    if (request.command == "duplicates") return run_duplicates(s);
  } catch (const platform::ProgramEnded& end) {
    // The record store's fatal report on a damaged catalog, or a signal.
    out.flush();
    std::string report = end.report;
    while (!report.empty() && report.front() == '\n') report.erase(0, 1);
    if (!report.empty()) err << "tallivo " << request.command << ": " << report << (report.back() == '\n' ? "" : "\n");
    // The store's report (74 in the menus) is a failed command here, as every damaged catalog.
    return end.exit_code == 0 || end.exit_code == store::fatal_report_exit ? exit_failed : end.exit_code;
  }
  err << "tallivo: unknown subcommand " << request.command << "\n";
  return exit_error;
}

}  // namespace

int run_subcommand(const Request& request, std::ostream& out, std::ostream& err, const FolderWrap& wrap,
                   const FolderWrap& disk_wrap) {
  Session s(request, out, err);
  s.disk_wrap = disk_wrap;
  if (!s.open_folder(wrap)) return exit_error;
  const int code = run_in_session(s);
  s.tell_set_aside_journals();
  return code;
}

}  // namespace tallivo::commands
