/*
 * Turns DOS paths, drive codes and handles into calls on the volumes that stand behind the drive
 * letters. A path is split, the medium inserted in its drive is looked up, and its components are
 * applied to the root or to the drive's current directory; the volume then works on the resolved
 * path. Files opened that way sit in a fixed table, and later calls find them again by handle. A
 * directory search collects its matches once and then hands them out without asking the volume
 * again. Media have to be added before paths on their drives resolve; until then a drive is empty
 * or does not exist.
 */
#include "platform/dos/dos.h"

#include <algorithm>
#include <array>

#include "platform/dos/dos_names.h"

namespace tallivo::platform {

namespace {

constexpr int drive_count = 26;
constexpr int floppy_drives = 2;  // A: and B: exist whether or not they hold a diskette
// Slot n of the handle table is handle n + 5: slot 0 is handle 5, and slot 14, the last, is handle
// 19.
constexpr FileHandle first_handle = 5;
// DOS gives a program 20 handles, five of them taken by the standard devices.
constexpr std::size_t handle_slots = 15;
// Only the description is cut to this width in the status text; the drive letter and the stack
// position come on top of it.
constexpr std::size_t status_description_width = 24;

// What stands behind one letter. While the stack is not empty, inserted is a valid index into it,
// and current_dir belongs to the medium inserted now, so whatever changes the medium in the drive
// has to clear it.
struct Drive {
  std::vector<std::unique_ptr<Volume>> stack;  // the diskettes given to the letter, in order
  std::size_t inserted = 0;                    // the one in the drive now
  // One image added to the stack makes the whole letter count as removable; only replace_media can
  // turn this off again.
  bool holds_image = false;
  // The components below the root; empty means the root itself.
  DosPath current_dir;
};

// For calls where the thing looked for is a directory: a medium's "file not found" becomes "path
// not found", and other errors pass unchanged.
DosError as_directory_error(DosError error) { return error == dos_file_not_found ? dos_path_not_found : error; }

// Applies the first count components to path: "." stays, ".." goes up but never above the root,
// empty components (doubled separators) are passed over.
DosError apply_parts(const std::vector<std::string>& parts, std::size_t count, DosPath& path) {
  // From the base A\B, the parts ".." and "C" give A\C. No medium is asked here, so a directory
  // that does not exist shows only when a volume gets the finished path. After a failure path
  // keeps the components applied so far and must not be used.
  for (std::size_t i = 0; i < count; ++i) {
    const std::string& part = parts[i];
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!path.empty()) path.pop_back();
      continue;
    }
    std::string name;
    if (!lookup_component(part, name)) return dos_path_not_found;
    path.push_back(std::move(name));
  }
  return dos_ok;
}

// The eleven characters of a label as written: cut, or blank-padded.
std::string fit_label(const std::string& text) {
  // "WORK" comes out with seven blanks behind it, so the label has its full width before it is
  // checked or handed to a volume.
  std::string label = text.substr(0, std::min(text.size(), dos_label_width));
  label.resize(dos_label_width, ' ');
  return label;
}

// No drive and no leading separator: A and B give A\B, and the root gives an empty string, the
// form in which DOS reports a current directory.
std::string join_dos_path(const DosPath& path) {
  std::string text;
  for (const std::string& part : path) text += (text.empty() ? "" : "\\") + part;
  return text;
}

}  // namespace

namespace {

// A directory held for its lock on media without locks: nothing to read, nothing to lock.
class NoLockDirectory final : public VolumeFile {
 public:
  // The count is zeroed before the refusal, so a caller that looks at it after the error does not
  // find an old value.
  DosError read_at(std::int64_t, void*, std::size_t, std::size_t& count) override {
    count = 0;
    return dos_access_denied;
  }
  DosError write_at(std::int64_t, const void*, std::size_t, std::size_t& count) override {
    count = 0;
    return dos_access_denied;
  }
  DosError size(std::int64_t& bytes) override {
    bytes = 0;
    return dos_ok;
  }
};

}  // namespace

// Makes sure that the directory exists, then gives a file object that has no contents of its own.
// out is set only on success.
DosError Volume::open_directory(const DosPath& dir, std::unique_ptr<VolumeFile>& out) {
  if (DosError error = check_directory(dir); error != dos_ok) return error;
  out = std::make_unique<NoLockDirectory>();
  return dos_ok;
}

// Takes the full listing of the directory and keeps what fits both the attribute mask and the name
// template. The order of the listing is kept, and it becomes the order in which a search reports
// its finds. After an error entries is empty.
DosError Volume::list_found(const DosPath& dir, std::string_view template11, std::uint8_t attr_mask,
                            std::vector<DirEntry>& entries) {
  entries.clear();
  std::vector<DirEntry> all;
  if (DosError error = list(dir, all); error != dos_ok) return error;
  for (DirEntry& entry : all) {
    if (attributes_match(entry.attr, attr_mask) && template_matches(template11, entry.name)) {
      entries.push_back(std::move(entry));
    }
  }
  return dos_ok;
}

// Accepts exactly one digit, a point and two digits, from 2.00 up: "3.30" gives 3 and 30, "2.05"
// gives 2 and 5, while "3.3" and "1.10" are refused. The length is tested first because digit
// indexes the text unchecked. On refusal major and minor stay as they were.
bool parse_dos_version(std::string_view text, int& major, int& minor) {
  const auto digit = [&](std::size_t i) { return text[i] >= '0' && text[i] <= '9'; };
  if (text.size() != 4 || !digit(0) || text[1] != '.' || !digit(2) || !digit(3) || text[0] < '2') return false;
  major = text[0] - '0';
  minor = (text[2] - '0') * 10 + (text[3] - '0');
  return true;
}

// The state behind Dos: the drives, the current one, the reported version and the open handles.
// Its helpers turn codes, path text and handles into drives, volumes and files, and they report
// failure before anything here is changed.
struct Dos::Impl {
  std::array<Drive, drive_count> drives;
  // Has to name a drive that exists, so select_drive and change_dir check before they set it. A:
  // exists even when empty, which makes 0 a valid start.
  int current = 0;
  int major = 3;
  int minor = 30;
  // Declared after the drives, so open files are closed before their media go.
  std::array<std::unique_ptr<VolumeFile>, handle_slots> handles;
  // Kept until a later refusal replaces it or the same path is opened as an own file with success.
  std::string own_refusal;  // of the last own file opened or created
  int names_held = 0;       // holds of directory names under way: the first holds, the last lets go

  // Drive 0 is A:; only numbers already checked against drive_count come here.
  Drive& drive_at(int drive) { return drives[static_cast<std::size_t>(drive)]; }
  const Drive& drive_at(int drive) const { return drives[static_cast<std::size_t>(drive)]; }

  // The range test comes first because drive_at indexes without one. Letters from C: on exist only
  // once a medium was added.
  bool exists(int drive) const {
    return drive >= 0 && drive < drive_count && (drive < floppy_drives || !drive_at(drive).stack.empty());
  }
  bool removable(int drive) const { return drive < floppy_drives || drive_at(drive).holds_image; }
  // Codes count from 1 while drives count from 0: code 3 is drive 2, which is C:. The result is
  // not checked here; exists does that.
  int drive_of(DriveCode code) const { return code == default_drive ? current : code.value - 1; }

  // The medium in a drive: 15 for a letter that does not exist, 21 for an empty drive.
  DosError medium(int drive, Volume*& volume) {
    // This test also covers the range that drive_at relies on, so it has to stay first. volume is
    // set only on success and points into the drive's stack, which still owns the medium.
    if (!exists(drive)) return dos_invalid_drive;
    Drive& d = drive_at(drive);
    if (d.stack.empty()) return dos_not_ready;
    volume = d.stack[d.inserted].get();
    return dos_ok;
  }

  // The drive a path names and the directory its components start from.
  DosError start_of(const SplitPath& split, int& drive, Volume*& volume, DosPath& base) {
    if (split.bad_drive) return dos_invalid_drive;
    // A negative drive means that the path names none.
    drive = split.drive < 0 ? current : split.drive;
    if (DosError error = medium(drive, volume); error != dos_ok) return error;
    // base is a copy, so applying components to it leaves the drive's current directory alone,
    // even if the path fails later.
    base = split.absolute ? DosPath{} : drive_at(drive).current_dir;
    return dos_ok;
  }

  DosError resolve_dir(const std::string& text, int& drive, Volume*& volume, DosPath& path);
  DosError resolve_file(const std::string& text, bool creating, int& drive, Volume*& volume, DosPath& path);
  DosError free_slot(std::size_t& slot) const;
  // Reading only is told apart from a plain open because the volume gets it as a flag; creating
  // also changes how a bad name is answered.
  enum class Opening { open, open_read_only, create };
  DosError open_handle(const std::string& dos_path, Opening how, FileUse use, FileHandle& handle);
  VolumeFile* file(FileHandle handle) const;
  DosError find_label(DriveCode drive_code, Volume*& volume, std::string& label11);
};

// A directory path: every component names a directory, and the directory must exist.
DosError Dos::Impl::resolve_dir(const std::string& text, int& drive, Volume*& volume, DosPath& path) {
  // Without this test an empty text would resolve to the current directory; a caller that means
  // that one passes ".".
  if (text.empty()) return dos_path_not_found;
  SplitPath split = split_dos_path(text);
  if (DosError error = start_of(split, drive, volume, path); error != dos_ok) return error;
  if (DosError error = apply_parts(split.parts, split.parts.size(), path); error != dos_ok) return error;
  return as_directory_error(volume->check_directory(path));
}

// A file path: the directory components, then a name that may exist (open) or that DOS can
// create (creating). A name DOS could not hold answers 2 for open and 5 for create, as DOS does.
DosError Dos::Impl::resolve_file(const std::string& text, bool creating, int& drive, Volume*& volume, DosPath& path) {
  const DosError bad_name = creating ? dos_access_denied : dos_file_not_found;
  SplitPath split = split_dos_path(text);
  if (DosError error = start_of(split, drive, volume, path); error != dos_ok) return error;
  // A path such as "A:" or "\" names no file.
  if (split.parts.empty()) return bad_name;
  // The last component is held back: for A\B\F only A and B are applied as directories, and F is
  // checked as a file name below.
  if (DosError error = apply_parts(split.parts, split.parts.size() - 1, path); error != dos_ok) return error;
  std::string name;
  const std::string& last = split.parts.back();
  if (last == "." || last == ".." || !lookup_component(last, name)) return bad_name;
  // A name that is only looked up need not pass this further test; it applies to names about to be
  // made.
  if (creating && !is_creatable_dos_name(name, true)) return bad_name;
  path.push_back(std::move(name));
  return dos_ok;
}

// Finds the lowest free slot but does not reserve it. The callers fill it as their last step, so
// an open that fails uses up no handle.
DosError Dos::Impl::free_slot(std::size_t& slot) const {
  for (slot = 0; slot < handles.size(); ++slot) {
    if (!handles[slot]) return dos_ok;
  }
  return dos_too_many_open_files;
}

// Opens (or creates) a file under the lowest free handle; with none free nothing is touched.
DosError Dos::Impl::open_handle(const std::string& dos_path, Opening how, FileUse use, FileHandle& handle) {
  const bool creating = how == Opening::create;
  const bool read_only = how == Opening::open_read_only;
  std::size_t slot = 0;
  int drive = 0;
  Volume* volume = nullptr;
  DosPath path;
  std::unique_ptr<VolumeFile> file;
  // The slot is looked for before the volume is called, because creating a file and then finding
  // no handle for it would leave the file behind.
  if (DosError error = free_slot(slot); error != dos_ok) return error;
  if (DosError error = resolve_file(dos_path, creating, drive, volume, path); error != dos_ok) return error;
  DosError error = dos_ok;
  if (use == FileUse::own) {
    std::string why;
    error = creating ? volume->create_own(path, file, why) : volume->open_own(path, read_only, file, why);
    // The refusal starts with the path as the caller wrote it, and the next line relies on that to
    // recognise it.
    if (error != dos_ok && !why.empty()) own_refusal = dos_path + " " + why + ": refused (only a plain file is used)";
    // A success clears only a refusal of the same path. The blank ends the path in the comparison,
    // so opening C:\F does not clear a refusal of C:\FILE.
    if (error == dos_ok && own_refusal.starts_with(dos_path + " ")) own_refusal.clear();
  } else {
    error = creating ? volume->create(path, file) : volume->open(path, read_only, file);
  }
  if (error != dos_ok) return error;
  // Everything has succeeded by now; on the error returns above, handle keeps its old value.
  handles[slot] = std::move(file);
  handle = first_handle + static_cast<FileHandle>(slot);
  return dos_ok;
}

// The one place where a handle is checked: numbers outside 5 to 19 and slots that hold no open
// file both give nullptr, which callers turn into an invalid handle error. The table keeps
// ownership, so the pointer is good only until the handle is closed.
VolumeFile* Dos::Impl::file(FileHandle handle) const {
  if (handle < first_handle || handle >= first_handle + static_cast<FileHandle>(handles.size())) return nullptr;
  return handles[static_cast<std::size_t>(handle - first_handle)].get();
}

// The label of a drive's medium: the root entry with attribute 08h (never a long-name entry,
// whose attribute 0Fh holds that bit too). 18 when there is none.
DosError Dos::Impl::find_label(DriveCode drive_code, Volume*& volume, std::string& label11) {
  constexpr std::uint8_t long_name_attr = 0x0F;
  if (DosError error = medium(drive_of(drive_code), volume); error != dos_ok) return error;
  // A search for labels alone: a medium that examines its entries one by one examines none
  // that is no label.
  std::vector<DirEntry> entries;
  // Eleven question marks are DOS's wildcard for a whole name, eight characters and three of
  // extension, so only the attribute narrows the search. volume is already set by now, and
  // fcb_create_label uses it even when no label is found.
  if (DosError error = volume->list_found({}, std::string(11, '?'), attr_volume_label, entries); error != dos_ok)
    return error;
  for (const DirEntry& entry : entries) {
    // All four low bits set mark a long-name entry: 0Fh is passed over, while 28h passes, since
    // 28h & 0Fh is 08h. The first label found counts.
    if ((entry.attr & attr_volume_label) && (entry.attr & long_name_attr) != long_name_attr) {
      label11 = label_characters(entry.name);
      return dos_ok;
    }
  }
  return dos_no_more_files;
}

Dos::Dos() : impl_(std::make_unique<Impl>()) {}
// Defined where Impl is complete, which deleting it through the pointer needs.
Dos::~Dos() = default;

// --- Set-up ------------------------------------------------------------------------------------

void Dos::add_medium(DriveNumber number, std::unique_ptr<Volume> medium, bool is_image) {
  const int drive = number.value;
  // A number outside the 26 letters or a null medium is dropped without a report; media_count
  // shows whether the medium was taken.
  if (drive < 0 || drive >= drive_count || !medium) return;
  Drive& d = impl_->drive_at(drive);
  // Goes to the end of the stack and leaves inserted alone, so the first medium added is the one
  // in the drive.
  d.stack.push_back(std::move(medium));
  d.holds_image = d.holds_image || is_image;
}

void Dos::replace_media(DriveNumber number, std::unique_ptr<Volume> medium, bool is_image) {
  const int drive = number.value;
  if (drive < 0 || drive >= drive_count || !medium) return;
  Drive& d = impl_->drive_at(drive);
  // This destroys the old volumes, so a Volume pointer got earlier from medium must not be used
  // after this call.
  d.stack.clear();
  d.stack.push_back(std::move(medium));
  // The position and the directory belonged to the old stack and would not fit the new medium.
  d.inserted = 0;
  d.holds_image = is_image;
  d.current_dir.clear();
}

int Dos::media_count(DriveNumber number) const {
  const int drive = number.value;
  if (drive < 0 || drive >= drive_count) return 0;
  return static_cast<int>(impl_->drive_at(drive).stack.size());
}

void Dos::set_version(int major, int minor) {
  impl_->major = major;
  impl_->minor = minor;
}

// Selects the drive as well as the directory, so the drive's medium has to be added before this
// call.
DosError Dos::set_start(const std::string& dos_path) { return change_dir(dos_path); }

// --- Drives and directories --------------------------------------------------------------------

void Dos::get_version(int& major, int& minor) const {
  major = impl_->major;
  minor = impl_->minor;
}

// 0 means removable and 1 fixed; the error for a drive that does not exist is 15 and cannot be
// taken for either.
int Dos::ioctl_removable(DriveCode drive_code) const {
  int drive = impl_->drive_of(drive_code);
  if (drive_code.value < 0 || !impl_->exists(drive)) return dos_invalid_drive;
  return impl_->removable(drive) ? 0 : 1;
}

DriveNumber Dos::current_drive() const { return DriveNumber{impl_->current}; }

DosError Dos::select_drive(DriveNumber drive) {
  // Only the letter has to exist, not a medium: an empty B: can be selected, and calls that need
  // its medium then answer "not ready".
  if (!impl_->exists(drive.value)) return dos_invalid_drive;
  impl_->current = drive.value;
  return dos_ok;
}

// Answers from the stored directory without asking the volume whether it still exists. path is set
// only on success.
DosError Dos::get_current_dir(DriveCode drive_code, std::string& path) const {
  int drive = impl_->drive_of(drive_code);
  if (drive_code.value < 0 || !impl_->exists(drive)) return dos_invalid_drive;
  const Drive& d = impl_->drive_at(drive);
  if (d.stack.empty()) return dos_not_ready;
  path = join_dos_path(d.current_dir);
  return dos_ok;
}

// Unlike the DOS call that sets a directory, this makes the path's drive current too: with A:
// current, C:\X leads to C: and its directory X. Both are set only after the directory was found,
// so a failure changes nothing.
DosError Dos::change_dir(const std::string& dos_path) {
  int drive = 0;
  Volume* volume = nullptr;
  DosPath path;
  if (DosError error = impl_->resolve_dir(dos_path, drive, volume, path); error != dos_ok) return error;
  impl_->current = drive;
  impl_->drive_at(drive).current_dir = std::move(path);
  return dos_ok;
}

DosError Dos::free_space(DriveCode drive_code, std::int32_t& bytes) {
  // Stays -1 on the error returns below.
  bytes = -1;
  Volume* volume = nullptr;
  std::int64_t free = 0;
  if (drive_code.value < 0) return dos_invalid_drive;
  if (DosError error = impl_->medium(impl_->drive_of(drive_code), volume); error != dos_ok) return error;
  if (DosError error = volume->free_space(free); error != dos_ok) return error;
  // The cap comes before the cast because the free space of a large medium does not fit 32 bits;
  // such a medium reports size_limit. exact_free_space gives the uncapped number.
  bytes = static_cast<std::int32_t>(std::clamp<std::int64_t>(free, 0, size_limit));
  return dos_ok;
}

DosError Dos::list_entries(DriveCode drive_code, const DosPath& dir, std::vector<DirEntry>& entries) {
  entries.clear();
  Volume* volume = nullptr;
  if (drive_code.value < 0) return dos_invalid_drive;
  if (DosError error = impl_->medium(impl_->drive_of(drive_code), volume); error != dos_ok) return error;
  // The components as a path resolved from text would give them to the medium: upper case.
  DosPath path;
  for (const std::string& part : dir) {
    std::string name;
    // dir counts from the root and is taken as already resolved, so empty, "." and ".." components
    // are refused here, where apply_parts would act on them.
    if (part.empty() || part == "." || part == ".." || !lookup_component(part, name)) return dos_path_not_found;
    path.push_back(std::move(name));
  }
  const DosError error = volume->list(path, entries);
  // A listing that failed half way may have left entries behind.
  if (error != dos_ok) entries.clear();
  return as_directory_error(error);
}

DosError Dos::volume_facts(DriveCode drive_code, Volume::Facts& facts) {
  facts = Volume::Facts{};
  Volume* volume = nullptr;
  if (drive_code.value < 0) return dos_invalid_drive;
  if (DosError error = impl_->medium(impl_->drive_of(drive_code), volume); error != dos_ok) return error;
  facts = volume->facts();
  return dos_ok;
}

DosError Dos::exact_free_space(DriveCode drive_code, std::int64_t& bytes) {
  bytes = -1;
  Volume* volume = nullptr;
  if (drive_code.value < 0) return dos_invalid_drive;
  if (DosError error = impl_->medium(impl_->drive_of(drive_code), volume); error != dos_ok) return error;
  const DosError error = volume->free_space(bytes);
  // The volume writes straight into bytes, so the failure value is put back in case it changed it.
  if (error != dos_ok) bytes = -1;
  return error;
}

// --- Directory search --------------------------------------------------------------------------

DosError Dos::find_first(const std::string& pattern_path, std::uint8_t attr_mask, FindData& dta) {
  // Drops whatever an earlier search left in dta, its position included.
  dta = FindData{};
  SplitPath split = split_dos_path(pattern_path);
  int drive = 0;
  Volume* volume = nullptr;
  DosPath dir;
  std::string template11;
  if (DosError error = impl_->start_of(split, drive, volume, dir); error != dos_ok) return error;
  // The last component is the pattern and the ones before it are the directory. The pattern is
  // tested first, so a bad one answers "file not found" even when the directory is wrong as well.
  if (split.parts.empty() || !make_search_template(split.parts.back(), template11)) return dos_file_not_found;
  if (DosError error = apply_parts(split.parts, split.parts.size() - 1, dir); error != dos_ok) return error;
  // All matches are collected here, so files made or deleted while the search goes on do not
  // change what find_next reports.
  if (DosError error = volume->list_found(dir, template11, attr_mask, dta.pending); error != dos_ok) {
    dta.pending.clear();
    return as_directory_error(error);
  }
  // Delivers the first match, or "no more files" when nothing matched.
  return find_next(dta);
}

// Works from dta alone, so several searches can run side by side, and one goes on unharmed after a
// change of diskette or directory.
DosError Dos::find_next(FindData& dta) {
  if (dta.next >= dta.pending.size()) return dos_no_more_files;
  dta.found = std::move(dta.pending[dta.next++]);  // each is reported once
  return dos_ok;
}

// --- Files -------------------------------------------------------------------------------------

DosError Dos::create_file(const std::string& dos_path, FileHandle& handle, FileUse use) {
  return impl_->open_handle(dos_path, Impl::Opening::create, use, handle);
}

// Goes through resolve_dir, so "." and ".." are accepted, unlike in the file calls. The result
// takes a slot in the same table as files and is given back with close_file.
DosError Dos::open_directory(const std::string& dos_path, FileHandle& handle) {
  std::size_t slot = 0;
  int drive = 0;
  Volume* volume = nullptr;
  DosPath path;
  std::unique_ptr<VolumeFile> file;
  if (DosError error = impl_->free_slot(slot); error != dos_ok) return error;
  if (DosError error = impl_->resolve_dir(dos_path, drive, volume, path); error != dos_ok) return error;
  if (DosError error = volume->open_directory(path, file); error != dos_ok) return error;
  impl_->handles[slot] = std::move(file);
  handle = first_handle + static_cast<FileHandle>(slot);
  return dos_ok;
}

DosError Dos::open_file_read_only(const std::string& dos_path, FileHandle& handle, FileUse use) {
  return impl_->open_handle(dos_path, Impl::Opening::open_read_only, use, handle);
}

DosError Dos::open_file(const std::string& dos_path, FileHandle& handle, FileUse use) {
  return impl_->open_handle(dos_path, Impl::Opening::open, use, handle);
}

const std::string& Dos::own_file_refusal() const { return impl_->own_refusal; }

DosError Dos::close_file(FileHandle handle) {
  if (impl_->file(handle) == nullptr) return dos_invalid_handle;
  // Destroying the file object closes it and frees the slot for the next open. No error can come
  // back from that, so an open handle gets dos_ok.
  impl_->handles[static_cast<std::size_t>(handle - first_handle)].reset();
  return dos_ok;
}

DosError Dos::read_at(FileHandle handle, std::int64_t offset, void* buffer, std::size_t n, std::size_t& count) {
  count = 0;
  // Counts calls, not bytes, and counts a refused one too; write_at and truncate_file add to the
  // same counter.
  ++file_transfers_;
  VolumeFile* file = impl_->file(handle);
  if (file == nullptr) return dos_invalid_handle;
  if (offset < 0) return dos_general_failure;  // a position before the start of the file
  return file->read_at(offset, buffer, n, count);
}

DosError Dos::write_at(FileHandle handle, std::int64_t offset, const void* data, std::size_t n, std::size_t& count) {
  count = 0;
  ++file_transfers_;
  VolumeFile* file = impl_->file(handle);
  if (file == nullptr) return dos_invalid_handle;
  // Checked here as in read_at, so a volume file does not get a negative position from either
  // call.
  if (offset < 0) return dos_general_failure;
  return file->write_at(offset, data, n, count);
}

DosError Dos::lock_file(FileHandle handle, bool exclusive) {
  VolumeFile* file = impl_->file(handle);
  if (file == nullptr) return dos_invalid_handle;
  return file->lock(exclusive);
}

DosError Dos::unlock_file(FileHandle handle) {
  VolumeFile* file = impl_->file(handle);
  if (file == nullptr) return dos_invalid_handle;
  return file->unlock();
}

DosError Dos::lock_byte(FileHandle handle, std::int64_t offset, ByteLock mode) {
  VolumeFile* file = impl_->file(handle);
  if (file == nullptr) return dos_invalid_handle;
  return file->lock_byte(offset, mode);
}

DosError Dos::file_size(FileHandle handle, std::int64_t& bytes) {
  VolumeFile* file = impl_->file(handle);
  if (file == nullptr) return dos_invalid_handle;
  return file->size(bytes);
}

DosError Dos::truncate_file(FileHandle handle, std::int64_t length) {
  ++file_transfers_;
  VolumeFile* file = impl_->file(handle);
  if (file == nullptr) return dos_invalid_handle;
  if (length < 0) return dos_general_failure;
  return file->truncate(length);
}

DosError Dos::commit_file(FileHandle handle) {
  VolumeFile* file = impl_->file(handle);
  if (file == nullptr) return dos_invalid_handle;
  return file->sync();
}

void Dos::start_commit_file(FileHandle handle) {
  // Gives no result, so a handle that is not open is passed over in silence.
  if (VolumeFile* file = impl_->file(handle)) file->start_sync();
}

DosError Dos::delete_file(const std::string& dos_path) {
  int drive = 0;
  Volume* volume = nullptr;
  DosPath path;
  if (DosError error = impl_->resolve_file(dos_path, false, drive, volume, path); error != dos_ok) return error;
  return volume->remove(path);
}

// The old name is resolved like one to open, the new one like one to create, so a bad old name
// answers "file not found" and a bad new one "access denied". Both are checked before the drives
// are compared. The directories may differ as long as the drive is the same.
DosError Dos::rename_file(const std::string& from, const std::string& to, FileUse use) {
  int from_drive = 0, to_drive = 0;
  Volume* volume = nullptr;
  Volume* to_volume = nullptr;
  DosPath from_path, to_path;
  if (DosError error = impl_->resolve_file(from, false, from_drive, volume, from_path); error != dos_ok) return error;
  if (DosError error = impl_->resolve_file(to, true, to_drive, to_volume, to_path); error != dos_ok) return error;
  if (from_drive != to_drive) return dos_not_same_device;
  return use == FileUse::own ? volume->rename_own(from_path, to_path) : volume->rename(from_path, to_path);
}

DosError Dos::commit_directory(const std::string& dos_dir) {
  int drive = 0;
  Volume* volume = nullptr;
  DosPath path;
  // An empty text stands for the current directory here, while resolve_dir would refuse it.
  if (DosError error = impl_->resolve_dir(dos_dir.empty() ? "." : dos_dir, drive, volume, path); error != dos_ok)
    return error;
  return volume->sync_directory(path);
}

DosError Dos::make_dir(const std::string& dos_path) {
  int drive = 0;
  Volume* volume = nullptr;
  DosPath path;
  // Resolved like a file to create, because resolve_dir demands that the directory exists already.
  if (DosError error = impl_->resolve_file(dos_path, true, drive, volume, path); error != dos_ok) return error;
  return volume->make_directory(path);
}

DosError Dos::remove_dir(const std::string& dos_path) {
  int drive = 0;
  Volume* volume = nullptr;
  DosPath path;
  // Resolved like a file so that "." and ".." as the last component are refused and the current
  // directory cannot be removed under those names.
  if (DosError error = impl_->resolve_file(dos_path, false, drive, volume, path); error != dos_ok) return error;
  return volume->remove_directory(path);
}

DosError Dos::copy_permissions(FileHandle from, FileHandle to) {
  VolumeFile* source = impl_->file(from);
  VolumeFile* target = impl_->file(to);
  // Both handles are checked before the source is read, so a bad target is reported first.
  if (source == nullptr || target == nullptr) return dos_invalid_handle;
  std::uint32_t bits = 0;
  if (DosError error = source->permissions(bits); error != dos_ok) return error;
  return target->set_permissions(bits);
}

// --- Volume labels -----------------------------------------------------------------------------

DosError Dos::fcb_search_label(DriveCode drive_code, std::string& label11) {
  Volume* volume = nullptr;
  if (drive_code.value < 0) return dos_invalid_drive;
  return impl_->find_label(drive_code, volume, label11);
}

DosError Dos::fcb_create_label(DriveCode drive_code, const std::string& label11) {
  Volume* volume = nullptr;
  std::string existing;
  std::string label = fit_label(label11);
  if (drive_code.value < 0) return dos_invalid_drive;
  // Here "no more files" is the answer wanted: the medium is there and has no label yet. An
  // existing label is refused, since changing one is the task of fcb_rename_label.
  DosError error = impl_->find_label(drive_code, volume, existing);
  if (error == dos_ok) return dos_access_denied;
  if (error != dos_no_more_files) return error;
  if (!is_valid_label(label)) return dos_access_denied;
  return volume->create_label(label);
}

DosError Dos::medium_facts(DriveCode drive_code, MediumFacts& out) {
  Volume* volume = nullptr;
  out = MediumFacts{};
  if (drive_code.value < 0) return dos_invalid_drive;
  if (DosError error = impl_->medium(impl_->drive_of(drive_code), volume); error != dos_ok) return error;
  out.facts = volume->facts();
  out.description = volume->description();
  // A medium that cannot tell its free space still gives its other facts; -1 marks the missing
  // number.
  if (volume->free_space(out.free_bytes) != dos_ok) out.free_bytes = -1;
  return dos_ok;
}

bool Dos::write_protected(DriveCode drive_code) {
  Volume* volume = nullptr;
  // False also covers a drive that has no medium to ask, so it does not prove that writing will
  // work.
  if (drive_code.value < 0 || impl_->medium(impl_->drive_of(drive_code), volume) != dos_ok) return false;
  return volume->read_only();
}

DosError Dos::fcb_rename_label(DriveCode drive_code, const std::string& new_label11) {
  Volume* volume = nullptr;
  std::string existing;
  std::string label = fit_label(new_label11);
  if (drive_code.value < 0) return dos_invalid_drive;
  // The reverse of fcb_create_label: a label has to exist, and "no more files" goes back to the
  // caller when there is none.
  if (DosError error = impl_->find_label(drive_code, volume, existing); error != dos_ok) return error;
  if (!is_valid_label(label)) return dos_access_denied;
  return volume->rename_label(label);
}

// --- Diskettes ---------------------------------------------------------------------------------

bool Dos::swap_diskette(DriveNumber number) {
  const int drive = number.value;
  if (drive < 0 || drive >= drive_count) return false;
  Drive& d = impl_->drive_at(drive);
  if (d.stack.size() < 2) return false;
  // Goes round the stack: with three diskettes the index runs 0, 1, 2 and then 0 again.
  d.inserted = (d.inserted + 1) % d.stack.size();
  // The old directory need not exist on the next diskette. Open handles stay with the medium they
  // were opened on, which remains in the stack.
  d.current_dir.clear();
  return true;
}

void Dos::hold_directory_names(bool held) {
  // Calls nest, and only the outermost pair reaches the volumes: two holds take the count from 0
  // to 1 and 2, and two releases take it back to 1 and 0, so the first hold and the second release
  // are passed on. A release at 0 is ignored and does not make the count negative.
  if (held ? impl_->names_held++ > 0 : impl_->names_held == 0 || --impl_->names_held > 0) return;
  for (Drive& d : impl_->drives) {
    // Diskettes not in the drive are told as well, so a swap during a hold brings up a medium that
    // already knows of it.
    for (const std::unique_ptr<Volume>& medium : d.stack) medium->hold_directory_names(held);
  }
}

std::vector<DriveNumber> Dos::stacked_drives() const {
  std::vector<DriveNumber> stacked;
  for (int drive = 0; drive < drive_count; ++drive) {
    if (impl_->drive_at(drive).stack.size() >= 2) stacked.push_back(DriveNumber{drive});
  }
  return stacked;
}

// "A: disk1/ (1/2)  B: empty  Ctrl-F4/F12: next diskette": what each removable drive holds.
std::string Dos::status_text() const {
  std::string text;
  for (int drive = 0; drive < drive_count; ++drive) {
    // A: and B: appear even when empty; other letters appear only when they hold an image.
    if (!impl_->exists(drive) || !impl_->removable(drive)) continue;
    const Drive& d = impl_->drive_at(drive);
    std::string holds = "empty";
    if (!d.stack.empty()) holds = d.stack[d.inserted]->description().substr(0, status_description_width);
    // The position is shown from 1, so index 0 of two diskettes reads (1/2).
    if (d.stack.size() > 1) holds += " (" + std::to_string(d.inserted + 1) + "/" + std::to_string(d.stack.size()) + ")";
    text += (text.empty() ? "" : "  ") + std::string(1, static_cast<char>('A' + drive)) + ": " + holds;
  }
  if (!stacked_drives().empty()) text += "  Ctrl-F4/F12: next diskette";
  return text;
}

// On success size is the length of the whole file, even when bytes holds less. For a file of 250
// bytes and a limit of 100, bytes gets the first 100, or nothing with read_none, and size is 250
// either way; a caller finds a cut by comparing the two.
DosError read_file_start(Dos& dos, FileHandle handle, std::int64_t limit, std::vector<std::uint8_t>& bytes,
                         std::int64_t& size, Oversize oversize) {
  bytes.clear();
  size = 0;
  if (const DosError e = dos.file_size(handle, size); e != dos_ok) return e;
  if (size > limit && oversize == Oversize::read_none) return dos_ok;
  // The inner max turns a negative limit into 0, because std::clamp needs an upper bound no lower
  // than the lower one.
  bytes.resize(static_cast<std::size_t>(std::clamp<std::int64_t>(size, 0, std::max<std::int64_t>(limit, 0))));
  if (bytes.empty()) return dos_ok;
  std::size_t count = 0;
  if (const DosError e = dos.read_at(handle, 0, bytes.data(), bytes.size(), count); e != dos_ok) {
    bytes.clear();
    return e;
  }
  // A short read, as when the file shrank after its size was taken, leaves only the bytes that
  // came. The min keeps a larger count from growing the buffer with zeros.
  bytes.resize(std::min(count, bytes.size()));
  return dos_ok;
}

// Opens the file for this one read, so it needs a free handle for as long as it runs.
DosError read_file_start(Dos& dos, const std::string& dos_path, FileUse use, std::int64_t limit,
                         std::vector<std::uint8_t>& bytes, std::int64_t& size) {
  bytes.clear();
  size = 0;
  FileHandle handle = 0;
  if (const DosError e = dos.open_file_read_only(dos_path, handle, use); e != dos_ok) return e;
  const DosError read = read_file_start(dos, handle, limit, bytes, size);
  // Closed even after a failed read, or the handle would stay taken; the read's error is then the
  // one returned.
  const DosError closed = dos.close_file(handle);
  return read != dos_ok ? read : closed;
}

}  // namespace tallivo::platform
