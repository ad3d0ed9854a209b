// A Volume is one medium a drive can hold: a host directory or a FAT image. It owns the medium's
// directory tree, files and label, and answers in DOS terms: 8.3 names, attribute bytes, DOS error
// numbers. Paths given to a Volume are already resolved by the DOS layer (dos.h) into a list of
// components below the volume's root, each upper case; a Volume never sees drive letters,
// current directories, "." or "..". It matches components against its 8.3 names without regard
// to letter case; a component that is no name it holds is simply not found.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/dos_error.h"

namespace tallivo::platform {

// Attribute bits of a directory entry.
inline constexpr std::uint8_t attr_read_only = 0x01;
inline constexpr std::uint8_t attr_hidden = 0x02;
inline constexpr std::uint8_t attr_system = 0x04;
inline constexpr std::uint8_t attr_volume_label = 0x08;
inline constexpr std::uint8_t attr_directory = 0x10;
inline constexpr std::uint8_t attr_archive = 0x20;

// Sizes and free space that do not fit a signed 32-bit number are reported as this.
inline constexpr std::int32_t size_limit = 2147483647;

// A modification time the medium does not record.
inline constexpr std::int64_t unknown_time = INT64_MIN;

// One directory entry as DOS reports it to find first / find next.
struct DirEntry {
  std::string name;       // "NAME.EXT", "NAME" without extension; upper case for files
                          // (a volume label keeps its letter case and blanks, split 8 + "." + 3)
  std::uint8_t attr = 0;  // attribute byte
  std::int32_t size = 0;  // bytes, capped at size_limit; 0 for directories
  // What the medium itself holds beside the 8.3 entry, for readers that want today's names:
  std::string long_name;                 // UTF-8: the host name, VFAT long name, Rock Ridge or Joliet
                                         // name; empty when the medium has none beyond name
  std::int64_t exact_size = 0;           // bytes, never capped; 0 for directories
  std::int64_t modified = unknown_time;  // seconds since 1970-01-01 as the medium records them
                                         // (FAT's local times read as UTC)
};

using DosPath = std::vector<std::string>;  // 8.3 components below the root; empty = the root

// A lock on one byte of a file: let go, shared with other readers, or held alone.
enum class ByteLock { none, shared, exclusive };

// An open file of a Volume. Positions are byte offsets; every transfer is one pread/pwrite.
class VolumeFile {
 public:
  virtual ~VolumeFile() = default;
  // Reads up to n bytes at offset; count receives how many were read (short at end of file).
  virtual DosError read_at(std::int64_t offset, void* buffer, std::size_t n, std::size_t& count) = 0;
  // Writes n bytes at offset, extending the file as needed; count receives how many were written.
  virtual DosError write_at(std::int64_t offset, const void* data, std::size_t n, std::size_t& count) = 0;
  virtual DosError size(std::int64_t& bytes) = 0;
  // An advisory lock on the whole file, held until the file is closed: shared (readers) or
  // exclusive (a writer), never waiting; dos_sharing_violation when another open file holds a
  // lock that conflicts. Media that cannot be shared between programs have nothing to lock.
  virtual DosError lock(bool /*exclusive*/) { return dos_ok; }
  // Lets go of lock's lock (the file stays open).
  virtual DosError unlock() { return dos_ok; }
  // An advisory lock on the one byte at offset (which may lie past the end of the file), held by
  // this open file until changed or the file is closed, independent of lock's and of other
  // bytes' locks: none lets it go, shared and exclusive never wait. dos_sharing_violation when
  // another open file holds a lock on that byte that conflicts; dos_access_denied for an
  // exclusive one on a file opened for reading only. Media without locks: nothing to do.
  virtual DosError lock_byte(std::int64_t /*offset*/, ByteLock /*mode*/) { return dos_ok; }
  // Cuts the file to length bytes (or extends it with zeros). Media that cannot: access denied.
  virtual DosError truncate(std::int64_t) { return dos_access_denied; }
  // Makes what was written so far survive a power cut (the file and, for a file this handle
  // created, its directory entry). Media without a cache of their own have nothing to do.
  virtual DosError sync() { return dos_ok; }
  // The file's permission bits (read, write, execute for owner, group and others: 0777 at
  // most) and setting them. Media without permissions answer 0600 and take any change.
  virtual DosError permissions(std::uint32_t& bits) {
    bits = 0600;
    return dos_ok;
  }
  virtual DosError set_permissions(std::uint32_t /*bits*/) { return dos_ok; }
  // Begins writing what was written so far to the medium without waiting for it; a sync after
  // it still waits. Begun for several files before any is synced, their writes reach the medium
  // together instead of one file after another. Media without a cache of their own ignore it.
  virtual void start_sync() {}
};

class Volume {
 public:
  virtual ~Volume() = default;

  // Every entry of directory dir in the order DOS reports it (host directories: sorted by host
  // name; FAT: on-disk order), "." and ".." included where the medium has them (FAT
  // subdirectories), the volume label included in the root where the medium has one.
  // dos_path_not_found when dir is not a directory.
  virtual DosError list(const DosPath& dir, std::vector<DirEntry>& entries) = 0;
  // The entries of list that a directory search for template11 (as dos_names.h spells it) with
  // attr_mask finds, in list's order; errors as list's. Media that can leave the other entries
  // unexamined override it.
  virtual DosError list_found(const DosPath& dir, std::string_view template11, std::uint8_t attr_mask,
                              std::vector<DirEntry>& entries);
  // dos_ok when dir is a directory of the medium, else what list would answer. Media that can
  // tell more cheaply than by listing override it.
  virtual DosError check_directory(const DosPath& dir) {
    std::vector<DirEntry> entries;
    return list(dir, entries);
  }

  // While held, the medium may keep the subdirectories of each directory it reads and resolve
  // later paths through them from memory, so that a walk over many directories reads each one
  // once instead of reading every parent again for each path below it. What a lookup finds is
  // still examined afresh (an entry gone meanwhile is not found), listings are always read
  // afresh, and the medium's own creates and renames forget what was kept. Releasing the hold
  // forgets everything. Media whose lookups are cheap need not keep anything.
  virtual void hold_directory_names(bool held) { (void)held; }

  // Opens a directory of the medium for its lock alone (VolumeFile::lock and unlock; no
  // transfers): a lock on a folder, for what no file can carry yet (the making of a catalog).
  // Media without locks: a handle whose locks do nothing.
  virtual DosError open_directory(const DosPath& dir, std::unique_ptr<VolumeFile>& out);
  // Opens an existing file for reading and writing (read_only: reading only).
  virtual DosError open(const DosPath& file, bool read_only, std::unique_ptr<VolumeFile>& out) = 0;
  // Creates a file, or truncates an existing one, open for reading and writing.
  virtual DosError create(const DosPath& file, std::unique_ptr<VolumeFile>& out) = 0;
  // The program's own files (a catalog's, its journal): open (reading and writing) and create
  // as above, but only a plain file that is itself the entry of that name; a symlink (dangling
  // or not) or anything else that is no regular file is refused with access denied, nothing
  // followed, created or truncated, and refusal says why in a few words. Media that hold
  // nothing but plain files and directories: open and create.
  virtual DosError open_own(const DosPath& file, bool read_only, std::unique_ptr<VolumeFile>& out,
                            std::string& refusal) {
    (void)refusal;
    return open(file, read_only, out);
  }
  virtual DosError create_own(const DosPath& file, std::unique_ptr<VolumeFile>& out, std::string& refusal) {
    (void)refusal;
    return create(file, out);
  }
  // Renames an own file's entry as it stands, whatever it is (a symlink put in its place is
  // renamed itself, never followed): for setting a journal aside. Media without links: rename.
  virtual DosError rename_own(const DosPath& from, const DosPath& to) { return rename(from, to); }
  // Renames a file or directory; both paths in the same directory or not, as the medium allows.
  virtual DosError rename(const DosPath& from, const DosPath& to) = 0;
  // Deletes a file (never a directory). Media that cannot: access denied.
  virtual DosError remove(const DosPath&) { return dos_access_denied; }
  // Makes the entries of directory dir (files created, deleted or renamed in it) survive a
  // power cut. Media without a cache of their own have nothing to do.
  virtual DosError sync_directory(const DosPath& /*dir*/) { return dos_ok; }
  // Makes a new directory, never one that is there: access denied when the name is taken (by
  // anything) or the medium cannot. A host directory makes it its owner's alone (0700) and
  // its entry durable before answering.
  virtual DosError make_directory(const DosPath&) { return dos_access_denied; }
  // Removes an empty directory (its entry durable gone on a host directory). Media that
  // cannot: access denied.
  virtual DosError remove_directory(const DosPath&) { return dos_access_denied; }

  // Free bytes on the medium (not capped; the DOS layer caps it).
  virtual DosError free_space(std::int64_t& bytes) = 0;

  // The volume label: create one (there is none yet) or rename the existing one. label11 is the
  // eleven characters as stored, blank-padded, letter case kept. Host directories refuse both.
  virtual DosError create_label(const std::string& label11) = 0;
  virtual DosError rename_label(const std::string& label11) = 0;

  // Text for the platform's status line, e.g. "disk1/" or "work.img".
  virtual std::string description() const = 0;

  // What the medium says of itself beyond its 11-character label, for a record of it as it is.
  struct Facts {
    std::string label;           // UTF-8, as recorded in full (Joliet volume id where there is
                                 // one; the FAT label; a folder: empty)
    std::string file_system;     // "folder", "FAT12", "FAT16", "FAT32", "ISO 9660", "Joliet",
                                 // "Rock Ridge"
    std::int64_t capacity = -1;  // bytes; -1 unknown
  };
  virtual Facts facts() { return {}; }

  // Whether nothing on the medium can be written: an image opened read-only, a disc.
  virtual bool read_only() const { return false; }
};

}  // namespace tallivo::platform
