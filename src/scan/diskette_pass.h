// The walk and filing of one identified diskette, shared by the two ways a diskette is
// catalogued: menu option 2 and the command line's `catalog`. The pass lists and files the
// diskette directory by directory and draws nothing itself; what each of its callers shows, asks
// or checks between the steps goes through a PassDriver.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "scan/catalog_pass.h"

namespace tallivo::scan {

struct Context;

// What a caller of the pass does between its steps. Each call has a default that does nothing,
// so a driver spells out only what it adds.
class PassDriver {
 public:
  PassDriver() = default;
  PassDriver(const PassDriver&) = delete;
  PassDriver& operator=(const PassDriver&) = delete;
  virtual ~PassDriver() = default;

  // With the diskette's drive current, in its root: the diskette's identity, or none (the
  // driver says why). By default its label or marker file, read without a word.
  virtual std::optional<DiskIdentity> identify(Context& p);
  // What becomes of the identified diskette, asked with the catalog open: filed_at holds the
  // record of its first entry when the catalog holds it already (the driver may re-catalog it
  // there). go_on walks it; declined leaves it (another diskette, or a skip); refused: the driver
  // has let the catalog go itself. By default a diskette not yet in the catalog goes on and one
  // already in it is declined.
  enum class Answer { go_on, declined, refused };
  virtual Answer settle(Context&, std::optional<std::int16_t> filed_at) {
    return filed_at ? Answer::declined : Answer::go_on;
  }
  // Before a directory is listed (the diskette is asked back into a drive it shares with the
  // catalog disk, a pending interrupt is taken): false ends the pass there.
  virtual bool before_listing(Context&) { return true; }
  // After the directory was listed, before it is filed (the catalog disk is asked back).
  virtual void listed(Context&) {}
  // The directory about to be filed, as current_path names it ("A:\DOS").
  virtual void filing(Context&, const std::string&) {}
  // After a directory was filed (or, when it did not fit, refused).
  virtual void filed(Context&) {}
  // The catalog has no room for a directory: nothing of it was filed and the walk stops.
  virtual void catalog_full(Context&) {}
  // The catalog's disk filled while a directory was written (rolled back); the walk stops.
  virtual void disk_full(Context&) {}
  // The walk is over, however it ended: what it left out of the diskette and the sizes it
  // clamped.
  virtual void walked(Context&, const LeftOut&) {}
};

// How identification ended: the diskette identified and taken as the one being catalogued; its
// drive not ready; or no identity (as the driver's identify said).
enum class Identification { identified, not_ready, none };

// The diskette whose root is current_path identified: the listing emptied, the root kept as the
// one to come back to, the drive changed to it and the driver asked. The current directory is
// left on the diskette, for the caller to go back to the start directory when it suits it.
Identification identify_diskette(Context& p, PassDriver& driver);

// How the question of a diskette the catalog may hold ended: walk it; declined (the catalog
// closed); refused (the driver let the catalog go); catalog_gone (the catalog could not be
// opened); not_closed (the disk filled while a re-catalog's removal was written: the diskette's
// entries are all still there).
enum class Settled { walk, declined, refused, catalog_gone, not_closed };

// The catalog opened, the identified diskette looked for in it and the driver's settle asked,
// the catalog closed again.
Settled settle_diskette(Context& p, PassDriver& driver);

// How the walk ended: over the whole diskette, or stopped at a directory that did not fit.
// ended_by_driver: before_listing said false; the diskette's walk is left where it was (no way
// back to its root), for the caller to give the catalog disk back.
enum class PassEnd { diskette_done, catalog_full, disk_full, ended_by_driver };

// The walk from the diskette's root (current_path): each directory listed, filed from the start
// directory and the walk moved on, each directory read once for the whole walk; then, unless the
// driver ended it, back to the diskette's root and the start directory, the entry count
// refreshed.
PassEnd walk_and_file_diskette(Context& p, PassDriver& driver);

}  // namespace tallivo::scan
