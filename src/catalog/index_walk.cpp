/*
 * Each step has the record store update the record number and key, while the entry changes only in
 * read(): after next(), next_listed() or further(), entry() still holds whatever was read before.
 */
#include "catalog/index_walk.h"

#include "catalog/catalog.h"

namespace tallivo::catalog {

IndexWalk IndexWalk::names(Context& p) { return IndexWalk(p, p.catalog.name_index, name_sentinel); }

IndexWalk IndexWalk::volumes(Context& p) { return IndexWalk(p, p.catalog.volume_index, volume_sentinel); }

void IndexWalk::reset() {
  store::reset_index(index_);
  key_.clear();
  passed_sentinel_ = false;
}

bool IndexWalk::search(std::string text) {
  key_ = std::move(text);
  passed_sentinel_ = false;
  return store::search_key(p_.store, index_, record_, key_);
}

bool IndexWalk::next() { return store::next_key(p_.store, index_, record_, key_); }

bool IndexWalk::pass_sentinel() {
  while (at_sentinel()) {
    if (passed_sentinel_) return false;
    // Set before stepping on, so a second sentinel directly behind the first ends the loop.
    passed_sentinel_ = true;
    if (!next()) return false;
  }
  return true;
}

bool IndexWalk::next_listed() { return next() && pass_sentinel(); }

bool IndexWalk::next_entry() {
  if (!next_listed()) return false;
  read();
  return true;
}

bool IndexWalk::live_entry(bool include_current) {
  if (include_current) {
    if (!pass_sentinel()) return false;
    // A current entry that is not live falls through to the loop, which starts at the following
    // key.
    if (read().status == status_live) return true;
  }
  while (next_entry())
    if (entry_.status == status_live) return true;
  return false;
}

bool IndexWalk::begin() {
  reset();
  if (!search(std::string(first_listed_key)) || !pass_sentinel()) return false;
  // Taken once the sentinel is passed, so further() compares with the first key really listed.
  first_record_ = record_;
  return true;
}

bool IndexWalk::further() { return next_listed() && record_ != first_record_; }

const CatalogEntry& IndexWalk::read() {
  entry_ = read_entry(p_, record_);
  return entry_;
}

}  // namespace tallivo::catalog
