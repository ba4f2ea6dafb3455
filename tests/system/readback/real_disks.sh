#!/usr/bin/env bash
# zandrel-report's proposals on disks made by real tools and on planted OpenBSD-like labels:
# each proposal is the slice the disk was made with; sfdisk, given it, writes that slice into
# a copy whose MBR was zeroed, and a scan of the copy shows the same labels. fsstat's block
# size, mount point and last write agree with the JSON of every UFS1 superblock block.
# Skipped (77) without sfdisk, fsstat or makefs, unless CI=true.
#
# usage: real_disks.sh BUILD FIXTURES   (the build folder; tests/fixtures)
set -uo pipefail

build=$(cd "${1:?usage: real_disks.sh BUILD FIXTURES}" && pwd)
fixtures=$(cd "${2:?usage: real_disks.sh BUILD FIXTURES}" && pwd)
export TZ=UTC LC_ALL=C PATH=$PATH:/usr/sbin:/sbin
. "$(dirname "${BASH_SOURCE[0]}")/common.sh"
needs sfdisk fsstat makefs fdisk gzip

scan() { ZANDREL_DISK1="$1" "$build/zandrel" 1 "${@:2}"; }
sectors() { echo $(($(stat -c %s "$1") / 512)); }
# The label blocks of a report's JSON, without their line numbers.
labels() { "$build/zandrel-report" --json | sed -n '/^  "labels"/,/^  "superblocks"/p' | grep -v '"line"'; }
commands() { grep -v '^#'; }

# Proposes for `image` (its MBR zeroed first), expects the entry `entry`, applies the proposal
# to a copy, and checks the copy's table and labels.
check_disk() {
  local name=$1 image=$2 entry=$3 proposal dumped
  dd if=/dev/zero of="$image" bs=512 count=1 conv=notrunc status=none
  scan "$image" >"$name.txt" || fail "$name: the scan failed"
  proposal=$("$build/zandrel-report" --sfdisk --sectors "$(sectors "$image")" "$name.txt")
  [[ $(commands <<<"$proposal") == $'label: dos\nunit: sectors\n'"$entry" ]] ||
    fail "$name: the proposal is not [$entry]: $proposal"
  cp "$image" "$name-copy.img"
  sfdisk -q "$name-copy.img" <<<"$proposal" >/dev/null 2>&1 || fail "$name: sfdisk refused the proposal"
  dumped=$(sfdisk --dump "$name-copy.img" | grep -o 'start=.*' | tr -s ' ' | sed 's/= /=/g')
  [[ $dumped == "$entry" ]] || fail "$name: sfdisk --dump of the copy shows [$dumped], not [$entry]"
  [[ $(scan "$name-copy.img" -SUPER | labels) == "$(scan "$image" -SUPER | labels)" ]] ||
    fail "$name: the copy's labels differ"
  # The table now on the copy is the slice already.
  sfdisk --dump "$name-copy.img" >"$name.dump"
  dd if="$name-copy.img" of="$name.mbr" bs=512 count=1 status=none
  for mbr in "$name.dump" "$name.mbr"; do
    proposal=$("$build/zandrel-report" --sfdisk --mbr "$mbr" "$name.txt")
    [[ -z $(commands <<<"$proposal") && $proposal == *"is this slice already: kept"* ]] ||
      fail "$name: with --mbr $mbr: $proposal"
  done
}

# fsstat at each UFS1 superblock block's location agrees with its JSON.
check_superblocks() {
  local name=$1 image=$2 location bsize mount written count=0 info
  while IFS='|' read -r location bsize mount written; do
    count=$((count + 1))
    info=$(fsstat -o "$location" "$image" 2>&1)
    [[ $info == *"File System Type: UFS 1"* ]] || { fail "$name: no UFS 1 at $location"; continue; }
    [[ $(sed -n 's/^Block Size: //p' <<<"$info") == "$bsize" ]] ||
      fail "$name: at $location fsstat's block size is not $bsize"
    [[ $(sed -n 's/^Last Mount Point: //p' <<<"$info") == "$mount" ]] ||
      fail "$name: at $location fsstat's mount point is not [$mount]"
    [[ $(sed -n 's/^Last Written: //p' <<<"$info") == "$(sed 's/T/ /; s/Z$/ (UTC)/' <<<"$written")" ]] ||
      fail "$name: at $location fsstat's last write is not $written"
  done < <("$build/zandrel-report" --json "$name.txt" | awk '
      /"kind": "superblock"/ { inside = 1 }
      inside && /"location":/ { location = $2 }
      inside && /"bsize":/ { bsize = $2 }
      inside && /"mount":/ { mount = $0; sub(/^ *"mount": "/, "", mount); sub(/",$/, "", mount) }
      inside && /"write_time":/ { written = $2 }
      inside && /"write_time_text":/ { inside = 0; gsub(/[,"]/, "", location); gsub(/[,"]/, "", bsize)
                                      gsub(/[,"]/, "", written); printf "%s|%s|%s|%s\n", location, bsize, mount, written }')
  [[ $count -gt 0 ]] || fail "$name: no superblock block in the JSON"
}

# The real-tool fixture: fdisk's label at 64 in the a5 slice 63+53361, makefs's UFS1 in a.
gzip -dc "$fixtures/bsd-slice.img.gz" >bsd-slice.img
check_disk bsd-slice bsd-slice.img "start=63, size=53361, type=a5, bootable"
check_superblocks bsd-slice bsd-slice.img
gzip -dc "$fixtures/bare-ufs1.img.gz" >bare-ufs1.img
scan bare-ufs1.img >bare-ufs1.txt
check_superblocks bare-ufs1 bare-ufs1.img

# The rescue disk of doc/rescue.md: two makefs file systems in fdisk's label in a slice from 63.
mkdir -p root/etc home/alice
printf 'x\n' >root/etc/fstab
printf 'y\n' >home/alice/thesis.txt
makefs -t ffs -T 1600000000 -o version=1,bsize=16384,fsize=2048 -s 16m root.img root >/dev/null
makefs -t ffs -T 1600000000 -o version=1,bsize=8192,fsize=1024 -s $((90048 * 512)) home.img home >/dev/null
truncate -s 64M rescue.img
printf 'label: dos\nlabel-id: 0x5a4e4452\n\nstart=63, type=a5\n' | sfdisk -q rescue.img
printf '%s\n' b y n a 63 +32767 t a 7 n b 32831 +8191 t b 1 n e 41023 '' t e 7 w | fdisk rescue.img >/dev/null
dd if=root.img of=rescue.img bs=512 skip=16 seek=$((63 + 16)) conv=notrunc status=none
dd if=home.img of=rescue.img bs=512 seek=41023 conv=notrunc status=none
check_disk rescue rescue.img "start=63, size=131009, type=a5, bootable"
check_superblocks rescue rescue.img

# The rescue's second disk: a file system at 2048 without its primary superblock, whose first
# group's copy is the superblock block at 2096; fsstat there reads the copy as a primary.
mkdir -p projects/notes
printf 'z\n' >projects/notes/minutes.txt
makefs -t ffs -T 1600000000 -o version=1,bsize=32768,fsize=4096 -s 16m projects.img projects >/dev/null
truncate -s 32M disk2.img
dd if=projects.img of=disk2.img bs=512 seek=2048 conv=notrunc status=none
dd if=/dev/zero of=disk2.img bs=512 seek=$((2048 + 16)) count=8 conv=notrunc status=none
scan disk2.img >disk2.txt
check_superblocks disk2 disk2.img
proposal=$("$build/zandrel-report" --sfdisk disk2.txt)
[[ -z $(commands <<<"$proposal") && $proposal == *"The report lists no label"* ]] || fail "disk2: $proposal"

# OpenBSD's install floppy (2880 sectors, a and c from 0) at LBA 0 of a disk: its label in
# sector 1 makes a dedicated disk, which gets no table.
"$build/zandrel-image" blank floppy0.img 131072 >/dev/null
"$build/zandrel-image" label floppy0.img 1 --typename floppy --part a:2880:0:7 --part c:2880:0:0 >/dev/null
scan floppy0.img >floppy0.txt
proposal=$("$build/zandrel-report" --sfdisk floppy0.txt)
[[ -z $(commands <<<"$proposal") && $proposal == *"a dedicated disk, which needs no MBR entry"* ]] ||
  fail "the floppy at 0: $proposal"
# The same floppy copied to LBA 63: its rows count from 0, the slice's own start.
"$build/zandrel-image" blank floppy63.img 131072 >/dev/null
"$build/zandrel-image" label floppy63.img 64 --typename floppy --part a:2880:0:7 --part c:2880:0:0 >/dev/null
check_disk floppy63 floppy63.img "start=63, size=2880, type=a5, bootable"
# OpenBSD's label of a slice at 63 with absolute offsets: a and b in it, c the whole disk,
# so that the slice runs to the disk's end; a6, OpenBSD's.
"$build/zandrel-image" blank openbsd.img 131072 >/dev/null
"$build/zandrel-image" label openbsd.img 64 --typename 'SCSI disk' --part a:60000:64:7 \
  --part b:8000:60064:1 --part c:131072:0:0 >/dev/null
check_disk openbsd openbsd.img "start=63, size=131009, type=a6, bootable"
[[ $("$build/zandrel-report" --sfdisk --sectors 131072 openbsd.txt) == *"absolute offsets"* ]] ||
  fail "openbsd: no word of absolute offsets"

# The same OpenBSD label scanned on a copy of twice the disk: c, the old disk from 0, fits
# behind the slice's start now, yet a and b start at and past it: the rows still count from
# the disk; c is no longer the whole disk, and the slice ends where b ends.
"$build/zandrel-image" blank openbsd-big.img 262144 >/dev/null
"$build/zandrel-image" label openbsd-big.img 64 --typename 'SCSI disk' --part a:60000:64:7 \
  --part b:8000:60064:1 --part c:131072:0:0 >/dev/null
check_disk openbsd-big openbsd-big.img "start=63, size=68001, type=a6, bootable"

# A table still on the disk, given with --mbr as sfdisk's dump and as the first sector: a
# label nested in its Linux partition (entry 3) is not proposed, one in its a5 entry (2) is
# that slice, and a third label gets the free entry 1; the other entries are written again
# in their own slots.
"$build/zandrel-image" blank nested.img 131072 >/dev/null
printf 'label: dos\nlabel-id: 0x11112222\nd3 : start=1, size=9999, type=83\nd2 : start=20000, size=30000, type=a5\n' |
  sfdisk -q nested.img
"$build/zandrel-image" label nested.img 33 --part a:5000:32:7 --part c:5000:32:0 >/dev/null
"$build/zandrel-image" label nested.img 20001 --part a:30000:20000:7 --part c:30000:20000:0 >/dev/null
"$build/zandrel-image" label nested.img 60001 --part c:10000:60000:0 >/dev/null
scan nested.img -SUPER >nested.txt
sfdisk --dump nested.img >nested.dump
dd if=nested.img of=nested.mbr bs=512 count=1 status=none
expected=$'label: dos\nlabel-id: 0x11112222\nunit: sectors\nDEV2 : start=20000, size=30000, type=a5\nDEV3 : start=1, size=9999, type=83\nDEV1 : start=60000, size=10000, type=a5, bootable'
for mbr in nested.dump nested.mbr; do
  proposal=$("$build/zandrel-report" --sfdisk --mbr "$mbr" --sectors 131072 nested.txt)
  [[ $(commands <<<"$proposal") == "$expected" ]] || fail "nested, --mbr $mbr: $proposal"
  [[ $proposal == *"LBA 32): not proposed: nested: its sector, LBA 33, lies in the MBR's entry 3"* ]] ||
    fail "nested, --mbr $mbr: the nested label is not named"
done
cp nested.img nested-copy.img
sfdisk -q nested-copy.img <<<"$proposal" >/dev/null 2>&1 || fail "nested: sfdisk refused the proposal"
[[ $(sfdisk --dump nested-copy.img | grep '^nested-copy.img' | tr -s ' ' | sed 's/= /=/g') == \
   $'nested-copy.img1 : start=60000, size=10000, type=a5, bootable\nnested-copy.img2 : start=20000, size=30000, type=a5\nnested-copy.img3 : start=1, size=9999, type=83' ]] ||
  fail "nested: the copy's table is not the proposal's, each entry in its slot"
[[ $(scan nested-copy.img -SUPER | labels) == "$(labels <nested.txt)" ]] || fail "nested: the copy's labels differ"

# An extended partition holds logical ones from a sector of its own, which sfdisk writes
# anew for an extended entry: given its MBR in either form, the proposal is refused.
"$build/zandrel-image" blank extended.img 262144 >/dev/null
printf 'label: dos\nstart=2048, size=59392, type=c\nstart=61440, size=69632, type=5\nstart=63488, size=8192, type=83\nstart=73728, size=8192, type=83\n' |
  sfdisk -q extended.img
"$build/zandrel-image" label extended.img 140001 --part c:20000:140000:0 >/dev/null
scan extended.img -SUPER >extended.txt
sfdisk --dump extended.img >extended.dump
dd if=extended.img of=extended.mbr bs=512 count=1 status=none
grep -v 'extended.img[56]' extended.dump >extended-only.dump
for mbr in extended.mbr extended.dump extended-only.dump; do
  err=$("$build/zandrel-report" --sfdisk --mbr "$mbr" extended.txt 2>&1 >/dev/null)
  code=$?
  case $mbr in
    extended.dump) want="a logical partition" ;;
    *) want="an extended partition (type 05), which holds the logical partitions" ;;
  esac
  [[ $code -eq 1 && $err == "zandrel-report: $mbr: "*"$want"* ]] || fail "extended, --mbr $mbr: $code [$err]"
done

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "zandrel-report on real disks: all as expected"
