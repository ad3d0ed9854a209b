#include "platform/testing/fault_volume.h"

#include <algorithm>

namespace platform {

void FaultPlan::fail_next(FaultOp op, DosError error, int times) {
  Rule& rule = rules_[index(op)];
  rule.next = error;
  rule.next_times = times;
}

void FaultPlan::fail_always(FaultOp op, DosError error) { rules_[index(op)].always = error; }

void FaultPlan::fail_everything(DosError error) {
  for (Rule& rule : rules_) rule.always = error;
}

void FaultPlan::fail_at(FaultOp op, int nth, DosError error, bool after_too) {
  Rule& rule = rules_[index(op)];
  rule.at = nth;
  rule.at_error = error;
  rule.after_too = after_too;
}

void FaultPlan::heal(FaultOp op) {
  Rule& rule = rules_[index(op)];
  rule.always = dos_ok;
  rule.next_times = 0;
  rule.at = 0;
}

void FaultPlan::heal_all() {
  for (std::size_t i = 0; i < op_count; ++i) heal(static_cast<FaultOp>(i));
}

DosError FaultPlan::take(FaultOp op) {
  Rule& rule = rules_[index(op)];
  ++rule.calls;
  if (op == FaultOp::write && fill_at_ > 0 && rule.calls >= fill_at_) space_ = 0;
  if (rule.next_times > 0) {
    --rule.next_times;
    return rule.next;
  }
  if (rule.at > 0 && (rule.calls == rule.at || (rule.after_too && rule.calls > rule.at))) return rule.at_error;
  return rule.always;
}

void FaultPlan::note_change(FaultOp op) {
  ++changes_;
  if (change_hook_) change_hook_(changes_, op);
}

std::int64_t FaultPlan::take_space(std::int64_t extra) {
  if (extra <= 0) return 0;
  if (!space_) return extra;
  const std::int64_t granted = std::min(extra, std::max<std::int64_t>(*space_, 0));
  *space_ -= granted;
  return granted;
}

std::size_t FaultPlan::take_room(std::size_t n) {
  if (!write_room_) return n;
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
    count = 0;
    if (DosError error = plan_->take(FaultOp::read); error != dos_ok) return error;
    return inner_->read_at(offset, buffer, n, count);
  }

  DosError write_at(std::int64_t offset, const void* data, std::size_t n, std::size_t& count) override {
    count = 0;
    plan_->note_change(FaultOp::write);
    if (DosError error = plan_->take(FaultOp::write); error != dos_ok) return error;
    std::size_t fits = plan_->take_room(n);
    if (plan_->space()) {
      std::int64_t size = 0;
      if (DosError error = inner_->size(size); error != dos_ok) return error;
      const std::int64_t end = offset + static_cast<std::int64_t>(fits);
      const std::int64_t granted = plan_->take_space(end - size);
      fits = static_cast<std::size_t>(
          std::clamp<std::int64_t>(std::min(end, size + granted) - offset, 0, static_cast<std::int64_t>(fits)));
      if (fits == 0) {  // nothing fits: no hole is made either
        plan_->give_space(granted);
        return dos_ok;
      }
    }
    return inner_->write_at(offset, data, fits, count);
  }

  DosError size(std::int64_t& bytes) override { return inner_->size(bytes); }
  DosError lock(bool exclusive) override { return inner_->lock(exclusive); }
  DosError unlock() override { return inner_->unlock(); }
  DosError lock_byte(std::int64_t offset, ByteLock mode) override { return inner_->lock_byte(offset, mode); }

  DosError truncate(std::int64_t length) override {
    plan_->note_change(FaultOp::write);
    if (DosError error = plan_->take(FaultOp::write); error != dos_ok) return error;
    std::int64_t size = 0;
    if (DosError error = inner_->size(size); error != dos_ok) return error;
    if (length > size && plan_->take_space(length - size) < length - size) return dos_write_fault;
    if (DosError error = inner_->truncate(length); error != dos_ok) return error;
    if (length < size) plan_->give_space(size - length);
    return dos_ok;
  }

  DosError sync() override {
    if (DosError error = plan_->take(FaultOp::sync); error != dos_ok) return error;
    return inner_->sync();
  }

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
    plan_->note_change(FaultOp::create);
    if (DosError error = plan_->take(FaultOp::create); error != dos_ok) return error;
    const std::int64_t old_size = size_of(file);
    DosError error = wrap(inner_->create(file, out), out);
    if (error == dos_ok) plan_->give_space(old_size);
    return error;
  }
  DosError open_directory(const DosPath& dir, std::unique_ptr<VolumeFile>& out) override {
    return inner_->open_directory(dir, out);
  }
  DosError rename(const DosPath& from, const DosPath& to) override {
    plan_->note_change(FaultOp::rename);
    if (DosError error = plan_->take(FaultOp::rename); error != dos_ok) return error;
    return inner_->rename(from, to);
  }
  DosError remove(const DosPath& file) override {
    plan_->note_change(FaultOp::remove);
    if (DosError error = plan_->take(FaultOp::remove); error != dos_ok) return error;
    const std::int64_t old_size = size_of(file);
    DosError error = inner_->remove(file);
    if (error == dos_ok) plan_->give_space(old_size);
    return error;
  }
  DosError free_space(std::int64_t& bytes) override {
    if (DosError error = plan_->take(FaultOp::free_space); error != dos_ok) return error;
    if (plan_->free_space()) {
      bytes = *plan_->free_space();
      return dos_ok;
    }
    return inner_->free_space(bytes);
  }
  DosError create_label(const std::string& label11) override {
    plan_->note_change(FaultOp::label);
    if (DosError error = plan_->take(FaultOp::label); error != dos_ok) return error;
    return inner_->create_label(label11);
  }
  DosError rename_label(const std::string& label11) override {
    plan_->note_change(FaultOp::label);
    if (DosError error = plan_->take(FaultOp::label); error != dos_ok) return error;
    return inner_->rename_label(label11);
  }
  std::string description() const override { return inner_->description(); }

 private:
  // The length of an existing file (0 when it cannot be opened), for the space it gives back.
  std::int64_t size_of(const DosPath& file) {
    std::unique_ptr<VolumeFile> probe;
    std::int64_t bytes = 0;
    if (inner_->open(file, true, probe) != dos_ok || probe->size(bytes) != dos_ok) return 0;
    return bytes;
  }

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
