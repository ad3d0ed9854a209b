/*
 * Wraps a volume so that planned faults, a limited disk and simulated power cuts can be laid over
 * a real medium. A faultable operation asks the shared plan first, through take, and goes on to
 * the wrapped volume or file only when that answers dos_ok; operations that change the medium also
 * announce themselves through note_change before that. Writes are then trimmed to the room and
 * space the plan still grants. When power cuts are tracked, changes that succeeded are also logged
 * in a model beside the medium, and a successful sync moves them to its durable state. A simulated
 * cut works on copies of that state, so the program under test can carry on afterwards.
 */
#include "platform/testing/fault_volume.h"

#include <algorithm>
#include <functional>
#include <random>
#include <set>

namespace tallivo::platform {

// A second call replaces the error and the count left from the first; the counts do not add up.
void FaultPlan::fail_next(FaultOp op, DosError error, int times) {
  Rule& rule = rules_[index(op)];
  rule.next = error;
  rule.next_times = times;
}

void FaultPlan::fail_always(FaultOp op, DosError error) { rules_[index(op)].always = error; }

void FaultPlan::fail_everything(DosError error) {
  for (Rule& rule : rules_) rule.always = error;
}

// The count of calls runs from the plan's start and is not reset here, so an nth that has already
// passed fires only with after_too. There is one such rule for each kind, and a new one replaces
// it.
void FaultPlan::fail_at(FaultOp op, int nth, DosError error, bool after_too) {
  Rule& rule = rules_[index(op)];
  rule.at = nth;
  rule.at_error = error;
  rule.after_too = after_too;
}

// Zero in next_times and at switches those rules off. The call count stays, so a later fail_at
// still counts from the plan's start, and the space and room limits are untouched.
void FaultPlan::heal(FaultOp op) {
  Rule& rule = rules_[index(op)];
  rule.always = dos_ok;
  rule.next_times = 0;
  rule.at = 0;
}

// Walks the kinds by number, so op_count has to match the number of enumerators in FaultOp.
void FaultPlan::heal_all() {
  for (std::size_t i = 0; i < op_count; ++i) heal(static_cast<FaultOp>(i));
}

// Counts the call, then tries the rules in a fixed order: fail_next, fail_at, fail_always. With
// fail_next for 2 calls and fail_at 3, calls 1 and 2 give the first error and call 3 the second.
// Had fail_next covered 3 calls, it would have answered the third as well, and fail_at without
// after_too would never fire.
DosError FaultPlan::take(FaultOp op) {
  Rule& rule = rules_[index(op)];
  ++rule.calls;
  // Done before the caller looks at the space, so the nth write itself already finds the disk
  // full. Later writes set it to zero again, which takes away bytes that a delete or a cut gave
  // back in between.
  if (op == FaultOp::write && fill_at_ > 0 && rule.calls >= fill_at_) space_ = 0;
  if (rule.next_times > 0) {
    --rule.next_times;
    return rule.next;
  }
  if (rule.at > 0 && (rule.calls == rule.at || (rule.after_too && rule.calls > rule.at))) return rule.at_error;
  return rule.always;
}

// The count goes up before the hook runs, so the first change is number 1. The wrapper calls this
// ahead of take, which lets a rule set inside the hook hit the very change being announced.
void FaultPlan::note_change(FaultOp op) {
  ++changes_;
  if (change_hook_) change_hook_(changes_, op);
}

// A write inside the file's present length arrives with extra at or below zero and costs nothing.
// With 100 bytes left and 300 wanted, 100 are granted and the space drops to 0.
std::int64_t FaultPlan::take_space(std::int64_t extra) {
  if (extra <= 0) return 0;
  if (!space_) return extra;
  const std::int64_t granted = std::min(extra, std::max<std::int64_t>(*space_, 0));
  *space_ -= granted;
  return granted;
}

// Unlike take_space this charges the whole write, overwritten bytes included. With a room of 10, a
// write of 16 gets 10 and the next one gets 0.
std::size_t FaultPlan::take_room(std::size_t n) {
  if (!write_room_) return n;
  std::size_t fits = static_cast<std::size_t>(std::clamp<std::int64_t>(*write_room_, 0, static_cast<std::int64_t>(n)));
  *write_room_ -= static_cast<std::int64_t>(fits);
  return fits;
}

// --- Power cuts ---------------------------------------------------------------------------------

// Beside the medium: for each file seen (a node, as a host's inode, which a rename keeps), its
// bytes as of its last sync and the writes since; the directory entries as of each directory's
// last sync and the creates, deletes and renames since. Every change gets the next number, so a
// torn cut can keep them in the order they were made.
struct PowerCutModel {
  using Bytes = std::vector<std::uint8_t>;
  // For a cut, offset holds the new length and bytes stays empty.
  struct Write {
    std::uint64_t seq = 0;
    bool cut = false;  // a change of length to offset; else bytes written at offset
    std::int64_t offset = 0;
    Bytes bytes;
  };
  // Replaying pending over durable, in order, gives the file's present bytes; nothing else stores
  // them here.
  struct Node {
    Bytes durable;
    std::vector<Write> pending;
  };
  struct NameChange {
    std::uint64_t seq = 0;
    std::string from, to;  // a create has no from, a delete no to
    int node = -1;
  };

  // Nodes are appended and not erased, even when their file is deleted, because ids are positions
  // in this vector and the durable entries may still point at a deleted file.
  std::vector<Node> nodes;
  // durable_names is what a cut leaves for certain to start from; names is what the program sees
  // now. They differ by the changes in pending_names.
  std::map<std::string, int> durable_names, names;
  std::vector<NameChange> pending_names;
  std::set<std::string> seen;  // every path that held a file the model knows
  std::uint64_t next_seq = 0;

  // Joins the components, so DATA and A.TXT give DATA\A.TXT. The root, having no components, gives
  // an empty string.
  static std::string key(const DosPath& path) {
    std::string out;
    for (const std::string& part : path) out += (out.empty() ? "" : "\\") + part;
    return out;
  }
  // A file in the root yields the empty string, the same key the root directory gets, so syncing
  // the root finds its entries.
  static std::string parent(const std::string& path) {
    const std::size_t at = path.rfind('\\');
    return at == std::string::npos ? std::string() : path.substr(0, at);
  }

  // The node of a file the medium holds now, learnt with its bytes when first seen.
  int learn(const std::string& path, VolumeFile* file) {
    // A known file must not be read again: its bytes now may include unsynced writes, and taking
    // them as durable would hide what a cut can lose.
    if (auto it = names.find(path); it != names.end()) return it->second;
    Node node;
    std::int64_t size = 0;
    if (file != nullptr && file->size(size) == dos_ok && size > 0) {
      node.durable.resize(static_cast<std::size_t>(size));
      std::size_t count = 0;
      // A failed read leaves the file known but empty, and a short one keeps the bytes that came.
      if (file->read_at(0, node.durable.data(), node.durable.size(), count) != dos_ok) count = 0;
      node.durable.resize(count);
    }
    nodes.push_back(std::move(node));
    const int id = static_cast<int>(nodes.size()) - 1;
    // Both maps get the entry, since a file found on the medium counts as already durable there.
    names[path] = durable_names[path] = id;
    seen.insert(path);
    return id;
  }
  // durable_names is left alone, so the new entry can be lost until its directory is synced.
  int create(const std::string& path) {
    nodes.emplace_back();
    const int id = static_cast<int>(nodes.size()) - 1;
    names[path] = id;
    seen.insert(path);
    pending_names.push_back({next_seq++, {}, path, id});
    return id;
  }
  void remove(const std::string& path) {
    auto it = names.find(path);
    if (it == names.end()) return;
    pending_names.push_back({next_seq++, path, {}, it->second});
    names.erase(it);
  }
  // One change record carries both names, so a cut leaves the rename wholly done or wholly undone.
  // A file formerly at the target loses its present name, but its node stays reachable through
  // durable_names until the directory is synced.
  void rename(const std::string& from, const std::string& to) {
    auto it = names.find(from);
    if (it == names.end()) return;
    const int id = it->second;
    names.erase(it);
    names[to] = id;
    seen.insert(to);
    pending_names.push_back({next_seq++, from, to, id});
  }
  // The place of a node's id in nodes (and in a copy of their bytes); -1 names no node.
  static std::size_t at(int node) { return static_cast<std::size_t>(node); }
  // The bytes are copied because the caller's buffer need not outlive the call. A write that
  // stored nothing leaves no record.
  void write(int node, std::int64_t offset, const void* data, std::size_t n) {
    if (n == 0) return;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    nodes[at(node)].pending.push_back({next_seq++, false, offset, Bytes(bytes, bytes + n)});
  }
  void cut(int node, std::int64_t length) { nodes[at(node)].pending.push_back({next_seq++, true, length, {}}); }

  // from and to bound the part of the write to apply, counted from the write's first byte; a cut
  // ignores them. Growing the file fills with zeros, so a later sector that arrives without an
  // earlier one leaves zeros in the gap beyond the old end.
  static void apply(Bytes& file, const Write& w, std::int64_t from, std::int64_t to) {
    if (w.cut) {
      file.resize(static_cast<std::size_t>(w.offset));
      return;
    }
    const auto end = static_cast<std::size_t>(w.offset + to);
    if (file.size() < end) file.resize(end);
    std::copy(w.bytes.begin() + from, w.bytes.begin() + to, file.begin() + w.offset + from);
  }
  static void apply(std::map<std::string, int>& entries, const NameChange& c) {
    if (!c.from.empty()) entries.erase(c.from);
    if (!c.to.empty()) entries[c.to] = c.node;
  }
  // A write's pieces at the medium's 512-byte sectors: the offsets within it where each begins.
  static std::vector<std::int64_t> sector_starts(const Write& w) {
    // The first piece runs to the next sector boundary. A write of 100 bytes at offset 1000 gives
    // 1024 - 1000 = 24, so the pieces start at 0 and 24; one of 1024 bytes at offset 512 starts at
    // 0 and 512.
    std::vector<std::int64_t> starts{0};
    const auto size = static_cast<std::int64_t>(w.bytes.size());
    for (std::int64_t at = (w.offset / 512 + 1) * 512 - w.offset; at < size; at += 512) starts.push_back(at);
    return starts;
  }

  // Must apply the writes in the order made, as later ones may overwrite or cut earlier ones.
  void sync_node(int node) {
    Node& synced = nodes[at(node)];
    for (const Write& w : synced.pending) apply(synced.durable, w, 0, static_cast<std::int64_t>(w.bytes.size()));
    synced.pending.clear();
  }
  // The predicate does the work too: it applies a matching change to durable_names and then has it
  // dropped from the list. A rename between two directories becomes durable whole when either one
  // is synced.
  void sync_directory(const std::string& dir) {
    std::erase_if(pending_names, [&](const NameChange& c) {
      const bool here = (!c.from.empty() && parent(c.from) == dir) || (!c.to.empty() && parent(c.to) == dir);
      if (here) apply(durable_names, c);
      return here;
    });
  }

  // A write counts once however many sectors it spans.
  int unsynced() const {
    std::size_t n = pending_names.size();
    for (const Node& node : nodes) n += node.pending.size();
    return static_cast<int>(n);
  }

  // Starts from the durable state and adds some of the pending changes. PowerCut::dropped takes
  // neither branch and so gets the durable state alone. The generator is seeded afresh, so the
  // same seed on the same state picks the same outcome.
  PowerCutFiles cut_power(PowerCut kind, std::uint32_t seed) const {
    std::mt19937 random(seed);
    std::map<std::string, int> entries = durable_names;
    std::vector<Bytes> bytes;
    // Kept in node order, so a node's id indexes this copy as well.
    for (const Node& node : nodes) bytes.push_back(node.durable);
    if (kind == PowerCut::torn) {
      // Every unsynced change in the order made; those before a point reached the medium.
      struct Change {
        std::uint64_t seq;
        int node;
        std::size_t index;  // the node's write, or the name change when node is -1
      };
      std::vector<Change> changes;
      for (std::size_t i = 0; i < pending_names.size(); ++i) changes.push_back({pending_names[i].seq, -1, i});
      for (std::size_t n = 0; n < nodes.size(); ++n) {
        for (std::size_t i = 0; i < nodes[n].pending.size(); ++i)
          changes.push_back({nodes[n].pending[i].seq, static_cast<int>(n), i});
      }
      // The lists were gathered name changes first and then file by file; the shared numbering
      // restores the one order in which they were made.
      std::sort(changes.begin(), changes.end(), [](const Change& a, const Change& b) { return a.seq < b.seq; });
      // Both ends are possible: 0 leaves the durable state and changes.size() loses nothing.
      const std::size_t reached = std::uniform_int_distribution<std::size_t>(0, changes.size())(random);
      for (std::size_t i = 0; i < reached; ++i) {
        const Change& c = changes[i];
        if (c.node < 0) {
          apply(entries, pending_names[c.index]);
        } else {
          const Write& w = nodes[at(c.node)].pending[c.index];
          apply(bytes[at(c.node)], w, 0, static_cast<std::int64_t>(w.bytes.size()));
        }
      }
      // Only a file's change can be torn; a name change at the stopping point simply did not
      // arrive.
      if (reached < changes.size() && changes[reached].node >= 0) {
        const Change& torn = changes[reached];
        const Write& w = nodes[at(torn.node)].pending[torn.index];
        const std::vector<std::int64_t> starts = sector_starts(w);
        // The last piece is always missing, since the largest choice stops where it starts. For
        // pieces at 0 and 24, kept is 0 or 1: nothing, or the first 24 bytes. A write within one
        // sector therefore arrives whole or not at all.
        const std::size_t kept = std::uniform_int_distribution<std::size_t>(0, starts.size() - 1)(random);
        if (!w.cut && kept > 0) apply(bytes[at(torn.node)], w, 0, starts[kept]);
      }
    } else if (kind == PowerCut::any_order) {
      // A file system writes its directories' changes in the order made, apart from the files'
      // bytes: some of the first of them reached the medium, whatever became of the bytes.
      const std::size_t entries_reached = std::uniform_int_distribution<std::size_t>(0, pending_names.size())(random);
      for (std::size_t i = 0; i < entries_reached; ++i) apply(entries, pending_names[i]);
      std::bernoulli_distribution reached(0.5);
      for (std::size_t n = 0; n < nodes.size(); ++n) {
        for (const Write& w : nodes[n].pending) {
          if (w.cut) {
            // The two zeros are unused for a cut, which goes wholly one way or the other.
            if (reached(random)) apply(bytes[n], w, 0, 0);
            continue;
          }
          const std::vector<std::int64_t> starts = sector_starts(w);
          for (std::size_t i = 0; i < starts.size(); ++i) {
            // The last piece has no successor and ends with the write.
            const std::int64_t end = i + 1 < starts.size() ? starts[i + 1] : static_cast<std::int64_t>(w.bytes.size());
            if (reached(random)) apply(bytes[n], w, starts[i], end);
          }
        }
      }
    }
    PowerCutFiles files;
    // Going through seen rather than entries makes lost and deleted files show up as explicit
    // absences. Bytes whose node has no entry are left out, while an entry that arrived without
    // its bytes shows an empty or shorter file.
    for (const std::string& path : seen) {
      auto it = entries.find(path);
      if (it == entries.end()) {
        files[path] = std::nullopt;
      } else {
        files[path] = bytes[static_cast<std::size_t>(it->second)];
      }
    }
    return files;
  }
};

void FaultPlan::track_power_cuts() {
  // A repeated call keeps the existing model and its pending changes.
  if (!power_) power_ = std::make_shared<PowerCutModel>();
}

PowerCutFiles FaultPlan::power_cut(PowerCut kind, std::uint32_t seed) const {
  return power_ ? power_->cut_power(kind, seed) : PowerCutFiles{};
}

int FaultPlan::unsynced_changes() const { return power_ ? power_->unsynced() : 0; }

namespace {

// Puts the plan between the program and one open file. Reads, writes, cuts and syncs can fail by
// plan, while the size, lock and permission calls go straight through. node_ ties the handle to
// its file in the model even after a rename, because the model's ids do not depend on names.
class FaultFile final : public VolumeFile {
 public:
  // node: the file in the plan's power-cut model (-1 when none); created_in: for a file this
  // handle created, its directory, whose entry the first sync makes durable too.
  FaultFile(std::unique_ptr<VolumeFile> inner, std::shared_ptr<FaultPlan> plan, int node, std::string created_in,
            bool created)
      : inner_(std::move(inner)),
        plan_(std::move(plan)),
        node_(node),
        created_in_(std::move(created_in)),
        created_(created) {}

  DosError read_at(std::int64_t offset, void* buffer, std::size_t n, std::size_t& count) override {
    // Cleared first, so a planned failure reports no bytes moved.
    count = 0;
    if (DosError error = plan_->take(FaultOp::read); error != dos_ok) return error;
    return inner_->read_at(offset, buffer, n, count);
  }

  // The order matters: the hook may place a fault, take may fail the write or empty the space, and
  // then the room and the space shorten it. A shortened write still returns dos_ok when the medium
  // does, with the shortage visible in count.
  DosError write_at(std::int64_t offset, const void* data, std::size_t n, std::size_t& count) override {
    count = 0;
    plan_->note_change(FaultOp::write);
    if (DosError error = plan_->take(FaultOp::write); error != dos_ok) return error;
    std::size_t fits = plan_->take_room(n);
    if (plan_->space()) {
      std::int64_t size = 0;
      if (DosError error = inner_->size(size); error != dos_ok) return error;
      const std::int64_t end = offset + static_cast<std::int64_t>(fits);
      // Only bytes past the present end need space. For a 100-byte file, a write of 50 at offset
      // 90 ends at 140 and wants 40; if 20 are granted it may reach 120, so 30 bytes are stored.
      const std::int64_t granted = plan_->take_space(end - size);
      fits = static_cast<std::size_t>(
          std::clamp<std::int64_t>(std::min(end, size + granted) - offset, 0, static_cast<std::int64_t>(fits)));
      // Happens when a write starts beyond what the grant can reach: size 100, offset 200 and 50
      // granted reach only 150. The grant is returned because the file does not grow.
      if (fits == 0) {  // nothing fits: no hole is made either
        plan_->give_space(granted);
        return dos_ok;
      }
    }
    const DosError error = inner_->write_at(offset, data, fits, count);
    // Logs count, what the medium really stored, so a short or failed write adds no bytes that
    // never arrived.
    if (PowerCutModel* model = plan_->power_model(); model != nullptr && node_ >= 0)
      model->write(node_, offset, data, count);
    return error;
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
    // Lengthening is all or nothing: a grant smaller than the growth is answered with an error and
    // the file stays as it was.
    if (length > size && plan_->take_space(length - size) < length - size) return dos_write_fault;
    if (DosError error = inner_->truncate(length); error != dos_ok) return error;
    if (PowerCutModel* model = plan_->power_model(); model != nullptr && node_ >= 0) model->cut(node_, length);
    if (length < size) plan_->give_space(size - length);
    return dos_ok;
  }

  // Nothing becomes durable in the model here; that waits for sync to succeed.
  void start_sync() override { inner_->start_sync(); }

  // The medium syncs before the model does, so a failed sync, planned or real, leaves the changes
  // open to loss.
  DosError sync() override {
    if (DosError error = plan_->take(FaultOp::sync); error != dos_ok) return error;
    if (DosError error = inner_->sync(); error != dos_ok) return error;
    if (PowerCutModel* model = plan_->power_model(); model != nullptr && node_ >= 0) {
      model->sync_node(node_);
      // This settles the pending entries of the whole directory, other files' included. created_
      // is then cleared, so later syncs of this handle settle bytes alone.
      if (created_) model->sync_directory(created_in_);
    }
    created_ = false;
    return dos_ok;
  }
  DosError permissions(std::uint32_t& bits) override { return inner_->permissions(bits); }
  DosError set_permissions(std::uint32_t bits) override { return inner_->set_permissions(bits); }

 private:
  std::unique_ptr<VolumeFile> inner_;
  std::shared_ptr<FaultPlan> plan_;
  int node_;
  std::string created_in_;
  bool created_;
};

// Puts the plan in front of a whole volume and hands out wrapped files. The pairs of ordinary and
// own calls share one helper, with the inner call passed in as a function, so both follow the same
// order of announcement, fault, inner call and model update.
class FaultVolume final : public Volume {
 public:
  FaultVolume(std::unique_ptr<Volume> inner, std::shared_ptr<FaultPlan> plan)
      : inner_(std::move(inner)), plan_(std::move(plan)) {}

  DosError list(const DosPath& dir, std::vector<DirEntry>& entries) override {
    if (DosError error = plan_->take(FaultOp::list); error != dos_ok) return error;
    return inner_->list(dir, entries);
  }
  DosError check_directory(const DosPath& dir) override {
    // Shares one counter with list, so a fail_at on FaultOp::list counts both.
    if (DosError error = plan_->take(FaultOp::list); error != dos_ok) return error;
    return inner_->check_directory(dir);
  }
  void hold_directory_names(bool held) override {
    if (plan_->passes_name_holds()) inner_->hold_directory_names(held);
  }
  DosError open(const DosPath& file, bool read_only, std::unique_ptr<VolumeFile>& out) override {
    return opened(file, out, [&] { return inner_->open(file, read_only, out); });
  }
  // The program's own files take the same faults as any other, and the medium's own checks.
  DosError open_own(const DosPath& file, bool read_only, std::unique_ptr<VolumeFile>& out,
                    std::string& refusal) override {
    return opened(file, out, [&] { return inner_->open_own(file, read_only, out, refusal); });
  }
  DosError create(const DosPath& file, std::unique_ptr<VolumeFile>& out) override {
    return created(file, out, [&] { return inner_->create(file, out); });
  }
  DosError create_own(const DosPath& file, std::unique_ptr<VolumeFile>& out, std::string& refusal) override {
    return created(file, out, [&] { return inner_->create_own(file, out, refusal); });
  }

  // An open through inner_open, the fault plan first, and the file known to the power-cut model.
  DosError opened(const DosPath& file, std::unique_ptr<VolumeFile>& out, const std::function<DosError()>& inner_open) {
    if (DosError error = plan_->take(FaultOp::open); error != dos_ok) return error;
    const DosError error = inner_open();
    int node = -1;
    // Learning comes before wrapping, so the read of the file's bytes goes to the medium and
    // neither meets a fault nor counts as a call.
    if (PowerCutModel* model = plan_->power_model(); model != nullptr && error == dos_ok)
      node = model->learn(PowerCutModel::key(file), out.get());
    return wrap(error, out, node);
  }
  // A create through inner_create, as open: the file emptied or made anew in the model.
  DosError created(const DosPath& file, std::unique_ptr<VolumeFile>& out,
                   const std::function<DosError()>& inner_create) {
    plan_->note_change(FaultOp::create);
    if (DosError error = plan_->take(FaultOp::create); error != dos_ok) return error;
    PowerCutModel* model = plan_->power_model();
    const std::string key = PowerCutModel::key(file);
    // This and the size must be taken before inner_create, which empties an existing file:
    // afterwards its old bytes and length are gone.
    const bool existed = model != nullptr && learn(file);
    const std::int64_t old_size = size_of(file);
    DosError error = inner_create();
    if (error != dos_ok) return error;
    plan_->give_space(old_size);
    int node = -1;
    if (model != nullptr) {
      // An existing file is emptied in place, as a host's create does; a new one is a new entry.
      node = existed ? model->names.at(key) : model->create(key);
      // Logged as an unsynced cut to length 0, so a power cut may still bring back the old
      // contents.
      if (existed) model->cut(node, 0);
    }
    // created is true just for a new entry with tracking on; an existing file's entry needs no
    // help from the first sync.
    return wrap(error, out, node, PowerCutModel::parent(key), model != nullptr && !existed);
  }
  DosError open_directory(const DosPath& dir, std::unique_ptr<VolumeFile>& out) override {
    return inner_->open_directory(dir, out);
  }
  DosError rename(const DosPath& from, const DosPath& to) override {
    return renamed(from, to, [&] { return inner_->rename(from, to); });
  }
  DosError rename_own(const DosPath& from, const DosPath& to) override {
    return renamed(from, to, [&] { return inner_->rename_own(from, to); });
  }
  // A rename through inner_rename, the fault plan first, the name moved in the power-cut model.
  DosError renamed(const DosPath& from, const DosPath& to, const std::function<DosError()>& inner_rename) {
    plan_->note_change(FaultOp::rename);
    if (DosError error = plan_->take(FaultOp::rename); error != dos_ok) return error;
    // Has to precede the rename, after which the file can no longer be opened under its old name.
    learn(from);
    const DosError error = inner_rename();
    if (PowerCutModel* model = plan_->power_model(); model != nullptr && error == dos_ok)
      model->rename(PowerCutModel::key(from), PowerCutModel::key(to));
    return error;
  }
  DosError remove(const DosPath& file) override {
    plan_->note_change(FaultOp::remove);
    if (DosError error = plan_->take(FaultOp::remove); error != dos_ok) return error;
    // As in created, the bytes and the length are fetched while the file still exists; the space
    // is given back only once the delete succeeded.
    learn(file);
    const std::int64_t old_size = size_of(file);
    DosError error = inner_->remove(file);
    if (error == dos_ok) plan_->give_space(old_size);
    if (PowerCutModel* model = plan_->power_model(); model != nullptr && error == dos_ok)
      model->remove(PowerCutModel::key(file));
    return error;
  }
  DosError sync_directory(const DosPath& dir) override {
    if (DosError error = plan_->take(FaultOp::sync); error != dos_ok) return error;
    if (DosError error = inner_->sync_directory(dir); error != dos_ok) return error;
    if (PowerCutModel* model = plan_->power_model()) model->sync_directory(PowerCutModel::key(dir));
    return dos_ok;
  }
  DosError make_directory(const DosPath& dir) override {
    plan_->note_change(FaultOp::create);
    if (DosError error = plan_->take(FaultOp::create); error != dos_ok) return error;
    return inner_->make_directory(dir);
  }
  DosError remove_directory(const DosPath& dir) override {
    plan_->note_change(FaultOp::remove);
    if (DosError error = plan_->take(FaultOp::remove); error != dos_ok) return error;
    return inner_->remove_directory(dir);
  }
  DosError free_space(std::int64_t& bytes) override {
    if (DosError error = plan_->take(FaultOp::free_space); error != dos_ok) return error;
    // A figure from set_free_space wins, then the space still left in the plan; the medium is
    // asked when neither is set.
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
  // What the medium says of itself is the wrapped medium's (no fault is planned for it).
  Facts facts() override { return inner_->facts(); }

 private:
  // The length of an existing file (0 when it cannot be opened), for the space it gives back.
  std::int64_t size_of(const DosPath& file) {
    std::unique_ptr<VolumeFile> probe;
    std::int64_t bytes = 0;
    if (inner_->open(file, true, probe) != dos_ok || probe->size(bytes) != dos_ok) return 0;
    return bytes;
  }

  DosError wrap(DosError error, std::unique_ptr<VolumeFile>& out, int node, std::string created_in = {},
                bool created = false) {
    // The unwrapped file is moved into the wrapper, which then takes its place in out. On an error
    // out stays as the inner call left it.
    if (error == dos_ok) out = std::make_unique<FaultFile>(std::move(out), plan_, node, std::move(created_in), created);
    return error;
  }

  // With power cuts tracked, makes sure the model knows the file (with the bytes it holds now)
  // before a change to it; true when the medium holds it.
  bool learn(const DosPath& file) {
    PowerCutModel* model = plan_->power_model();
    if (model == nullptr) return false;
    if (model->names.count(PowerCutModel::key(file))) return true;
    std::unique_ptr<VolumeFile> probe;
    if (inner_->open(file, true, probe) != dos_ok) return false;
    model->learn(PowerCutModel::key(file), probe.get());
    return true;
  }

  std::unique_ptr<Volume> inner_;
  std::shared_ptr<FaultPlan> plan_;
};

}  // namespace

// The wrapper and its files share ownership of the plan, so it stays valid for as long as one of
// them lives, and the caller can keep changing it.
std::unique_ptr<Volume> make_fault_volume(std::unique_ptr<Volume> inner, std::shared_ptr<FaultPlan> plan) {
  return std::make_unique<FaultVolume>(std::move(inner), std::move(plan));
}

}  // namespace tallivo::platform
