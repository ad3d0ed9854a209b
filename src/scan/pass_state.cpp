/*
 * Overwrites the walk, mode and listing fields in place, without touching DOS or the catalog.
 */
#include "scan/pass_state.h"

#include "catalog/catalog_entry.h"
#include "scan/catalog_pass.h"
#include "scan/scan_context.h"

namespace tallivo::scan {

void reset_pass_state(Context& p) {
  CatalogPass& pass = p.pass;
  pass.walk.depth = 0;
  pass.new_files_only = pass.move_volume_key = pass.uncatalog_mode = false;
  pass.left_out = {};
}

void clear_scan_tables(Context& p) {
  DirectoryListing& l = p.pass.listing;
  l.current_name = std::string(catalog::file_name_capacity, ' ');
  // Slots count from 1 and the bound is inclusive, so these arrays need listing_slots + 1
  // elements.
  for (std::size_t i = 1; i <= listing_slots; ++i) {
    l.names[i].clear();
    l.skip[i] = false;
    l.comments[i].clear();
    l.sizes[i] = 0;
  }
}

}  // namespace tallivo::scan
