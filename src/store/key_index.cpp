// Key index: opening and closing, search (locate, find_key, search_key) and the ordered walk
// (next_key, prev_key) from the current position.
#include "store/key_index.h"

#include <algorithm>
#include <cassert>

#include "store/page_buffers.h"

namespace tallivo::store {

// Buffers in the store name their owner by address, so those still held are freed before the index
// goes. The store must outlive an index that was created or opened; the pointer is null when
// neither happened.
KeyIndex::~KeyIndex() {
  if (store == nullptr) return;
  for (PageBuffer& buffer : store->buffers) {
    if (buffer.owner == this) free_buffer(buffer);
  }
}

namespace {

// Without assert, a length out of range is clamped (0 becomes 1), so the record length and the
// cutting of keys still use one value.
int usable_key_length(int key_length) {
  assert(key_length >= 1 && key_length <= max_key_length);
  return std::clamp(key_length, 1, max_key_length);
}

void set_up(Store& store, KeyIndex& index, int key_length, int duplicates, std::int16_t root) {
  index.store = &store;
  index.duplicates = duplicates != 0;
  index.key_length = static_cast<std::int16_t>(key_length);
  index.root_page = root;
  index.path_depth = 0;
}

std::uint16_t record_length_for(int key_length) { return static_cast<std::uint16_t>(index_record_length(key_length)); }

// Goes one level down to page p, as the walk's next level; more than three levels can only
// come from a damaged file.
PageBuffer& descend(Store& store, KeyIndex& index, std::int16_t p, std::int16_t slot) {
  // Testing before the increment keeps path from being written past its end, and also stops a
  // descent through child links that form a loop.
  if (index.path_depth >= max_levels) fail_damaged(store, index, p);
  ++index.path_depth;
  index.path[static_cast<std::size_t>(index.path_depth)] = {p, slot};
  return visit_page(store, index, p, index.path_depth);
}

// With path_depth 0 this would be path[0], which is no level: callers have just descended or test
// the depth first.
PathLevel& last_level(KeyIndex& index) { return index.path[static_cast<std::size_t>(index.path_depth)]; }

void give_item(const IndexItem& item, std::int16_t& record_number, std::string& key) {
  record_number = item.record_number;
  key = item.key.text();
}

// The search shared by find_key and search_key (record number 0 in the comparisons).
bool locate(Store& store, KeyIndex& index, std::int16_t& record_number, std::string& key) {
  cut_key(index, key);
  store.ok = false;
  index.path_depth = 0;
  std::int16_t p = index.root_page;
  while (p != 0 && !store.ok) {
    const IndexPage& page = descend(store, index, p, 0).page();
    const PageProbe at = probe_page(page, key, 0, index.duplicates);
    int hi = at.hi;
    if (at.found) {
      record_number = page.item(at.mid).record_number;
      // The slot becomes the item found, even on an inner page; the child taken from it below is
      // not visited, since ok ends the loop.
      hi = at.mid;
      store.ok = true;
    }
    p = page.child_at(hi);
    last_level(index).slot = static_cast<std::int16_t>(hi);
  }
  // After a miss, slot 0 on the last page means that no item there sorts before the key, so the
  // nearest smaller one is higher up: slots 2, 0 leave the position on item 2 of the root. If all
  // slots are 0, no position remains. Either way next_key then gives the first key past the place
  // sought.
  if (!store.ok && index.path_depth > 0) {
    while (index.path_depth > 1 && last_level(index).slot == 0) --index.path_depth;
    if (last_level(index).slot == 0) index.path_depth = 0;
  }
  return store.ok;
}

}  // namespace

void cut_key(const KeyIndex& index, std::string& key) {
  if (key.size() > static_cast<std::size_t>(index.key_length)) key.resize(static_cast<std::size_t>(index.key_length));
}

bool create_index(Store& store, KeyIndex& index, std::string_view name, int key_length, int duplicates) {
  key_length = usable_key_length(key_length);
  create_record_file(store, index.file, name, record_length_for(key_length));
  set_up(store, index, key_length, duplicates, 0);
  return store.ok;
}

bool open_index(Store& store, KeyIndex& index, std::string_view name, int key_length, int duplicates) {
  key_length = usable_key_length(key_length);
  open_record_file(store, index.file, name, record_length_for(key_length));
  // The root is read only now, because opening the file is what fills user_word.
  set_up(store, index, key_length, duplicates, index.file.user_word);
  return store.ok;
}

void release_index(Store& store, KeyIndex& index) {
  for (PageBuffer& buffer : store.buffers) {
    if (buffer.owner == &index) free_buffer(buffer);
  }
  release_record_file(store, index.file);
}

namespace {

// Writes back the changed pages the index holds; with release, its buffers are freed too.
void write_back_pages(Store& store, KeyIndex& index, bool release) {
  for (PageBuffer& buffer : store.buffers) {
    if (buffer.owner != &index) continue;
    if (buffer.dirty) {
      write_page(store, index.file, buffer.page_number, buffer.content, index.key_length);
      buffer.dirty = false;
    }
    if (release) free_buffer(buffer);
  }
  // This sets the header word in memory only, so callers close or flush the record file
  // afterwards; otherwise a root moved by a split or merge would be lost.
  index.file.user_word = index.root_page;
}

}  // namespace

void close_index(Store& store, KeyIndex& index) {
  write_back_pages(store, index, true);
  close_record_file(store, index.file);
}

void flush_index(Store& store, KeyIndex& index) {
  write_back_pages(store, index, false);
  flush_record_file(store, index.file);
}

bool find_key(Store& store, KeyIndex& index, std::int16_t& record_number, std::string& key) {
  // With duplicates, record number 0 sorts ahead of the real ones: for a text stored with records
  // 4 and 9, locate stops just before 4 and next_key steps onto it.
  if (locate(store, index, record_number, key) || !index.duplicates) return store.ok;
  const std::string wanted = key;
  const bool found = next_key(store, index, record_number, key);
  // Testing found matters: at the end of the tree next_key leaves key untouched, and it would
  // still equal wanted.
  store.ok = found && key == wanted;
  return store.ok;
}

bool search_key(Store& store, KeyIndex& index, std::int16_t& record_number, std::string& key) {
  if (locate(store, index, record_number, key)) return true;
  return next_key(store, index, record_number, key);
}

// The successor is the leftmost item of the subtree after the current item or, without one, the
// next item of the nearest level that has any left. From slot 60 of a 60-item leaf under root slot
// 2, it climbs and gives root item 3.
bool next_key(Store& store, KeyIndex& index, std::int16_t& record_number, std::string& key) {
  std::int16_t p = index.root_page;
  if (index.path_depth != 0) {
    const PathLevel at = last_level(index);
    p = get_page(store, index, at.page).page().child_at(at.slot);
  }
  while (p != 0) p = descend(store, index, p, 0).page().left_child;
  if (index.path_depth > 0) {
    const IndexPage* page = &get_page(store, index, last_level(index).page).page();
    while (index.path_depth > 1 && last_level(index).slot >= page->item_count) {
      --index.path_depth;
      page = &get_page(store, index, last_level(index).page).page();
    }
    if (last_level(index).slot < page->item_count) {
      ++last_level(index).slot;
      give_item(page->item(last_level(index).slot), record_number, key);
    } else {
      index.path_depth = 0;
    }
  }
  store.ok = index.path_depth != 0;
  return store.ok;
}

bool prev_key(Store& store, KeyIndex& index, std::int16_t& record_number, std::string& key) {
  std::int16_t p = index.root_page;
  if (index.path_depth != 0) {
    PathLevel& at = last_level(index);
    const IndexPage& page = get_page(store, index, at.page).page();
    // Stepping the slot back makes this level mean the subtree before the old item, where the
    // predecessor lies if there is a subtree.
    at.slot = static_cast<std::int16_t>(std::min<int>(at.slot, page.item_count) - 1);
    p = at.slot <= 0 ? page.left_child : page.child_at(at.slot);
  }
  while (p != 0) {
    const IndexPage& page = descend(store, index, p, 0).page();
    last_level(index).slot = page.item_count;
    p = page.child_at(page.item_count);
  }
  if (index.path_depth > 0) {
    const IndexPage* page = &get_page(store, index, last_level(index).page).page();
    // An inner slot already names the item before the subtree just left, so climbing stops at the
    // first slot above 0 and gives that item without a further step.
    while (index.path_depth > 1 && last_level(index).slot <= 0) {
      --index.path_depth;
      page = &get_page(store, index, last_level(index).page).page();
    }
    if (last_level(index).slot >= 1) {
      give_item(page->item(last_level(index).slot), record_number, key);
    } else {
      index.path_depth = 0;
    }
  }
  store.ok = index.path_depth != 0;
  return store.ok;
}

// Clearing the depth is enough, as path entries beyond it are written again by descend before they
// are read.
void reset_index(KeyIndex& index) { index.path_depth = 0; }

}  // namespace tallivo::store
