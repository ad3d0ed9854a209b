// Walking one of the open catalog's indexes in key order for the search and the listings: the
// key a walk stands on, its record number and (once read) its entry. A walk goes on to the
// index's last key and passes over the sentinel key, known by its text: names and identifiers
// whose first byte is 7Fh or above sort after it and are listed like every other. Uses the
// index's one current position, so only one walk per index runs at a time; every file failure is
// left to the record store's fatal report.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "catalog/catalog.h"

namespace tallivo::catalog {

struct Context;

// Where the listings' whole walks start: the lowest printable character.
inline constexpr std::string_view first_listed_key = "!";

class IndexWalk {
 public:
  static IndexWalk names(Context& p);    // the name index, sentinel "~~~~~~~~.~~~"
  static IndexWalk volumes(Context& p);  // the volume index, sentinel "~~~~~~~~~~~~"

  void reset();  // no position: next() gives the first key
  // The first key at or after text; false when every key sorts before it.
  bool search(std::string text);
  // The key after the current one (the first after reset); false past the last key.
  bool next();
  bool at_sentinel() const { return key_ == sentinel_; }
  // From the current key on, the first that is not the sentinel; false past the last key, and
  // at a second sentinel key in one walk (a sound index holds one; only a damaged index holds
  // more, and ending there bounds the walk as the sentinel always did).
  bool pass_sentinel();
  // The next key that is not the sentinel (next(), then pass_sentinel()).
  bool next_listed();
  // next_listed(), and the entry is read.
  bool next_entry();
  // The first live entry (status 0) from the current key on (the current key included when
  // include_current and it is not the sentinel), read; false when the end comes first.
  bool live_entry(bool include_current);
  const CatalogEntry& read();  // the entry of the current key
  // A whole walk in key order: begin() stands on the first key at or after first_listed_key
  // (keys that sort below it, a leading blank or control byte, are never listed), further() on
  // each next one, the sentinel passed over; both false past the last key, further() also when
  // the walk comes round to the first key's record again (only a damaged index does that).
  bool begin();
  bool further();

  std::int16_t record() const { return record_; }
  const std::string& key() const { return key_; }
  const CatalogEntry& entry() const { return entry_; }

 private:
  IndexWalk(Context& p, store::KeyIndex& index, std::string_view sentinel)
      : p_(p), index_(index), sentinel_(sentinel) {}

  Context& p_;
  store::KeyIndex& index_;
  std::string_view sentinel_;
  std::int16_t record_ = 0;
  std::int16_t first_record_ = 0;
  bool passed_sentinel_ = false;  // in this walk, since reset() or search()
  std::string key_;
  CatalogEntry entry_;
};

}  // namespace tallivo::catalog
