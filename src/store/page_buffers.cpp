// The shared page buffers: lookup, least-recently-used reuse with write-back, allocation and
// freeing of pages.
#include "store/page_buffers.h"

#include <algorithm>
#include <span>

namespace tallivo::store {

namespace {

// use_order holds the buffer numbers from least to most recently used; the rotation moves b to the
// back and keeps the others in order, so {0, 1, 2} with b = 0 becomes {1, 2, 0}.
void mark_used(Store& store, int b) {
  auto& order = store.use_order;
  auto at = std::find(order.begin(), order.end(), b);
  std::rotate(at, at + 1, order.end());
}

// Empties buffer b for reuse, writing its page back first when it changed: within a span the
// page object goes to the span's slot as it is, packed once when its bytes are needed.
void write_back(Store& store, int b) {
  PageBuffer& buffer = store.buffers[static_cast<std::size_t>(b)];
  if (buffer.dirty && buffer.owner != nullptr) {
    KeyIndex& owner = *buffer.owner;
    write_page(store, owner.file, buffer.page_number, buffer.content, owner.key_length);
  }
  buffer.dirty = false;
}

}  // namespace

void init_page_buffers(Store& store) {
  for (PageBuffer& b : store.buffers) free_buffer(b);
  store.use_order = {0, 1, 2};
}

void fail_damaged(Store& store, KeyIndex& index, std::int32_t p) { fail_io(store, index.file, status_other, p); }

PageBuffer& get_page(Store& store, KeyIndex& index, std::int16_t p) {
  for (int b = 0; b < page_buffer_count; ++b) {
    PageBuffer& buffer = store.buffers[static_cast<std::size_t>(b)];
    if (buffer.owner == &index && buffer.page_number == p) {
      mark_used(store, b);
      return buffer;
    }
  }
  const int b = store.use_order[0];
  write_back(store, b);
  PageBuffer& buffer = store.buffers[static_cast<std::size_t>(b)];
  retire_buffer(buffer);
  buffer.owner = nullptr;
  // A page number outside the file can only come from a damaged page or header.
  if (index.file.is_open && (p < 1 || p >= index.file.slot_count)) fail_damaged(store, index, p);
  // A page unpacked before (or written back since) is taken as the span holds it, the object
  // itself: the same items, so the buffer packs to the same bytes. Slot 0 and the key bytes past
  // the key length, which no file byte comes from, are the page's instead of the buffer's.
  if (std::shared_ptr<IndexPage> held = index.file.is_open ? held_page(store, index.file, p) : nullptr) {
    buffer.content = std::move(held);
  } else {
    // Unpacking sets every byte a file takes from the page: a page the span shares is not copied.
    if (buffer.content.use_count() > 1) buffer.content = std::make_shared<IndexPage>();
    unpack_page(view_record(store, index.file, p), index.key_length, buffer.page());
    if (page_damage(buffer.page(), index.key_length) != nullptr) fail_damaged(store, index, p);
    hold_page(store, index.file, p, buffer.content);
  }
  buffer.owner = &index;
  buffer.page_number = p;
  buffer.dirty = false;
  mark_used(store, b);
  return buffer;
}

PageBuffer& visit_page(Store& store, KeyIndex& index, std::int16_t p, int depth) {
  if (depth > max_levels) fail_damaged(store, index, p);
  PageBuffer& buffer = get_page(store, index, p);
  if (buffer.page().item_count == 0) fail_damaged(store, index, p);
  return buffer;
}

PageBuffer& new_page(Store& store, KeyIndex& index, std::int16_t& page_number) {
  const int b = store.use_order[0];
  write_back(store, b);
  PageBuffer& buffer = store.buffers[static_cast<std::size_t>(b)];
  free_buffer(buffer);  // the new page begins as the buffer's last one
  page_number = allocate_record(store, index.file);
  buffer.owner = &index;
  buffer.page_number = page_number;
  buffer.dirty = false;
  mark_used(store, b);
  return buffer;
}

void free_page(Store& store, PageBuffer& buffer) {
  if (buffer.owner != nullptr) delete_record(store, buffer.owner->file, buffer.page_number);
  free_buffer(buffer);
}

}  // namespace tallivo::store
