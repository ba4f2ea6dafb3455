#!/usr/bin/env bash
# The slice back for every BSD, on disks whose MBR was lost: an OpenBSD-style label (c the
# whole disk from LBA 0) with and without the bounds OpenBSD keeps of its area, two slices
# of which NetBSD made the second, OpenBSD's own install floppy copied to LBA 63, and
# util-linux's dos+bsd.img, whose first label fdisk nested in a Linux partition. Each
# proposal is applied with sfdisk to a copy: its slices, with their types, are the ones the
# disk was made with, partx lists every partition of a label where the label puts it and
# none elsewhere, mmls lists each slice with its type and each label's rows, and fsstat
# reaches every file system. The disks of real BSD systems and other projects' tools come
# from ../shared/realdata (ZANDREL_REALDATA names another folder); without it the rest runs
# and the test then skips (77). Skipped (77) without a tool, unless CI=true.
#
# usage: bsd_slices.sh BUILD REALDATA   (the build folder; ../shared/realdata beside the source)
set -uo pipefail

build=$(cd "${1:?usage: bsd_slices.sh BUILD REALDATA}" && pwd)
realdata=${ZANDREL_REALDATA:-${2:?usage: bsd_slices.sh BUILD REALDATA}}
export TZ=UTC LC_ALL=C PATH=$PATH:/usr/sbin:/sbin
. "$(dirname "${BASH_SOURCE[0]}")/common.sh"
needs sfdisk partx mmls fsstat makefs jq xz
mkdir -p root/etc && printf 'x\n' >root/etc/fstab

commands() { grep -v '^#'; }
blank() { "$build/zandrel-image" blank "$1" "$2" >/dev/null; }
label() { "$build/zandrel-image" label "$@" >/dev/null; }
# A makefs UFS1 of `3` sectors (2 KiB fragments, 16 KiB blocks, so a multiple of 32) into
# disk `1` at `2`, past its boot area.
put_fs() {
  makefs -t ffs -T 1600000000 -s $(($3 * 512)) -o version=1,bsize=16384,fsize=2048 fs.img root >/dev/null &&
    dd if=fs.img of="$1" bs=512 skip=16 seek=$(($2 + 16)) conv=notrunc status=none
}
# Writes the 32-bit little-endian `3` at byte `2` of the sector at LBA `1` of disk `4`.
poke32() {
  printf "$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($3 & 255)) $(($3 >> 8 & 255)) $(($3 >> 16 & 255)) $(($3 >> 24 & 255)))" |
    dd of="$4" bs=1 seek=$(($1 * 512 + $2)) conv=notrunc status=none
}

# Proposes for `disk` (its MBR zeroed) from the report `source` (text or json), expects the
# entries `expected`, applies the proposal to a copy, and checks the copy with partx, mmls
# and fsstat: each row START:SECTORS:SCHEME of `rows` is one partx lists, and no other of a
# BSD scheme; each file system START of `filesystems` is a UFS 1 for fsstat.
check() {
  local name=$1 disk=$2 source=$3 expected=$4 rows=$5 filesystems=$6 report proposal have line start size type
  dd if=/dev/zero of="$disk" bs=512 count=1 conv=notrunc status=none
  if [ "$source" = json ]; then
    report=$name.json
    "$build/zandrel" --json "./$disk" >"$report" 2>/dev/null
    proposal=$("$build/zandrel-report" --sfdisk "$report")
  else
    report=$name.txt
    "$build/zandrel" "./$disk" >"$report" 2>/dev/null
    proposal=$("$build/zandrel-report" --sfdisk --sectors "$(($(stat -c %s "$disk") / 512))" "$report")
  fi
  [[ $(commands <<<"$proposal") == $'label: dos\nunit: sectors\n'"$expected" ]] ||
    { fail "$name ($source): the proposal is not [$expected]: $proposal"; return; }
  cp "$disk" copy.img
  sfdisk -q copy.img <<<"$proposal" >/dev/null 2>&1 || fail "$name ($source): sfdisk refused the proposal"
  have=$(partx --show --noheadings --output START,SECTORS,SCHEME copy.img | awk '$3 ~ /bsd$/ { print $1 ":" $2 ":" $3 }' | sort)
  [[ $have == "$(tr ' ' '\n' <<<"$rows" | grep . | sort)" ]] ||
    fail "$name ($source): partx lists [$(echo $have)], not [$rows]"
  # mmls: each slice with its type, and each label's used rows as stored (a row of the raw
  # c or of the whole disk too).
  while read -r line; do
    start=$(sed 's/.*start=\([0-9]*\),.*/\1/' <<<"$line")
    size=$(sed 's/.*size=\([0-9]*\),.*/\1/' <<<"$line")
    type=$(sed 's/.*type=\(a[0-9]\).*/\1/' <<<"$line")
    mmls -t dos copy.img 2>/dev/null | awk -v s="$start" -v n="$size" -v t="(0x$type)" \
      '$3 + 0 == s && $5 + 0 == n && index($0, t) { found = 1 } END { exit !found }' ||
      fail "$name ($source): mmls lists no slice $start+$size of type $type"
    [[ $(mmls -t bsd -o "$start" copy.img 2>/dev/null | awk '$2 ~ /^[0-9]+$/' | wc -l) == \
       $(jq --argjson lba "$start" '[.labels[] | select(.lba == $lba) | .rows[]] | length' <("$build/zandrel-report" --json "$report")) ]] ||
      fail "$name ($source): mmls lists other rows than the label at $start has"
  done < <(grep '^start=' <<<"$proposal")
  for start in $filesystems; do
    # grep reads all of it: grep -q would end first, and fsstat's SIGPIPE fail the pipe.
    fsstat -o "$start" copy.img 2>&1 | grep '^File System Type: UFS 1$' >/dev/null || fail "$name ($source): fsstat finds no UFS 1 at $start"
  done
}

# OpenBSD's form in a 128 MiB disk, its slice at 63: a and b in the slice, c the whole disk
# from LBA 0, d a file system too; a6, and the slice runs to the disk's end.
blank openbsd.img 262144
label openbsd.img 64 --typename 'SCSI disk' --part a:60000:64:7 --part b:8000:60064:1 \
  --part c:262144:0:0 --part d:161375:68064:7
put_fs openbsd.img 64 60000 && put_fs openbsd.img 68064 161344 || fail "openbsd: no file systems"
for source in text json; do
  check openbsd openbsd.img $source "start=63, size=262081, type=a6, bootable" \
    "64:60000:openbsd 60064:8000:openbsd 68064:161375:openbsd" "64 68064"
done
# The same with OpenBSD's bounds of its area in the label (version 1, LBA 63 to 199999), d
# within them: the scan's document ends the slice there; a text, which cannot carry them,
# at the disk's end still.
blank bounds.img 262144
label bounds.img 64 --typename 'SCSI disk' --part a:60000:64:7 --part b:8000:60064:1 \
  --part c:262144:0:0 --part d:100000:68064:7
poke32 64 80 63 bounds.img && poke32 64 84 200000 bounds.img && poke32 64 112 $((1 << 16)) bounds.img
put_fs bounds.img 64 60000 && put_fs bounds.img 68064 100000 || fail "bounds: no file systems"
check bounds bounds.img json "start=63, size=199937, type=a6, bootable" \
  "64:60000:openbsd 60064:8000:openbsd 68064:100000:openbsd" "64 68064"
[[ $("$build/zandrel-report" --sfdisk bounds.json) == *"the label's own bound of the OpenBSD area (d_bend"* ]] ||
  fail "bounds: the comment does not say that OpenBSD's bound ends the slice"
check bounds bounds.img text "start=63, size=262081, type=a6, bootable" \
  "64:60000:openbsd 60064:8000:openbsd 68064:100000:openbsd" "64 68064"

# Two slices: FreeBSD's before 5.0 (c the slice) at 63, NetBSD's (c its part, d the whole
# disk) at 131072; a5 and a9.
blank two.img 262144
label two.img 64 --part a:65000:63:7 --part b:8000:65063:1 --part c:131009:63:0
label two.img 131073 --part a:100000:131072:7 --part c:131072:131072:0 --part d:262144:0:0
put_fs two.img 63 64992 && put_fs two.img 131072 100000 || fail "two: no file systems"
for source in text json; do
  check two two.img $source $'start=63, size=131009, type=a5, bootable\nstart=131072, size=131072, type=a9' \
    "63:65000:freebsd 65063:8000:freebsd 131072:100000:netbsd" "63 131072"
done

realdata_missing=
if [ -d "$realdata/bsd-made" ] && [ -d "$realdata/util-linux" ]; then
  # OpenBSD's own install floppy at LBA 63: its rows count from 0, the slice's start, as
  # FreeBSD's do since 5.0: a5, under which partx reads them so (its a is the slice, which
  # partx does not list again).
  blank floppy.img 8192
  xz -dc "$realdata/bsd-made/openbsd-floppy.img.xz" | dd of=floppy.img bs=512 seek=63 conv=notrunc status=none
  for source in text json; do
    check floppy floppy.img $source "start=63, size=2880, type=a5, bootable" "" "63"
  done
  # util-linux's dos+bsd.img, its MBR lost: the label fdisk nested in the Linux partition (c
  # and a whole-disk d) is no slice, and the a5 slice's label gives its slice back.
  for source in text json; do
    xz -dc "$realdata/util-linux/dos+bsd.img.xz" >dos-bsd.img
    check dos-bsd dos-bsd.img $source "start=7680, size=8704, type=a5, bootable" \
      "7936:4864:freebsd 12544:3584:freebsd" ""
  done
  [[ $("$build/zandrel-report" --sfdisk dos-bsd.json) == *"(a label line, LBA 32): not proposed: it describes no file system"* ]] ||
    fail "dos-bsd: the nested label's reason is not given"
  # The image itself as --mbr: its two entries stand, each label judged by them.
  xz -dc "$realdata/util-linux/dos+bsd.img.xz" >dos-bsd.img
  proposal=$("$build/zandrel-report" --sfdisk --mbr dos-bsd.img dos-bsd.json)
  [[ -z $(commands <<<"$proposal") && $proposal == *"LBA 32): not proposed: nested: its sector, LBA 33, lies in the MBR's entry 1"* &&
     $proposal == *"LBA 7680): not proposed: the MBR's entry 2 (the first sector's entry 2, type a5, LBA 7680 to 16383) is this slice already: kept."* ]] ||
    fail "dos-bsd: with the image as --mbr: $proposal"
else
  realdata_missing="no real data at $realdata (ZANDREL_REALDATA names another folder): the floppy and dos+bsd.img were left out"
fi

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
if [ -n "$realdata_missing" ]; then
  echo "$realdata_missing"
  [ "${CI:-}" = true ] && exit 1
  exit 77
fi
echo "the slices of every BSD: all as expected"
