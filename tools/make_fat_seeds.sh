#!/bin/sh
# Builds the seed images of the FAT image fuzz target (fuzz/corpus/fat_image/) with mkfs.fat and
# mtools: small file systems with a label, a marker file, nested directories, a long name, a
# deleted entry and a file of several clusters, each at most 64 KiB (the fuzzer's input limit).
# The seeds are kept in the repository; run this again only to change them.
set -eu
out=${1:-$(dirname "$0")/../fuzz/corpus/fat_image}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export MTOOLS_SKIP_CHECK=1 MTOOLSRC=/dev/null
printf 'seed\r\n' > "$work/small"
head -c 1500 /dev/zero | tr '\0' 's' > "$work/three"

fill() {  # fill IMAGE_TARGET
  mlabel -i "$1" ::"Seed disk"
  mcopy -i "$1" "$work/small" ::/DSKIDS01
  mmd -i "$1" ::/DIR ::/DIR/SUB
  mcopy -i "$1" "$work/three" ::/DIR/SUB/THREE.DAT
  mcopy -i "$1" "$work/small" "::/A long name.txt"
  mcopy -i "$1" "$work/small" ::/GONE
  mdel -i "$1" ::/GONE
  mattrib -i "$1" +h ::/DSKIDS01
}

# Long names of several pieces, beyond ASCII, and one in small letters kept by case flags.
fill_long() {  # fill_long IMAGE_TARGET
  mlabel -i "$1" ::"Long names"
  mmd -i "$1" "::/Photos 2019"
  mcopy -i "$1" "$work/small" "::/Photos 2019/Strand $(printf '\303\274').jpg"
  mcopy -i "$1" "$work/small" "::/$(printf '%060d' 0 | tr 0 n).txt"
  mcopy -i "$1" "$work/small" "::/readme.txt"
  mcopy -i "$1" "$work/small" "::/Meeting notes.txt"
}

mkdir -p "$out"
# FAT12, whole.
mkfs.fat -C -f 1 -r 16 -s 1 "$work/fat12.img" 40 >/dev/null
fill "$work/fat12.img"
cp "$work/fat12.img" "$out/fat12_tiny.img"

# FAT16: the first 64 KiB of a 2.2 MB volume (the rest is cut off, as in a truncated image).
mkfs.fat -C -F 16 -s 1 -r 16 -f 1 "$work/fat16.img" 2200 >/dev/null
fill "$work/fat16.img"
head -c 65536 "$work/fat16.img" > "$out/fat16_prefix.img"

# FAT12 as the first partition of an MBR disk, starting at sector 1.
truncate -s 41K "$work/mbr.img"
mkfs.fat -f 1 -r 16 -s 1 --offset 1 "$work/mbr.img" 40 >/dev/null
fill "$work/mbr.img@@512"
printf '\001\000\000\000\120\000\000\000' | dd of="$work/mbr.img" bs=1 seek=$((0x1C6)) conv=notrunc status=none
printf '\001' | dd of="$work/mbr.img" bs=1 seek=$((0x1C2)) conv=notrunc status=none
printf '\125\252' | dd of="$work/mbr.img" bs=1 seek=510 conv=notrunc status=none
cp "$work/mbr.img" "$out/mbr_fat12.img"

# FAT12 with long names.
mkfs.fat -C -f 1 -r 32 -s 1 "$work/long.img" 40 >/dev/null
fill_long "$work/long.img"
cp "$work/long.img" "$out/fat12_long_names.img"
