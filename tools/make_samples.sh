#!/bin/sh
# Builds the sample diskettes that `make run` starts TALLIVO with, from content of our own, and
# writes the --drive arguments for them to OUT/drives.args.
set -eu
out=${1:-build/samples}
rm -rf "$out"
mkdir -p "$out/catalogs"
for d in disk1 disk2; do
  mkdir -p "$out/$d/DOCS" "$out/$d/TOOLS/OLD"
done
: > "$out/disk1/DSKIDW01"
printf 'Notes on the first sample diskette.\n' > "$out/disk1/README"
printf '@echo off\n' > "$out/disk1/AUTOEXEC.BAT"
printf 'letter\n' > "$out/disk1/DOCS/LETTER.TXT"
printf 'tool\n' > "$out/disk1/TOOLS/SORT.COM"
: > "$out/disk2/DSKIDW02"
printf 'Budget\n' > "$out/disk2/DOCS/BUDGET.WK1"
printf 'old\n' > "$out/disk2/TOOLS/OLD/EDIT.COM"
echo "--drive C=$out/catalogs --drive A=$out/disk1 --drive A=$out/disk2" > "$out/drives.args"
