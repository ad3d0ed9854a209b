// Key index: insertion (split at 100 items, growth at the root) and deletion (borrow from or
// merge with a sibling at 49 items, shrink at the root). Pages are fetched again after every
// deeper step, because the three buffers may have been reused meanwhile; pages come from and go
// to the index file's free chain in the order the steps below take and give them.
#include <string>

#include "store/key_index.h"
#include "store/page_buffers.h"

namespace tallivo::store {

namespace {

// ---- Insertion ----------------------------------------------------------------------------

struct Insertion {
  KeyIndex& index;
  std::int16_t record_number;
  const std::string& key;
  bool grown = false;
  IndexItem promoted;
};

// Splits the full page in P with promoted going after item r: 50 items stay, the middle one
// moves up as promoted, 50 go to a new right neighbour. P was used last, so the new page's
// buffer is another one.
void split_page(Store& store, Insertion& ins, HeldPage P, int r) {
  std::int16_t n = 0;
  PageBuffer& N = new_page(store, ins.index, n);
  IndexPage& page = P->page();
  IndexPage& right = N.page();
  IndexItem middle;
  if (r <= min_fill) {
    if (r == min_fill) {
      middle = ins.promoted;
    } else {
      middle = page.item(min_fill);
      for (int i = min_fill; i >= r + 2; --i) page.item(i) = page.item(i - 1);
      page.item(r + 1) = ins.promoted;
    }
    for (int i = 1; i <= min_fill; ++i) right.item(i) = page.item(min_fill + i);
  } else {
    const int rr = r - min_fill;
    middle = page.item(min_fill + 1);
    for (int i = 1; i <= rr - 1; ++i) right.item(i) = page.item(min_fill + 1 + i);
    right.item(rr) = ins.promoted;
    for (int i = rr + 1; i <= min_fill; ++i) right.item(i) = page.item(min_fill + i);
  }
  page.item_count = min_fill;
  right.item_count = min_fill;
  right.left_child = middle.child_page;
  middle.child_page = n;
  ins.promoted = middle;
  mark_dirty(N);
  mark_dirty(*P);
}

// Puts promoted right after item r of page p, splitting p when it is full.
void place_item(Store& store, Insertion& ins, std::int16_t p, int r) {
  PageBuffer& P = get_page(store, ins.index, p);
  IndexPage& page = P.page();
  if (page.item_count < page_capacity) {
    ++page.item_count;
    for (int i = page.item_count; i >= r + 2; --i) page.item(i) = page.item(i - 1);
    page.item(r + 1) = ins.promoted;
    ins.grown = false;
    mark_dirty(P);
    return;
  }
  split_page(store, ins, P, r);
}

void insert_into(Store& store, Insertion& ins, std::int16_t p, int depth) {
  if (p == 0) {
    ins.grown = true;
    ins.promoted = {ins.record_number, 0, KeyText::from(ins.key)};
    return;
  }
  const IndexPage& page = visit_page(store, ins.index, p, depth).page();
  const PageProbe at = probe_page(page, ins.key, ins.record_number, ins.index.duplicates);
  if (at.found) {
    store.ok = false;
    ins.grown = false;
    return;
  }
  insert_into(store, ins, page.child_at(at.hi), depth + 1);
  if (ins.grown) place_item(store, ins, p, at.hi);
}

// ---- Deletion -----------------------------------------------------------------------------

struct Removal {
  KeyIndex& index;
  std::int16_t& record_number;
  const std::string& key;
  bool underflow = false;
};

struct Family {  // page p, its child c at slot s, and c's sibling b; three distinct buffers
  HeldPage P;
  HeldPage C;
  HeldPage B;
  std::int16_t b;
  int s;
};

// c has a right sibling b (after item s of p) with k = (its items - 49) div 2 > 0 to spare.
void borrow_from_right(Family& f, int k) {
  IndexPage &p = f.P->page(), &c = f.C->page(), &b = f.B->page();
  for (int i = 1; i <= k - 1; ++i) c.item(min_fill + i) = b.item(i);
  p.item(f.s) = b.item(k);
  p.item(f.s).child_page = f.b;
  b.left_child = b.item(k).child_page;
  b.item_count = static_cast<std::uint8_t>(b.item_count - k);
  for (int i = 1; i <= b.item_count; ++i) b.item(i) = b.item(i + k);
  c.item_count = static_cast<std::uint8_t>(min_fill - 1 + k);
  mark_dirty(*f.B);
}

// b holds exactly 50: b and the separating item join c, a full page; b is freed.
void merge_right(Store& store, Family& f) {
  IndexPage &p = f.P->page(), &c = f.C->page(), &b = f.B->page();
  for (int i = 1; i <= min_fill; ++i) c.item(min_fill + i) = b.item(i);
  for (int i = f.s; i <= p.item_count - 1; ++i) p.item(i) = p.item(i + 1);
  c.item_count = page_capacity;
  p.item_count = static_cast<std::uint8_t>(p.item_count - 1);
  free_page(store, *f.B);
}

// c is the last child; its left sibling b, holding m - 1 items, spares k = (m - 50) div 2 > 0.
void borrow_from_left(Family& f, std::int16_t c_page, int m, int k) {
  IndexPage &p = f.P->page(), &c = f.C->page(), &b = f.B->page();
  for (int i = min_fill - 1; i >= 1; --i) c.item(i + k) = c.item(i);
  c.item(k) = p.item(f.s);
  c.item(k).child_page = c.left_child;
  m -= k;
  for (int i = k - 1; i >= 1; --i) c.item(i) = b.item(i + m);
  c.left_child = b.item(m).child_page;
  p.item(f.s) = b.item(m);
  p.item(f.s).child_page = c_page;
  b.item_count = static_cast<std::uint8_t>(m - 1);
  c.item_count = static_cast<std::uint8_t>(min_fill - 1 + k);
  mark_dirty(*f.C);
}

// b holds exactly 50: the separating item and c join b, a full page; c is freed.
void merge_left(Store& store, Family& f, int m) {
  IndexPage &p = f.P->page(), &c = f.C->page(), &b = f.B->page();
  b.item(m) = p.item(f.s);
  b.item(m).child_page = c.left_child;
  for (int i = 1; i <= min_fill - 1; ++i) b.item(m + i) = c.item(i);
  b.item_count = page_capacity;
  p.item_count = static_cast<std::uint8_t>(p.item_count - 1);
  free_page(store, *f.C);
}

// Page c, the child at slot s of page p, has fallen to 49 items: it borrows from a sibling (the
// right one, or the left one for the last child) or merges with it.
void rebalance(Store& store, Removal& rm, std::int16_t p, std::int16_t c, int s) {
  KeyIndex& index = rm.index;
  const HeldPage P = get_page(store, index, p);
  const HeldPage C = get_page(store, index, c);
  if (P->page().item_count == 0 || s > P->page().item_count || c == p) fail_damaged(store, index, p);
  const bool right = s < P->page().item_count;
  if (right) ++s;
  const std::int16_t b = right ? P->page().item(s).child_page : P->page().child_at(s - 1);
  if (b == p || b == c) fail_damaged(store, index, p);
  const HeldPage B = get_page(store, index, b);
  Family f{P, C, B, b, s};
  const int m = B->page().item_count + 1;
  const int k = (m - min_fill) / 2;  // (b's items - 49) div 2: half b's surplus over 49
  if (right) {
    C->page().item(min_fill) = P->page().item(s);
    C->page().item(min_fill).child_page = B->page().left_child;
    if (k > 0)
      borrow_from_right(f, k);
    else
      merge_right(store, f);
    mark_dirty(*C);
  } else {
    if (k > 0)
      borrow_from_left(f, c, m, k);
    else
      merge_left(store, f, m);
    mark_dirty(*B);
  }
  rm.underflow = k <= 0 && P->page().item_count < min_fill;
  mark_dirty(*P);
}

// Item mid of page p is replaced by the greatest key of the subtree r before it.
void take_predecessor(Store& store, Removal& rm, std::int16_t r, std::int16_t p, int mid, int depth) {
  const HeldPage R = visit_page(store, rm.index, r, depth);
  const int n = R->page().item_count;
  const std::int16_t s = R->page().item(n).child_page;
  if (s != 0) {
    take_predecessor(store, rm, s, p, mid, depth + 1);
    if (rm.underflow) rebalance(store, rm, r, s, n);
    return;
  }
  PageBuffer& P = get_page(store, rm.index, p);
  R->page().item(n).child_page = P.page().item(mid).child_page;
  P.page().item(mid) = R->page().item(n);
  R->page().item_count = static_cast<std::uint8_t>(n - 1);
  rm.underflow = R->page().item_count < min_fill;
  mark_dirty(P);
  mark_dirty(*R);
}

void remove_from(Store& store, Removal& rm, std::int16_t p, int depth) {
  if (p == 0) {
    store.ok = false;
    rm.underflow = false;
    return;
  }
  PageBuffer& P = visit_page(store, rm.index, p, depth);
  const PageProbe at = probe_page(P.page(), rm.key, rm.record_number, rm.index.duplicates);
  const std::int16_t q = P.page().child_at(at.hi);
  if (!at.found) {
    remove_from(store, rm, q, depth + 1);
  } else {
    rm.record_number = P.page().item(at.mid).record_number;
    if (q != 0) {
      take_predecessor(store, rm, q, p, at.mid, depth + 1);
    } else {
      IndexPage& page = P.page();
      page.item_count = static_cast<std::uint8_t>(page.item_count - 1);
      rm.underflow = page.item_count < min_fill;
      for (int i = at.mid; i <= page.item_count; ++i) page.item(i) = page.item(i + 1);
      mark_dirty(P);
      return;
    }
  }
  if (rm.underflow) rebalance(store, rm, p, q, at.hi);
}

// True when the key would split every page on its way down a tree of three levels, so that the
// tree would need a fourth level, deeper than any position can follow. Only a full root can
// lead there, so other insertions look at nothing more than the root.
bool needs_fourth_level(Store& store, const Insertion& ins) {
  std::int16_t p = ins.index.root_page;
  for (int depth = 1; p != 0; ++depth) {
    const IndexPage& page = visit_page(store, ins.index, p, depth).page();
    if (page.item_count < page_capacity) return false;
    const PageProbe at = probe_page(page, ins.key, ins.record_number, ins.index.duplicates);
    if (at.found) return false;
    if (depth == max_levels) return page.left_child == 0;
    p = page.child_at(at.hi);
  }
  return false;
}

}  // namespace

bool add_key(Store& store, KeyIndex& index, std::int16_t record_number, std::string& key) {
  cut_key(index, key);
  store.ok = true;
  Insertion ins{index, record_number, key, false, IndexItem{}};
  if (needs_fourth_level(store, ins)) fail_damaged(store, index, index.root_page);
  insert_into(store, ins, index.root_page, 1);
  if (ins.grown) {
    std::int16_t n = 0;
    PageBuffer& root = new_page(store, index, n);
    root.page().item_count = 1;
    root.page().left_child = index.root_page;
    root.page().item(1) = ins.promoted;
    index.root_page = n;
    mark_dirty(root);
  }
  index.path_depth = 0;
  return store.ok;
}

bool delete_key(Store& store, KeyIndex& index, std::int16_t& record_number, std::string& key) {
  cut_key(index, key);
  store.ok = true;
  Removal rm{index, record_number, key, false};
  remove_from(store, rm, index.root_page, 1);
  if (rm.underflow) {
    PageBuffer& root = get_page(store, index, index.root_page);
    if (root.page().item_count == 0) {
      index.root_page = root.page().left_child;
      free_page(store, root);
    }
  }
  index.path_depth = 0;
  return store.ok;
}

}  // namespace tallivo::store
