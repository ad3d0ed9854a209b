// A Volume wrapper for tests that makes media fail on purpose: a given DOS error for the next or
// every operation of a kind, a free space of a given size, writes that come up short as on a
// full disk. It wraps any Volume (a host directory, a FAT image); the test keeps the FaultPlan
// and changes it while the program runs, so every layer's failure paths are tested, not assumed.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/volumes/volume.h"

namespace tallivo::platform {

// list covers every reading of a directory, check_directory included; write covers cutting a
// file's length too (DOS does both with its write call); create covers making a directory and
// remove removing one.
enum class FaultOp { list, open, create, read, write, rename, free_space, label, remove, sync };

// What a power cut leaves of the changes a medium received and was not yet told to keep (by a
// file's sync or its directory's). Whatever the kind, a file keeps at least what it held at its
// last sync, and the directory entries created, deleted or renamed since their directory's last
// sync may be lost.
enum class PowerCut {
  dropped,    // nothing unsynced reached the medium: files as of their last sync, entries as of
              // their directory's
  torn,       // the unsynced changes reached it in the order they were made up to some point,
              // the write there cut off after some of its 512-byte sectors
  any_order,  // each unsynced 512-byte sector of each write (and each change of a length) reached
              // it or not, in any order; of the entries changed since their directory's last
              // sync, those up to some point in the order made (a directory's change may reach
              // the medium before the bytes written ahead of it)
};

// What a power cut would leave of each file a plan has seen, by DOS path (the components
// joined by '\'): its bytes, or nothing where no file would be.
using PowerCutFiles = std::map<std::string, std::optional<std::vector<std::uint8_t>>>;

struct PowerCutModel;

class FaultPlan {
 public:
  // The next `times` operations of the kind answer error (before any fail_always).
  void fail_next(FaultOp op, DosError error, int times = 1);
  // Every operation of the kind answers error until heal.
  void fail_always(FaultOp op, DosError error);
  // Every operation of every kind answers error: e.g. a drive that is not ready (21).
  void fail_everything(DosError error);
  // The nth operation of the kind (counted from the plan's start, the first is 1) answers
  // error; with after_too every later one as well, until heal.
  void fail_at(FaultOp op, int nth, DosError error, bool after_too = false);
  void heal(FaultOp op);
  void heal_all();

  // The medium holds this many more bytes: writes that make files longer use them up, and the
  // write that needs more stores only what fits (a short count, as DOS reports a full disk);
  // cutting, emptying or deleting a file gives its bytes back. free_space answers what is left.
  void set_space(std::int64_t bytes) { space_ = bytes; }
  // From the nth write on (counted as fail_at counts) the medium is full: writes store only
  // what lies inside a file's present length.
  void fill_disk_at(int nth_write) { fill_at_ = nth_write; }
  std::optional<std::int64_t> space() const { return space_; }

  // Called before every change the medium receives (create, write, cut, delete, rename, label)
  // with its number, the first being 1, and its kind (a cut counts as a write), before its
  // fault rules are applied: a test copies the
  // medium there to see what a process killed before that change would have left, or places
  // a fault on that very change.
  void set_change_hook(std::function<void(int, FaultOp)> hook) { change_hook_ = std::move(hook); }
  int changes() const { return changes_; }

  // free_space answers this many bytes (the DOS layer still caps it).
  void set_free_space(std::int64_t bytes) { free_space_ = bytes; }
  void clear_free_space() { free_space_.reset(); }
  // All writes together store at most this many more bytes; the write that meets the limit
  // stores what fits and reports the short count, as DOS does on a full disk.
  void set_write_room(std::int64_t bytes) { write_room_ = bytes; }
  void clear_write_room() { write_room_.reset(); }

  // Whether the wrapper passes a hold of directory names on to the medium (it does unless told
  // otherwise): without it the medium reads its directories afresh for every path, as a medium
  // that keeps nothing does.
  void pass_name_holds(bool pass) { pass_name_holds_ = pass; }
  bool passes_name_holds() const { return pass_name_holds_; }

  // From now on the plan keeps, beside the medium, what a power cut would leave of it: each
  // file's bytes as of its last sync and each directory's entries as of its last sync (the sync
  // of a file through the handle that created it counts for its entry too, as a host file's
  // does), and every change made since. Files are learnt as they are first opened, created,
  // deleted or renamed; what they held then counts as on the medium.
  void track_power_cuts();
  // The files a power cut now would leave, one of the states kind allows, picked by seed.
  PowerCutFiles power_cut(PowerCut kind, std::uint32_t seed) const;
  // Changes a power cut now could lose, directory entries included (0: all on the medium).
  int unsynced_changes() const;
  // Used by the wrapper.
  PowerCutModel* power_model() const { return power_.get(); }

  // Operations of the kind seen so far, failed ones included.
  int calls(FaultOp op) const { return rules_[index(op)].calls; }

  // Used by the wrapper: counts the call and gives the error due for it (dos_ok when none).
  DosError take(FaultOp op);
  // Used by the wrapper: how much of a write of n bytes fits the room left, which it uses up.
  std::size_t take_room(std::size_t n);
  std::optional<std::int64_t> free_space() const { return free_space_ ? free_space_ : space_; }
  // Used by the wrapper: counts a change and calls the hook.
  void note_change(FaultOp op);
  // Used by the wrapper: of extra bytes wanted beyond the files' lengths, how many the space
  // left grants (all when no space is set); they are used up.
  std::int64_t take_space(std::int64_t extra);
  void give_space(std::int64_t bytes) {
    if (space_) *space_ += bytes;
  }

 private:
  struct Rule {
    DosError always = dos_ok;
    DosError next = dos_ok;
    int next_times = 0;
    int calls = 0;
    int at = 0;  // fail_at: the call that fails (0: none)
    DosError at_error = dos_ok;
    bool after_too = false;
  };
  static constexpr std::size_t op_count = 10;
  static std::size_t index(FaultOp op) { return static_cast<std::size_t>(op); }

  std::array<Rule, op_count> rules_{};
  std::optional<std::int64_t> free_space_;
  std::optional<std::int64_t> write_room_;
  bool pass_name_holds_ = true;
  std::optional<std::int64_t> space_;
  int fill_at_ = 0;
  std::function<void(int, FaultOp)> change_hook_;
  int changes_ = 0;
  std::shared_ptr<PowerCutModel> power_;
};

// Wraps inner; files opened through the wrapper obey the plan's read and write rules.
std::unique_ptr<Volume> make_fault_volume(std::unique_ptr<Volume> inner, std::shared_ptr<FaultPlan> plan);

}  // namespace tallivo::platform
