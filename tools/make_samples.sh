#!/bin/sh
# Builds the sample diskettes that `make run` starts TALLIVO with: three 1.44 MB FAT12 floppy
# images made with mkfs.fat and mtools, and a small CD image made with genisoimage, from content
# of our own, and an empty folder for the catalog files; writes the --drive arguments for them to
# OUT/drives.args (C: the catalog folder, the three floppies stacked in A:, the swap key
# inserting the next, the CD in D:).
#
#   WORK.IMG    label WORK and a marker file DSKIDW01 (the label is what identifies it)
#   GAMES.IMG   only a marker file, DSKIDG02
#   BLANK.IMG   no identifier at all: Create Disk ID (option 6) gives it one
#   SHARE.ISO   a shareware CD-ROM, volume identifier "Shareware CD 3" (known as SHAREWARE C),
#               8.3 names and longer ones a few levels deep; read-only
#
# Idempotent and quick: images are made again only when missing or older than this script, so a
# label written onto a sample, and the catalog in OUT/catalogs, stay from one run to the next.
# Remove OUT to start afresh.
set -eu
out=${1:-build/samples}
script=$0
mkdir -p "$out/catalogs"
out=$(cd "$out" && pwd)
export MTOOLS_SKIP_CHECK=1 MTOOLSRC=/dev/null

# text FILE LINE... : a small DOS text file.
text() {
  file=$1
  shift
  mkdir -p "$(dirname "$file")"
  : > "$file"
  for line in "$@"; do printf '%s\r\n' "$line" >> "$file"; done
}

tree_work() {
  t=$1
  : > "$t/DSKIDW01"
  text "$t/README" "The WORK diskette: letters, accounts and a few tools." "Catalogued as WORK."
  text "$t/AUTOEXEC.BAT" "@ECHO OFF" "PROMPT \$P\$G" "PATH A:\\TOOLS"
  text "$t/LETTERS/BANK.TXT" "Dear Sir," "please find enclosed the statement for March."
  text "$t/LETTERS/AUNT.TXT" "Dear Aunt Mary," "thank you for the jumper."
  text "$t/LETTERS/1994/JANUARY.TXT" "Letters of January 1994."
  text "$t/LETTERS/1994/OLD/DRAFT" "An unsent draft, three levels down."
  text "$t/ACCOUNTS/1995.WK1" "Budget 1995: rent, food, diskettes."
  text "$t/ACCOUNTS/TOTALS" "Totals without an extension."
  text "$t/TOOLS/SORT.DOC" "SORT sorts lines." "Usage: SORT < IN > OUT"
  head -c 4000 /dev/zero | tr '\0' 'S' > "$t/TOOLS/SORT.COM"
  text "$t/Meeting notes.txt" "A file with a long name; DOS sees its short name."
}

tree_games() {
  t=$1
  : > "$t/DSKIDG02"
  text "$t/GAMES/CHESS/CHESS.DOC" "How to play the chess program."
  text "$t/GAMES/CHESS/OPENINGS.DAT" "e4 e5 Nf3 Nc6 Bb5"
  text "$t/GAMES/CARDS/PATIENCE.DOC" "Patience for one player."
  text "$t/GAMES/CARDS/SCORES" "Best scores, no extension."
  head -c 30000 /dev/zero | tr '\0' '#' > "$t/GAMES/MAZE.DAT"
  text "$t/SAVED.GAM" "A saved game, hidden."
  text "$t/READ.ME" "Games diskette, identified by its marker file DSKIDG02."
}

attrs_games() {
  mattrib -i "$1" +h ::/SAVED.GAM
  mattrib -i "$1" +s +r ::/GAMES/MAZE.DAT
}

tree_blank() {
  t=$1
  text "$t/NOTES.TXT" "This diskette has no label and no marker file yet."
  text "$t/PHOTOS/INDEX" "An index of photos, no extension."
  text "$t/PHOTOS/1993/SUMMER.TXT" "Summer 1993: the sea."
}

# make_floppy NAME TREE LABEL ATTRS : builds OUT/NAME from the files TREE writes, with LABEL (or
# none) and the attributes ATTRS sets, unless the image is already newer than this script.
make_floppy() {
  image=$out/$1
  [ -f "$image" ] && [ "$image" -nt "$script" ] && return 0
  work=$(mktemp -d)
  "$2" "$work"
  rm -f "$image.new"
  mkfs.fat -C "$image.new" 1440 >/dev/null
  if [ -n "$3" ]; then mlabel -i "$image.new" ::"$3"; fi
  (cd "$work" && mcopy -s -i "$image.new" ./* ::/)
  "$4" "$image.new"
  rm -rf "$work"
  mv "$image.new" "$image"
}

tree_cd() {
  t=$1
  text "$t/README.TXT" "Shareware CD 3: games, utilities and drivers." "Catalogued by its volume name."
  text "$t/Installation guide.txt" "A long name; DOS sees its short name."
  text "$t/GAMES/ARCADE/INVADERS.DOC" "Defend the planet."
  head -c 20000 /dev/zero | tr '\0' 'I' > "$t/GAMES/ARCADE/INVADERS.EXE"
  text "$t/GAMES/Puzzles and riddles/RIDDLES.TXT" "What has keys but opens no locks?"
  text "$t/UTILITIES/DISK/Undelete manual.doc" "How to get a deleted file back."
  head -c 6000 /dev/zero | tr '\0' 'U' > "$t/UTILITIES/DISK/UNDEL.COM"
  text "$t/DRIVERS/VIDEO/VGA/VGA.SYS" "A video driver, three levels down."
  text "$t/DRIVERS/VIDEO/VGA/OLD/VGA.OLD" "Four levels down: listed above, never walked."
}

# make_disc NAME TREE VOLUME_ID : builds the CD image OUT/NAME from the files TREE writes, unless
# it is already newer than this script.
make_disc() {
  image=$out/$1
  [ -f "$image" ] && [ "$image" -nt "$script" ] && return 0
  work=$(mktemp -d)
  "$2" "$work"
  genisoimage -quiet -iso-level 3 -V "$3" -o "$image.new" "$work"
  rm -rf "$work"
  mv "$image.new" "$image"
}

make_floppy WORK.IMG tree_work WORK :
make_floppy GAMES.IMG tree_games "" attrs_games
make_floppy BLANK.IMG tree_blank "" :
make_disc SHARE.ISO tree_cd "Shareware CD 3"

echo "--drive C=$out/catalogs --drive A=$out/WORK.IMG --drive A=$out/GAMES.IMG --drive A=$out/BLANK.IMG --drive D=$out/SHARE.ISO" \
  > "$out/drives.args"
