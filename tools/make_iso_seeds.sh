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

# Rock Ridge and Joliet: long names (one long enough for a continuation area), a name beyond
# ASCII, an empty file. Two trees do not fit in 64 KiB with their files: the seeds are the first
# 64 KiB, which hold every directory of both trees (the files' data, last on the disc, is cut
# off, as in a truncated image).
mkdir -p "$work/four/Photos 2019"
printf 'sand\n' > "$work/four/Photos 2019/Strand $(printf '\303\274').jpg"
printf 'm\n' > "$work/four/Meeting notes.txt"
printf '' > "$work/four/empty.txt"
printf 'y\n' > "$work/four/$(printf '%0200d' 0 | tr 0 y).txt"
genisoimage -quiet -no-pad -input-charset utf-8 -V 'Shareware CD 12' -J -R -o "$work/rock_joliet.iso" "$work/four"
genisoimage -quiet -no-pad -input-charset utf-8 -V 'Shareware CD 13' -J -o "$work/joliet.iso" "$work/four"
head -c 65536 "$work/rock_joliet.iso" > "$out/rock_joliet_prefix.iso"
head -c 65536 "$work/joliet.iso" > "$out/joliet_prefix.iso"
