#!/bin/sh
# Builds the seed images of the disc image fuzz target (fuzz/corpus/iso_volume/) with genisoimage:
# small ISO 9660 file systems with a volume identifier, a marker file, nested directories, long
# names, a hidden file and directory, each at most 64 KiB (the fuzzer's input limit; -no-pad
# leaves out the padding genisoimage adds at the end). The seeds are kept in the repository;
# run this again only to change them.
set -eu
out=${1:-$(dirname "$0")/../fuzz/corpus/iso_volume}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/one/DIR/SUB" "$work/three/Deep one/two"
printf '' > "$work/one/DSKIDS01"
printf 'seed\r\n' > "$work/one/README.TXT"
head -c 1500 /dev/zero | tr '\0' 's' > "$work/one/DIR/SUB/THREE.DAT"
printf 'long\n' > "$work/three/A long file name.text"
printf 'h\n' > "$work/three/HIDDEN.DAT"
printf 'x\n' > "$work/three/Deep one/two/file"

mkdir -p "$out"
genisoimage -quiet -no-pad -V 'Seed CD' -o "$out/level1.iso" "$work/one"
genisoimage -quiet -no-pad -V 'A seed of level three' -iso-level 3 -hidden HIDDEN.DAT -hidden two \
  -o "$out/level3.iso" "$work/three"
