#!/usr/bin/env bash
# Runs the commands of the rescue walk-through doc/rescue.md, as they stand there, in a new
# empty folder, and prints a transcript: each command after "$ ", then what it printed,
# standard output and standard error together. tests/system/install compares the transcript with the
# page's console blocks, so the page shows what its commands really print.
#
# Needs root (losetup), free loop devices, zandrel, zandrel-report and zandrel-image on PATH,
# and the Debian packages makefs, fdisk (sfdisk, fdisk, partx), mount (losetup), sleuthkit
# (fsstat, fls, icat, tsk_recover, mmls) and jq. The folder and every loop device set up on
# one of its images are removed at the end, however the script ends.
set -uo pipefail

for tool in zandrel zandrel-report zandrel-image makefs sfdisk fdisk partx losetup fsstat fls icat \
            tsk_recover mmls jq truncate dd cp; do
  command -v "$tool" >/dev/null || { echo "walkthrough.sh: missing tool: $tool" >&2; exit 1; }
done
[ "$(id -u)" -eq 0 ] || { echo "walkthrough.sh: needs root for losetup" >&2; exit 1; }

work=$(mktemp -d)
cleanup() {
  local image device
  for image in "$work"/*.img; do
    for device in $(losetup --noheadings --output NAME --associated "$image" 2>/dev/null); do
      losetup --detach "$device"
    done
  done
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"

# One command a line, in the page's order; each runs in this shell, so that the variables
# and the exports of one reach the next. Standard input is /dev/null: no command may read
# this list.
while IFS= read -r command <&3; do
  printf '$ %s\n' "$command"
  eval "$command" </dev/null 2>&1
done 3<<'COMMANDS'
export TZ=UTC LC_ALL=C
mkdir -p root/etc home/alice
printf '/dev/ada0s1a / ufs rw 1 1\n/dev/ada0s1b none swap sw 0 0\n/dev/ada0s1e /home ufs rw 2 2\n' > root/etc/fstab
printf 'Chapter 1. Why backups matter.\n' > home/alice/thesis.txt
makefs -t ffs -T 1600000000 -o version=1,bsize=16384,fsize=2048 -s 16m root.img root
makefs -t ffs -T 1600000000 -o version=1,bsize=8192,fsize=1024 -s $((90048 * 512)) home.img home
truncate -s 64M disk.img
printf 'label: dos\nlabel-id: 0x5a4e4452\n\nstart=63, type=a5\n' | sfdisk -q disk.img
printf '%s\n' b y n a 63 +32767 t a 7 n b 32831 +8191 t b 1 n e 41023 '' t e 7 w | fdisk disk.img > /dev/null
dd if=root.img of=disk.img bs=512 skip=16 seek=$((63 + 16)) conv=notrunc status=none
dd if=home.img of=disk.img bs=512 seek=41023 conv=notrunc status=none
partx --show --output NR,START,END,SECTORS,TYPE,SCHEME disk.img
dd if=/dev/zero of=disk.img bs=512 count=1 conv=notrunc status=none
partx --show --output NR,START,END,SECTORS,TYPE,SCHEME disk.img
ZANDREL_DISK1=disk.img zandrel 1 rescue.txt
a=$(losetup --find --show --read-only --offset $((63 * 512)) --sizelimit $((32768 * 512)) disk.img)
e=$(losetup --find --show --read-only --offset $((41023 * 512)) --sizelimit $((90049 * 512)) disk.img)
fsstat "$a" | sed -n 1,19p
fls -r "$a"
fls -r "$e"
icat "$e" 4
fsstat -o 63 disk.img | grep 'Fragment Size'
tsk_recover -a -o 41023 disk.img home-copy
cat home-copy/alice/thesis.txt
zandrel-report --sfdisk --sectors "$(($(stat -c %s disk.img) / 512))" RESCUE.TXT > slices.sfdisk
cat slices.sfdisk
cp disk.img repaired.img
r=$(losetup --find --show --partscan repaired.img)
sfdisk -q "$r" < slices.sfdisk
sfdisk -d "$r" | grep -o 'start=.*'
partx --show --output NR,START,END,SECTORS,TYPE,SCHEME "$r"
ZANDREL_DISK1="$r" zandrel 1 -SUPER
losetup -d "$r"
cp disk.img lost.img
dd if=/dev/zero of=lost.img bs=512 seek=64 count=1 conv=notrunc status=none
ZANDREL_DISK1=lost.img zandrel 1 | tail -n 3
zandrel --json ./lost.img > lost.json
zandrel-report --sfdisk lost.json > lost.sfdisk
grep -v '^#' lost.sfdisk
zandrel-report --fdisk lost.json > label.sh
grep '^# [a-h]: \|^# LBA' label.sh
cp lost.img rebuilt.img
sfdisk -q rebuilt.img < lost.sfdisk
sh label.sh rebuilt.img
partx --show --output NR,START,END,SECTORS,TYPE,SCHEME rebuilt.img
fls -r -o 41023 rebuilt.img
makefs -t ffs -T 1600000000 -o version=1,bsize=16384,fsize=2048 -s 16m disk3.img root
makefs -t ffs -T 1600000000 -o version=1,bsize=16384,fsize=2048 -s 16m home3.img home
truncate -s 40M disk3.img
dd if=home3.img of=disk3.img bs=512 seek=32768 conv=notrunc status=none
zandrel-image label disk3.img 1 --typename 'SCSI disk' --part a:32768:0:7 --part c:81920:0:0 --part e:32768:32768:7
printf '\x55\xaa' | dd of=disk3.img bs=1 seek=510 conv=notrunc status=none
partx --show disk3.img
ZANDREL_DISK1=disk3.img zandrel 1 -SUPER | tail -n 6
ZANDREL_DISK1=disk3.img zandrel 1 -SUPER | zandrel-report --sfdisk | grep 'not proposed'
mmls disk3.img
d=$(losetup --find --show --read-only --offset $((32768 * 512)) --sizelimit $((32768 * 512)) disk3.img)
fls -r "$d"
losetup -d "$d"
mkdir -p data/src
printf 'int main(void) { return 0; }\n' > data/src/main.c
makefs -t ffs -T 1600000000 -o version=1,bsize=16384,fsize=2048 -s 8m base.img root > /dev/null
makefs -t ffs -T 1600000000 -o version=2,bsize=16384,fsize=2048 -s 16m data.img data > /dev/null
truncate -s 32M disk4.img
dd if=base.img of=disk4.img bs=512 skip=16 seek=$((2048 + 16)) conv=notrunc status=none
dd if=data.img of=disk4.img bs=512 skip=16 seek=$((18432 + 16)) conv=notrunc status=none
ZANDREL_DISK1=disk4.img zandrel 1 > DISK4.TXT
zandrel --json ./disk4.img 2> /dev/null > disk4.json
jq -c '.superblocks[] | select(.copy_of_previous | not) | .fs | {ufs, start_lba, size_sectors, fragment_size}' disk4.json
zandrel-report --sfdisk --sectors 65536 DISK4.TXT | grep -v '^#'
zandrel-report --sfdisk disk4.json > disk4.sfdisk
grep -v '^#' disk4.sfdisk
zandrel-report --fdisk disk4.json > label4.sh
cp disk4.img rebuilt4.img
sfdisk -q rebuilt4.img < disk4.sfdisk
sh label4.sh rebuilt4.img
partx --show --output NR,START,END,SECTORS,TYPE,SCHEME rebuilt4.img
fls -r -o 2048 rebuilt4.img
grep -A2 '^# type=' slices.sfdisk
zandrel --json ./disk.img 2> /dev/null | jq -c '.labels[] | {lba, counts_from, d_typename: .fields.d_typename, d_version: .fields.d_version}'
mkdir -p projects/notes
printf 'Minutes of the meeting.\n' > projects/notes/minutes.txt
makefs -t ffs -T 1600000000 -o version=1,bsize=32768,fsize=4096 -s 16m projects.img projects
truncate -s 32M disk2.img
dd if=projects.img of=disk2.img bs=512 seek=2048 conv=notrunc status=none
dd if=/dev/zero of=disk2.img bs=512 seek=$((2048 + 16)) count=8 conv=notrunc status=none
ZANDREL_DISK1=disk2.img zandrel 1
fsstat -o 2096 disk2.img | grep 'Fragment Size'
fsstat -o 2048 disk2.img
dd if=disk2.img of=fs.img bs=512 skip=2048 count=32768 status=none
dd if=fs.img of=fs.img bs=512 skip=64 seek=16 count=8 conv=notrunc status=none
fsstat fs.img | sed -n 1,19p
fls -r fs.img
tsk_recover -a fs.img projects-saved
cat projects-saved/notes/minutes.txt
losetup -d "$a" "$e"
COMMANDS
