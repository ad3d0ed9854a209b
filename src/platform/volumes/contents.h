// Volumes: the media a drive can hold and how each is read and written.
// A host folder (its long names given 8.3 short names), FAT12/16/32 images (boot sector, FAT,
// directories with their long-name entries), ISO 9660 images with Joliet and Rock Ridge,
// partitioned disk images, and the opening of a path named on the command line as one of them.
// Everything read from a medium is bounded here; the DOS services above see only Volume.
//
// This header gathers the folder's interfaces; a user includes the one it needs.
#pragma once

#include "platform/volumes/fat_boot.h"
#include "platform/volumes/fat_dir.h"
#include "platform/volumes/fat_image.h"
#include "platform/volumes/fat_mount.h"
#include "platform/volumes/host_directory.h"
#include "platform/volumes/iso_volume.h"
#include "platform/volumes/media.h"
#include "platform/volumes/medium_fields.h"
#include "platform/volumes/partitions.h"
#include "platform/volumes/short_names.h"
#include "platform/volumes/volume.h"
