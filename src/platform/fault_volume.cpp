/*
 * Wraps a volume so that chosen operations fail on demand, as a FaultPlan directs. Calls that can
 * be made to fail first ask the plan through take(), and only when it answers dos_ok do they reach
 * the inner volume or file. The volume and the files it opens or creates share one plan, so a
 * change to it also affects files already open. Besides errors, the plan can limit how many bytes
 * writes may still take and replace the reported free space.
 */
#include "platform/fault_volume.h"

#include <algorithm>

namespace platform {

// Replaces an earlier count for the same operation instead of adding to it; a standing fault set
// by fail_always stays in place underneath.
void FaultPlan::fail_next(FaultOp op, DosError error, int times) {
  Rule& rule = rules_[index(op)];
  rule.next = error;
  rule.next_times = times;
}

void FaultPlan::fail_always(FaultOp op, DosError error) { rules_[index(op)].always = error; }

void FaultPlan::fail_everything(DosError error) {
  for (Rule& rule : rules_) rule.always = error;
}

// Ends both kinds of fault but leaves the call count and the write room as they are.
void FaultPlan::heal(FaultOp op) {
  Rule& rule = rules_[index(op)];
  rule.always = dos_ok;
  rule.next_times = 0;
}

void FaultPlan::heal_all() {
  for (std::size_t i = 0; i < op_count; ++i) heal(static_cast<FaultOp>(i));
}

DosError FaultPlan::take(FaultOp op) {
  Rule& rule = rules_[index(op)];
  // Counted before the outcome is decided, so calls that fail are included.
  ++rule.calls;
  // Limited faults come before the standing one: after fail_next with times 2, two calls return
  // that error and the third returns always, which is dos_ok when no standing fault is set.
  if (rule.next_times > 0) {
    --rule.next_times;
    return rule.next;
  }
  return rule.always;
}

std::size_t FaultPlan::take_room(std::size_t n) {
  // Without a set room, writes are not limited.
  if (!write_room_) return n;
  // With 100 bytes of room, a write of 60 passes whole and the next one of 60 is cut to 40. A
  // negative room counts as none. The room shrinks by what is let through, whatever the inner file
  // then writes.
  std::size_t fits = static_cast<std::size_t>(std::clamp<std::int64_t>(*write_room_, 0, static_cast<std::int64_t>(n)));
  *write_room_ -= static_cast<std::int64_t>(fits);
  return fits;
}

namespace {

class FaultFile final : public VolumeFile {
 public:
  FaultFile(std::unique_ptr<VolumeFile> inner, std::shared_ptr<FaultPlan> plan)
      : inner_(std::move(inner)), plan_(std::move(plan)) {}

  DosError read_at(std::int64_t offset, void* buffer, std::size_t n, std::size_t& count) override {
    // Cleared first so that an injected error reports no bytes moved.
    count = 0;
    if (DosError error = plan_->take(FaultOp::read); error != dos_ok) return error;
    return inner_->read_at(offset, buffer, n, count);
  }

  DosError write_at(std::int64_t offset, const void* data, std::size_t n, std::size_t& count) override {
    count = 0;
    if (DosError error = plan_->take(FaultOp::write); error != dos_ok) return error;
    // Running out of room is no error here: the inner file gets a shorter request, even one of
    // zero bytes, and the caller sees the short count.
    return inner_->write_at(offset, data, plan_->take_room(n), count);
  }

  DosError size(std::int64_t& bytes) override { return inner_->size(bytes); }
  DosError lock(bool exclusive) override { return inner_->lock(exclusive); }

 private:
  std::unique_ptr<VolumeFile> inner_;
  std::shared_ptr<FaultPlan> plan_;
};

class FaultVolume final : public Volume {
 public:
  FaultVolume(std::unique_ptr<Volume> inner, std::shared_ptr<FaultPlan> plan)
      : inner_(std::move(inner)), plan_(std::move(plan)) {}

  DosError list(const DosPath& dir, std::vector<DirEntry>& entries) override {
    if (DosError error = plan_->take(FaultOp::list); error != dos_ok) return error;
    return inner_->list(dir, entries);
  }
  DosError check_directory(const DosPath& dir) override {
    // Shares the rule and the call count of list, so a fault set for listing also hits this check.
    if (DosError error = plan_->take(FaultOp::list); error != dos_ok) return error;
    return inner_->check_directory(dir);
  }
  void hold_directory_names(bool held) override {
    if (plan_->passes_name_holds()) inner_->hold_directory_names(held);
  }
  DosError open(const DosPath& file, bool read_only, std::unique_ptr<VolumeFile>& out) override {
    if (DosError error = plan_->take(FaultOp::open); error != dos_ok) return error;
    return wrap(inner_->open(file, read_only, out), out);
  }
  DosError create(const DosPath& file, std::unique_ptr<VolumeFile>& out) override {
    if (DosError error = plan_->take(FaultOp::create); error != dos_ok) return error;
    return wrap(inner_->create(file, out), out);
  }
  DosError rename(const DosPath& from, const DosPath& to) override {
    if (DosError error = plan_->take(FaultOp::rename); error != dos_ok) return error;
    return inner_->rename(from, to);
  }
  DosError free_space(std::int64_t& bytes) override {
    // An injected error takes precedence over a fixed free-space figure.
    if (DosError error = plan_->take(FaultOp::free_space); error != dos_ok) return error;
    if (plan_->free_space()) {
      bytes = *plan_->free_space();
      return dos_ok;
    }
    return inner_->free_space(bytes);
  }
  DosError create_label(const std::string& label11) override {
    if (DosError error = plan_->take(FaultOp::label); error != dos_ok) return error;
    return inner_->create_label(label11);
  }
  DosError rename_label(const std::string& label11) override {
    if (DosError error = plan_->take(FaultOp::label); error != dos_ok) return error;
    return inner_->rename_label(label11);
  }
  std::string description() const override { return inner_->description(); }

 private:
  // Runs after the inner call has filled out, and puts the fault layer around the file only on
  // success; on failure out is left as the inner volume left it.
  DosError wrap(DosError error, std::unique_ptr<VolumeFile>& out) {
    if (error == dos_ok) out = std::make_unique<FaultFile>(std::move(out), plan_);
    return error;
  }

  std::unique_ptr<Volume> inner_;
  std::shared_ptr<FaultPlan> plan_;
};

}  // namespace

std::unique_ptr<Volume> make_fault_volume(std::unique_ptr<Volume> inner, std::shared_ptr<FaultPlan> plan) {
  return std::make_unique<FaultVolume>(std::move(inner), std::move(plan));
}

}  // namespace platform
