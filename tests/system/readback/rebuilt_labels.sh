#!/usr/bin/env bash
# A lost label rebuilt, on copies of disks whose label is known: util-linux fdisk's BSD label
# with makefs's file systems of 1, 2 and 4 KiB fragments (UFS1, and UFS2), the rescue's disk
# of doc/rescue.md, and the project's sample. Each loses its MBR and its label sector; then,
# from its text report and from its document, zandrel-report --sfdisk's proposal and the
# script of --fdisk are applied to a copy, and a second scan must list the rebuilt label with
# each file system where the original label had it: the same start, and the file system's
# length (the row's, but for the part of a fragment that newfs leaves over). partx, mmls and
# fsstat must reach each file system on the copy, and the proto-file of --disklabel must
# hold each at its offset from the slice. The script refuses a copy without the slice, and a
# second run. Skipped (77) without a tool, unless CI=true.
#
# usage: rebuilt_labels.sh BUILD   (the folder of zandrel, zandrel-image and zandrel-report)
set -uo pipefail

build=$(cd "${1:?usage: rebuilt_labels.sh BUILD}" && pwd)
export TZ=UTC LC_ALL=C PATH=$PATH:/usr/sbin:/sbin
. "$(dirname "${BASH_SOURCE[0]}")/common.sh"
needs sfdisk fdisk partx mmls fsstat makefs jq
checked=0
mkdir -p root/etc && printf 'x\n' >root/etc/fstab

# Makes a makefs file system of `sectors` (its UFS version, fragment size, 8 to a block) and
# copies it into disk `1` at `start`, leaving its first 8 KiB, where a label may lie.
put_fs() {
  local disk=$1 start=$2 sectors=$3 version=$4 fsize=$5
  makefs -t ffs -T 1600000000 -s $((sectors * 512)) -o version="$version",bsize=$((8 * fsize)),fsize="$fsize" \
    fs.img root >/dev/null && dd if=fs.img of="$disk" bs=512 skip=16 seek=$((start + 16)) conv=notrunc status=none
}

# A disk of fdisk's BSD label in an a5 slice: `1` the image, `2` its sectors, `3` the
# slice's start, then LETTER:START:SECTORS:VERSION:FSIZE[:FS] for each partition (version 0:
# swap; FS the file system's sectors where they are fewer than the partition's).
fdisk_disk() {
  local disk=$1 sectors=$2 slice=$3 part letter start size version fsize fs commands=(b y)
  shift 3
  truncate -s $((sectors * 512)) "$disk" && printf 'label: dos\nstart=%s, type=a5\n' "$slice" | sfdisk -q "$disk" ||
    return 1
  for part in "$@"; do
    IFS=: read -r letter start size version fsize fs <<<"$part"
    commands+=(n "$letter" "$start" +$((size - 1)) t "$letter" "$([ "$version" = 0 ] && echo 1 || echo 7)")
    [ "$version" = 0 ] || put_fs "$disk" "$start" "${fs:-$size}" "$version" "$fsize" || return 1
  done
  printf '%s\n' "${commands[@]}" w | fdisk "$disk" >/dev/null 2>&1
}

scan_json() { "$build/zandrel" --json "./$1" 2>/dev/null; }

# Checks the rebuild of disk `1` (an image with its label intact), whose sectors are `2`.
check_rebuild() {
  local disk=$1 sectors=$2 slice expected ufs1 source input proposal rows script
  scan_json "$disk" >"$disk.json" || { fail "$disk: the scan failed"; return; }
  slice=$(jq '.labels[0].lba' "$disk.json")
  # Each file system of the label, by the primary superblock at its row's start: the start,
  # the file system's length, its UFS version, the row's length and the fragment size.
  expected=$(jq -r '[.superblocks[] | .fs | select(. != null)] as $fs | .labels[0].rows[] | select(.id == 7) |
      . as $row | ($fs | map(select(.start_lba == $row.start_lba)) | first) as $f | select($f != null) |
      "\(.start_lba) \($f.size_sectors) \($f.ufs) \(.size) \($f.fragment_size)"' "$disk.json" | sort -n)
  [[ -n $expected ]] || { fail "$disk: no file system in its label"; return; }
  while read -r start size ufs row fragment; do
    ((size <= row && row - size < fragment / 512)) ||
      fail "$disk: the file system at $start ($size sectors) does not fill its row of $row"
  done <<<"$expected"
  cp "$disk" lost.img
  dd if=/dev/zero of=lost.img bs=512 count=1 conv=notrunc status=none
  dd if=/dev/zero of=lost.img bs=512 seek=$((slice + 1)) count=1 conv=notrunc status=none
  "$build/zandrel" ./lost.img >lost.txt 2>/dev/null
  scan_json lost.img >lost.json
  for source in text json; do
    # A text report lists UFS1 only, and its sfdisk proposal needs the disk's size.
    if [ "$source" = text ]; then
      input=(--sectors "$sectors" lost.txt)
      rows=$(awk '$3 == 1' <<<"$expected")
    else
      input=(lost.json)
      rows=$expected
    fi
    cp lost.img copy.img
    proposal=$("$build/zandrel-report" --sfdisk "${input[@]}") || { fail "$disk ($source): no proposal"; continue; }
    grep -q "^start=$slice, " <<<"$proposal" || fail "$disk ($source): the slice is not proposed at $slice: $proposal"
    sfdisk -q copy.img <<<"$proposal" >/dev/null 2>&1 || fail "$disk ($source): sfdisk refused the proposal"
    "$build/zandrel-report" --fdisk "${input[@]}" >label.sh ||
      { fail "$disk ($source): no label to rebuild"; continue; }
    sh label.sh copy.img >/dev/null 2>label.err || fail "$disk ($source): the script failed: $(cat label.err)"
    # The second scan: each file system in a row of the rebuilt label, where it was.
    local listed
    listed=$(scan_json copy.img | jq -r --argjson slice "$slice" \
      '.labels[] | select(.lba == $slice) | .rows[] | select(.id == 7) | "\(.start_lba) \(.size)"' | sort -n)
    [[ $listed == "$(cut -d' ' -f1,2 <<<"$rows")" ]] ||
      fail "$disk ($source): the rebuilt label's file systems are [$listed], not [$(cut -d' ' -f1,2 <<<"$rows" | tr '\n' ' ')]"
    local partx_rows mmls_rows slice_line
    partx_rows=$(partx --show --noheadings --output START,SECTORS,SCHEME copy.img | awk '$3 ~ /bsd$/ { print $1, $2 }')
    mmls_rows=$(mmls -t bsd -o "$slice" copy.img 2>/dev/null | awk '$2 ~ /^[0-9]+$/ && $6 ~ /4.2BSD/ { print $3 + 0, $5 + 0 }')
    slice_line=$(mmls -t dos copy.img 2>/dev/null | awk -v s="$slice" '$3 + 0 == s && /\(0xa5\)/')
    [[ -n $slice_line ]] || fail "$disk ($source): mmls lists no a5 slice at $slice"
    while read -r start size ufs row fragment; do
      checked=$((checked + 1))
      grep -qx "$start $size" <<<"$partx_rows" || fail "$disk ($source): partx lists no partition $start+$size: $partx_rows"
      grep -qx "$start $size" <<<"$mmls_rows" || fail "$disk ($source): mmls lists no partition $start+$size: $mmls_rows"
      # Debian's makefs puts UFS2's primary 8 KiB in, where fsstat looks for UFS1's only: it is
      # pointed 64 KiB before that superblock, where it finds it.
      local at=$start
      [ "$ufs" = 2 ] && at=$((start + 16 - 128))
      # grep reads all of it: grep -q would end first, and fsstat's SIGPIPE fail the pipe.
      fsstat -o "$at" copy.img 2>&1 | grep "^File System Type: UFS $ufs$" >/dev/null ||
        fail "$disk ($source): fsstat finds no UFS $ufs at $at"
    done <<<"$rows"
    # The proto-file: each file system at its offset from the slice, c the whole slice.
    local proto
    proto=$("$build/zandrel-report" --disklabel "${input[@]}" | awk '/^  [a-h]: / && $4 == "4.2BSD" { print $3, $2 }' | sort -n)
    [[ $proto == "$(while read -r start size rest; do echo "$((start - slice)) $size"; done <<<"$rows")" ]] ||
      fail "$disk ($source): the proto-file's partitions are [$proto]"
    # Run again, the label is there: nothing is written.
    sh label.sh copy.img >/dev/null 2>label.err && fail "$disk ($source): a second run went on"
    grep -q "holds a disklabel already: nothing is rebuilt" label.err || fail "$disk ($source): [$(cat label.err)]"
  done
  # On the disk without the table, the script stops before fdisk.
  sh label.sh lost.img >/dev/null 2>label.err && fail "$disk: the script ran on a disk without the slice"
  grep -q "write the table first" label.err || fail "$disk: without the table: [$(cat label.err)]"
}

# Fragments of 1, 2 and 4 KiB in UFS1 (a, e, f), 2 KiB in UFS2 (g), and a swap partition b
# between a and e, which no superblock tells.
fdisk_disk fragments.img 65536 2048 a:2048:8192:1:1024 b:10240:4096:0:0 e:14336:8192:1:2048 \
  f:22528:8192:1:4096 g:30720:8192:2:2048 || fail "fragments: the disk was not made"
check_rebuild fragments.img 65536
# FreeBSD's usual 32 KiB blocks and 4 KiB fragments, in a slice at 63 that fills the disk.
fdisk_disk freebsd.img 131072 63 a:63:32768:1:4096 e:32831:98240:1:4096 || fail "freebsd: the disk was not made"
check_rebuild freebsd.img 131072
# The rescue's disk: 2 KiB fragments in a, 1 KiB in e, whose row is a sector longer.
fdisk_disk rescue.img 131072 63 a:63:32768:1:2048 b:32831:8192:0:0 e:41023:90049:1:1024:90048 ||
  fail "rescue: the disk was not made"
check_rebuild rescue.img 131072
# The project's sample: a and e of 2 KiB fragments, e's row a sector longer.
"$build/zandrel-image" sample sample.img >/dev/null || fail "no sample image"
check_rebuild sample.img 131072

[[ $checked -eq 19 ]] || fail "only $checked file systems checked"
if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "rebuilt labels: $checked file systems back, as expected"
