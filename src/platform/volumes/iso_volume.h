// ISO 9660 image drives: a Volume over a CD or DVD file system held in an image file or a block
// device, shown as DOS saw a CD-ROM drive; of a multi-session disc in a drive the last session.
// The 8.3 side follows the primary volume descriptor's directory tree alone: names lose their
// version (";1") and a trailing dot, and names that are no valid 8.3 name get short names by the
// generator of folder drives. Beside it each entry carries the disc's own name for it (Rock
// Ridge where the disc has it, else the Joliet tree's, matched to the primary records by their
// extents, else the primary name), its time (Rock Ridge's, else the recording date) and its
// whole size; the disc's facts are its label in full, which of the three it uses and its size. Directories are 10h,
// files 01h (read-only), the hidden flag of a record adds 02h; a file of several extents is one entry with its whole
// size. The volume label is the primary descriptor's volume identifier. Nothing is ever written: every write answers as
// a write-protected diskette. While the directory names are held, the subdirectories of each directory read are kept
// for the disc in the drive, so that a walk does not read the root (of any size) again for every path below it. Relies
// only on an ImageSource for the bytes, and on libiso9660 for the layout of descriptors and directory records; every
// record is checked against its sector and the image before it is decoded, and every walk is
// bounded.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/volumes/fat_image.h"
#include "platform/volumes/volume.h"

namespace tallivo::platform {

// True when source holds an ISO 9660 file system: the standard identifier "CD001" in the volume
// descriptor at sector 16 (2048-byte sectors).
bool holds_iso9660(ImageSource& source);

// The first sector of a multi-session disc's last session, asked of the medium at every
// operation; 0 for a disc of one session (or when the medium cannot tell).
using LastSession = std::function<std::uint64_t()>;

// A Volume over source. The descriptors are read again at every operation, so a block device
// whose disc is changed is seen afresh; an operation on a medium that is no longer an ISO 9660
// file system fails with dos_general_failure. description is the text for the status line. With
// last_session, the descriptors of the session it names are read (their directories' extents
// count from the start of the disc, as every session's do), or those of the first session when
// it names none or they are not there.
std::unique_ptr<Volume> make_iso_volume(std::unique_ptr<ImageSource> source, std::string description,
                                        LastSession last_session = {});

// A CD drive's multisession query (the device at host_path): the first sector of the disc's last
// session. An empty function when the device cannot be opened.
LastSession drive_last_session(const std::string& device);

// The user data of raw, when it is a raw image of a CD's sectors (2352 bytes each, as a .bin
// holds them: mode 1, or mode 2 form 1) whose sector 16 holds an ISO 9660 descriptor: a source of
// 2048-byte sectors over it, read-only. nullptr otherwise.
std::unique_ptr<ImageSource> raw_cd_user_data(std::shared_ptr<ImageSource> raw);

// Opens host_path (an image file or a block device) read-only as an ISO 9660 volume when it holds
// one now, directly or as a raw image of a CD's sectors. False otherwise: error is "not an ISO
// 9660 image: " and the path when it holds something else, or names why it could not be opened.
bool open_iso_image(const std::string& host_path, std::unique_ptr<Volume>& out, std::string& error);

}  // namespace tallivo::platform
