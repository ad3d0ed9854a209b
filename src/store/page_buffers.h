// The three page buffers shared by every open key index: who holds which page, least recently
// used first, written back before reuse. Internal to the key index; pages are checked as they
// are read, so the algorithms above only ever see pages that fit their arrays.
#pragma once

#include <cassert>
#include <cstdint>

#include "store/key_index.h"
#include "store/store.h"

namespace tallivo::store {

// The rule every caller keeps: a PageBuffer& is valid only until the next get_page, new_page or
// visit_page, which may reuse any of the three buffers for another page (of any open index). A
// page needed again after such a call is fetched again, never assumed to be still in its buffer.

// A PageBuffer& held across other page work, with the rule above checked in debug builds: each
// use asserts that the buffer has not taken another page, or been freed, since the HeldPage was
// made from it. In release builds it is a plain reference and the check is gone.
class HeldPage {
 public:
  HeldPage(PageBuffer& buffer) : buffer_(buffer) {  // NOLINT(google-explicit-constructor)
#ifndef NDEBUG
    generation_ = buffer.generation;
#endif
  }
  PageBuffer& operator*() const {
    check();
    return buffer_;
  }
  PageBuffer* operator->() const {
    check();
    return &buffer_;
  }

 private:
  void check() const { assert(buffer_.generation == generation_ && "page buffer reused while held"); }
  PageBuffer& buffer_;
#ifndef NDEBUG
  std::uint32_t generation_;
#endif
};

// The buffer holding page p of index, read into the least recently used buffer when none does.
// A page number outside the index file, or a damaged page, ends the program (status 255).
PageBuffer& get_page(Store& store, KeyIndex& index, std::int16_t p);
// A buffer for a page newly allocated in the index file; its content is left for the caller to
// fill and mark dirty.
PageBuffer& new_page(Store& store, KeyIndex& index, std::int16_t& page_number);
// get_page for a page met at depth (the root at 1) on the way down: a page deeper than three
// levels, or without items, can only come from a damaged file and ends the program.
PageBuffer& visit_page(Store& store, KeyIndex& index, std::int16_t p, int depth);
inline void mark_dirty(PageBuffer& buffer) { buffer.dirty = true; }
// Puts the buffer's page on its index file's free chain and frees the buffer.
void free_page(Store& store, PageBuffer& buffer);

// Ends the program with the fatal report, status 255, for page p of a damaged index file.
[[noreturn]] void fail_damaged(Store& store, KeyIndex& index, std::int32_t p);

}  // namespace tallivo::store
