// A KeyIndex: a B-tree of order 50 over fixed-length text keys (1 to 13 characters), each key
// referring to a record number of a data file. Its pages are the records of a RecordFile whose
// user_word holds the root page; pages pass through the Store's three shared page buffers. An
// index refuses equal key texts, or allows them ordered by record number; it keeps one current
// position for ordered walks. Search results are in Store::ok (and returned); file failures and
// damaged pages end the program with the fatal report.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "store/record_file.h"
#include "store/store.h"

namespace tallivo::store {

struct PathLevel {
  std::int16_t page = 0;
  // Inner levels: the position lies in the subtree after item slot (0: before item 1).
  // Last level: the current item.
  std::int16_t slot = 0;
};

struct KeyIndex {
  KeyIndex() = default;
  // Lets go of the page buffers it holds, writing nothing.
  ~KeyIndex();
  KeyIndex(const KeyIndex&) = delete;
  KeyIndex& operator=(const KeyIndex&) = delete;

  RecordFile file;
  bool duplicates = false;
  std::int16_t key_length = 0;
  std::int16_t root_page = 0;                    // 0 when the tree is empty
  std::int16_t path_depth = 0;                   // 0: no current position
  std::array<PathLevel, max_levels + 1> path{};  // path[1..path_depth], level 1 the root
  Store* store = nullptr;                        // whose buffers may hold its pages (set at create and open)
};

// Create or open the index file (record length 100 * (key_length + 5) + 3) and set the index up
// with no position; duplicates is an integer flag (0: equal texts refused). Both return ok from
// the record file and do not act on it: an index whose file failed to open ends the program with
// status 4 at its first page transfer, at the latest close_index.
bool create_index(Store& store, KeyIndex& index, std::string_view name, int key_length, int duplicates);
bool open_index(Store& store, KeyIndex& index, std::string_view name, int key_length, int duplicates);
// Writes back every changed page it holds, the root page into user_word, and closes the file.
void close_index(Store& store, KeyIndex& index);
// Closes the file of an index that was only read, writing nothing (not even the header): the
// pages it holds in the buffers are let go unchanged.
void release_index(Store& store, KeyIndex& index);
// Writes back every changed page it holds (they stay in their buffers) and the header, keeping
// the index open: a commit in mid-operation.
void flush_index(Store& store, KeyIndex& index);

// Every operation taking a key first cuts it to key_length in the caller's variable; a key
// result is written with its stored length.

// find_key and search_key start from the root whatever the position: no reset_index is needed
// before them.
// The key of that text (with duplicates: the one with the lowest record number); the position
// is on it. A failed search with duplicates may have rewritten key and record_number.
bool find_key(Store& store, KeyIndex& index, std::int16_t& record_number, std::string& key);
// The first key at or after the text, written back into key (unchanged after an exact match
// without duplicates); false when every key sorts before it.
bool search_key(Store& store, KeyIndex& index, std::int16_t& record_number, std::string& key);
// The key after (before) the current position; from no position the first (last) key. Walking
// off an end gives false and clears the position.
bool next_key(Store& store, KeyIndex& index, std::int16_t& record_number, std::string& key);
bool prev_key(Store& store, KeyIndex& index, std::int16_t& record_number, std::string& key);
void reset_index(KeyIndex& index);

// Adds the key referring to record_number; false (nothing changed) when the text is present
// without duplicates, or text and record number are present with duplicates.
bool add_key(Store& store, KeyIndex& index, std::int16_t record_number, std::string& key);
// Removes the key of that text (with duplicates: and that record number); without duplicates
// record_number receives the record the removed key referred to. False when there is none.
bool delete_key(Store& store, KeyIndex& index, std::int16_t& record_number, std::string& key);

// Shortens key to the index's key_length.
void cut_key(const KeyIndex& index, std::string& key);

}  // namespace tallivo::store
