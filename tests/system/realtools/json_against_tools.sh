#!/usr/bin/env bash
# zandrel --json against the tools that know the formats, on disks made by real BSD systems and
# other projects' tools (../shared/realdata) and on disks made here by makefs, sfdisk and fdisk:
# jq reads each document; each file system's block and fragment size, size, last write, mount
# point, volume name and UFS version are fsstat's, its fs_id blkid's; each label's rows are the
# entries mmls lists and their absolute starts and lengths those partx lists. What no tool
# tells (where a file system or a label was put, where its rows count from, which row a file
# system lies in, a byte order) is the table's, from how each disk was made.
# Skipped (77) without a tool or the real data, unless CI=true.
#
# usage: json_against_tools.sh BUILD FIXTURES REALDATA   (the build folder; tests/fixtures;
#        ../shared/realdata beside the source tree, which ZANDREL_REALDATA overrides)
set -uo pipefail

build=$(cd "${1:?usage: json_against_tools.sh BUILD FIXTURES REALDATA}" && pwd)
fixtures=$(cd "${2:?usage: json_against_tools.sh BUILD FIXTURES REALDATA}" && pwd)
realdata=${ZANDREL_REALDATA:-${3:?usage: json_against_tools.sh BUILD FIXTURES REALDATA}}
export TZ=UTC LC_ALL=C PATH=$PATH:/usr/sbin:/sbin
skip() {
  echo "$1"
  [ "${CI:-}" = true ] && exit 1
  exit 77
}
for tool in jq fsstat mmls partx blkid sfdisk fdisk makefs gzip xz; do
  command -v "$tool" >/dev/null || skip "$tool is not installed"
done
[ -d "$realdata/bsd-made" ] && [ -d "$realdata/util-linux" ] ||
  skip "no real data at $realdata (ZANDREL_REALDATA names another folder)"
realdata=$(cd "$realdata" && pwd)
failures=0 disks=0 fs_checked=0 rows_checked=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" || exit 1

blank() { "$build/zandrel-image" blank "$1" "$2" >/dev/null; }
# Writes the real data's file `1`, unpacked, into disk `2` from LBA `3`.
put() {
  case $1 in
    *.xz) xz -dc "$realdata/$1" ;;
    *.gz) gzip -dc "$realdata/$1" ;;
    *) cat "$realdata/$1" ;;
  esac | dd of="$2" bs=512 seek="$3" conv=notrunc status=none
}
# Runs a jq command (`2`...) that prints one line a disagreement: each is a failure of `1`, and
# so is the command's own.
report() {
  local what=$1 output line
  shift
  output=$("$@") || { fail "$what: $1 failed"; return; }
  while read -r line; do [[ -n $line ]] && fail "$what: $line"; done <<<"$output"
}

# Makes NAME.img. The scan never reads the last 3000 sectors of a disk, so the small images
# lie in bigger blank ones.
make_disk() {
  case $1 in
    bsd-slice)  # the real-tool fixture: fdisk's label at 64 in the a5 slice at 63, makefs's
                # UFS1 (fragment 512) in a and UFS2 (fragment 1024) in e
      gzip -dc "$fixtures/bsd-slice.img.gz" >bsd-slice.img ;;
    fdisk-makefs)  # an a5 slice at 2048 with fdisk's nested label; makefs's UFS1 and UFS2
                   # with fragments of 1, 2 and 4 KiB in a, b, e and f, g, h, each made at a
                   # time of its own
      local commands=(b y) part start version fsize i=0
      truncate -s 32M fdisk-makefs.img &&
        printf 'label: dos\nstart=2048, type=a5\n' | sfdisk -q fdisk-makefs.img &&
        mkdir -p root/etc && printf 'x\n' >root/etc/fstab || return
      for part in a:2048:1:1024 b:10240:1:2048 e:18432:1:4096 f:26624:2:1024 g:34816:2:2048 \
                  h:43008:2:4096; do
        IFS=: read -r part start version fsize <<<"$part"
        commands+=(n "$part" "$start" +8191 t "$part" 7)
        # Its first 8 KiB, where a's would cover the label, hold nothing.
        makefs -t ffs -T $((1600000000 + 100003 * i++)) -s 4m \
          -o version="$version",bsize=$((8 * fsize)),fsize="$fsize" "$part.img" root >/dev/null &&
          dd if="$part.img" of=fdisk-makefs.img bs=512 skip=16 seek=$((start + 16)) \
            conv=notrunc status=none || return
      done
      printf '%s\n' "${commands[@]}" w | fdisk fdisk-makefs.img >/dev/null 2>&1 ;;
    floppy0)  # OpenBSD's install floppy at LBA 0: its label counts from 0, the disk's start
      blank floppy0.img 8192 && put bsd-made/openbsd-floppy.img.xz floppy0.img 0 ;;
    floppy63)  # the same floppy in an a5 slice at 63: its rows count from the slice
      blank floppy63.img 8192 && put bsd-made/openbsd-floppy.img.xz floppy63.img 63 &&
        printf 'label: dos\nstart=63, size=2880, type=a5\n' | sfdisk -q floppy63.img 2>/dev/null ;;
    dos-bsd)  # util-linux's: a label nested in a Linux partition at 32, another in an a5 at 7680
      put util-linux/dos+bsd.img.xz dos-bsd.img 0 ;;
    freebsd-label)  # a label that FreeBSD's bsdlabel wrote, at LBA 1
      blank freebsd-label.img 8192 && put bsd-made/dissect-volume-bsd.disklabel.bin freebsd-label.img 0 ;;
    bsd-made)  # file systems of real BSD systems, side by side: FreeBSD makefs's UFS1 and
               # big-endian UFS2, newfs's UFS1 (32 KiB blocks), and newfs's UFS2 little- and
               # big-endian
      blank bsd-made.img 65536 &&
        put bsd-made/freebsd-uzip-1_endian_little.ufs1.img.xz bsd-made.img 2048 &&
        put bsd-made/freebsd-uzip-1_endian_big.ufs2be.img.xz bsd-made.img 6144 &&
        put bsd-made/dissect-ffs_symlink_test1.ufs1.bin.gz bsd-made.img 10240 &&
        put bsd-made/fuse-ufs-ufs-little.ufs2.img.xz bsd-made.img 32768 &&
        put bsd-made/fuse-ufs-ufs-big.ufs2be.img.xz bsd-made.img 43008 ;;
  esac
}

# One disk a line: its name (make_disk); its labels as LBA:ROWS (the LBA before the label's
# sector, where its slice begins; ROWS "disk" or "slice", where its p_offsets count from); and
# its file systems as START:ROW[:NOTE] (the LBA where it begins; the letter of the label row it
# lies in, "-" for none). NOTE "8k": a UFS2 of makefs, whose primary superblock lies 8 KiB in,
# where fsstat looks only for UFS1's (it looks for UFS2's at 64 and 256 KiB): fsstat is pointed
# 64 KiB before that superblock, which it then reads. NOTE "be=DATE": big-endian (as
# SOURCES.md says), whose fs_time fsstat reads as 0 ("empty"), so the date SOURCES.md gives
# stands for its last write.
# Left out: freebsd-uzip-test-1 and dissect-ffs_symlink_test2 and 3, made as the ones here are;
# dissect-ffs.ufs2 and util-linux's ufs.img, newfs UFS2s like fuse-ufs's; the DragonFly
# disklabel64, a label of another kind, which the document only names; util-linux's bsd.img,
# the a5 slice's label of dos+bsd.img alone.
table='
bsd-slice     | 63:disk           | 63:a 36927:e:8k
fdisk-makefs  | 2048:disk         | 2048:a 10240:b 18432:e 26624:f:8k 34816:g:8k 43008:h:8k
floppy0       | 0:disk            | 0:a
floppy63      | 63:slice          | 63:a
dos-bsd       | 32:disk 7680:disk | -
freebsd-label | 0:disk            | -
bsd-made      | -                 | 2048:- 6144:-:be=2016-09-30 10240:- 32768:- 43008:-:be=2024-08-04
'

# Each label's rows against mmls (the entries as stored) and partx (absolute).
check_labels() {
  local name=$1 disk=$2 doc=$3 labels=$4 label lba counts want have start sectors bytes type scheme
  have=$(jq -c '[.labels[].lba]' "$doc")
  want=$(for label in $labels; do echo "${label%%:*}"; done | grep -v '^-$' | jq -sc .)
  [[ $have == "$want" ]] || fail "$name: labels at $have, not at $want"
  for label in $labels; do
    [[ $label == - ]] && continue
    IFS=: read -r lba counts <<<"$label"
    want=$(mmls -a -t bsd -o "$lba" "$disk" | awk '$2 ~ /^[0-9]+$/ {
        printf "{\"letter\": \"%s\", \"lba\": %d, \"size\": %d}\n", substr("abcdefghijklmnop", $2 + 1, 1), $3, $5 }' |
      jq -sc 'sort_by(.letter)')
    have=$(jq -c --argjson lba "$lba" \
      '[.labels[] | select(.lba == $lba) | .rows[] | {letter, lba, size}]' "$doc")
    [[ $have == "$want" ]] || fail "$name: the label at $lba has rows $have; mmls lists $want"
    rows_checked=$((rows_checked + $(jq length <<<"$want")))
    report "$name: the label at $lba" jq -r --argjson lba "$lba" --arg counts "$counts" '
        .labels[] | select(.lba == $lba) |
        (select(.counts_from != $counts) | "counts from the \(.counts_from), not the \($counts)"),
        (.rows[] | select(.start_lba != .lba + (if $counts == "slice" then $lba else 0 end)) |
         "row \(.letter) starts at \(.start_lba), stored as \(.lba)")' "$doc"
  done
  # partx --bytes: START SECTORS SIZE TYPE SCHEME. A BSD label's entry is a row; an a5 entry
  # is a slice whose label the document holds. libblkid lists a label's used entries but those
  # that are its slice itself: none of the floppy's, and on floppy0, whose boot sector ends in
  # 55 AA, it reads an empty MBR and no label.
  while read -r start sectors bytes type scheme; do
    if [[ $scheme == *bsd ]]; then
      jq -e --argjson s "$start" --argjson n "$sectors" --argjson b "$bytes" \
        'any(.labels[].rows[]; .start_lba == $s and .size == $n and .size_bytes == $b)' "$doc" \
        >/dev/null || fail "$name: partx's $scheme entry $start+$sectors ($bytes bytes) is no row"
    elif [[ $scheme == dos && $type == 0xa5 ]]; then
      jq -e --argjson s "$start" 'any(.labels[]; .lba == $s)' "$doc" >/dev/null ||
        fail "$name: no label in partx's a5 slice at $start"
    fi
  done < <(partx --show --bytes --noheadings -o START,SECTORS,SIZE,TYPE,SCHEME "$disk" 2>/dev/null)
}

# Each file system's fs object against fsstat's and blkid's account of it.
check_file_systems() {
  local name=$1 disk=$2 doc=$3 fs start row note at info uuid want
  for fs in $4; do
    [[ $fs == - ]] && continue
    IFS=: read -r start row note <<<"$fs"
    at=$start
    [[ $note == 8k ]] && at=$((start + 16 - 128))  # its superblock, less fsstat's 64 KiB
    info=$(fsstat -o "$at" "$disk" 2>/dev/null)
    [[ $info == *"File System Type: UFS"* ]] || { fail "$name: fsstat finds no UFS at $at"; continue; }
    fs_checked=$((fs_checked + 1))
    uuid=$(blkid -p -o export -O $((start * 512)) "$disk" | sed -n 's/^UUID=//p')
    want=$(jq -n --arg info "$info" --arg uuid "$uuid" --arg note "$note" '
      def field($key): $info | split("\n") | map(select(startswith($key + ": "))) | first |
                       .[($key | length) + 2:];
      (field("Fragment Range") | split(" - ") | map(tonumber)) as $range |
      (field("Fragment Size") | tonumber) as $fsize |
      ($range[1] + 1) as $fragments |
      {ufs: (field("File System Type") | ltrimstr("UFS ") | tonumber),
       byte_order: (if $note | startswith("be=") then "big" else "little" end),
       block_size: (field("Block Size") | tonumber), fragment_size: $fsize,
       size_fragments: $fragments, size_sectors: ($fragments * $fsize / 512),
       size_bytes: ($fragments * $fsize), mount: field("Last Mount Point"),
       volume_name: field("Volume Name"),
       id: [$uuid[0:8], $uuid[8:16]] | map(explode | reduce .[] as $c (0;
             . * 16 + ($c - (if $c >= 97 then 87 else 48 end)))),
       write_time: (if $note | startswith("be=") then null else
                      field("Last Written") | sub(" \\(UTC\\)$"; "Z") | sub(" "; "T") end)}
      | if .write_time == null then del(.write_time) else . end')
    report "$name: the file system at $start" \
      jq -r --argjson start "$start" --arg row "$row" --arg note "$note" --argjson want "$want" '
        first(.superblocks[] | select(.fs.start_lba == $start) | .fs) // null |
        if . == null then "no file system begins at \($start)" else . as $fs |
          ($want | to_entries[] | select($fs[.key] != .value) |
           "\(.key) is \($fs[.key] | tojson), not \(.value | tojson)"),
          (select(($fs.in_label_row.letter // "-") != $row) |
           "it lies in row \($fs.in_label_row.letter // "-"), not \($row)"),
          (select($note | startswith("be=")) | select($fs.write_time[0:10] != $note[3:]) |
           "its last write \($fs.write_time) is not on \($note[3:])")
        end' "$doc"
  done
}

while IFS='|' read -r name labels file_systems; do
  name=${name// /}
  [[ -z $name ]] && continue
  make_disk "$name" || { fail "$name: the disk could not be made"; continue; }
  "$build/zandrel" --json "./$name.img" >"$name.json" 2>/dev/null ||
    { fail "$name: zandrel --json ended with $?"; continue; }
  jq -en 'input | .schema == "zandrel-report" and .source == "scan" and .scan.exit_code == 0' \
    "$name.json" >/dev/null || { fail "$name: jq reads no document of a whole scan"; continue; }
  check_labels "$name" "$name.img" "$name.json" "$labels"
  check_file_systems "$name" "$name.img" "$name.json" "$file_systems"
  disks=$((disks + 1))
done <<<"$table"
[[ $disks -eq $(grep -c '|' <<<"$table") ]] || fail "only $disks of the table's disks were checked"

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "zandrel --json on $disks disks: $fs_checked file systems and $rows_checked label rows as fsstat, blkid, mmls and partx tell them"
