#!/usr/bin/env bash
# zandrel-report's command line: a scan piped in, a report file, the exit codes and messages
# of what it cannot read, its usage text and its refusal of a device.
#
# usage: command_line.sh BUILD   (the folder of zandrel, zandrel-image and zandrel-report)
set -uo pipefail

build=$(cd "${1:?usage: command_line.sh BUILD}" && pwd)
. "$(dirname "${BASH_SOURCE[0]}")/common.sh"

# Runs zandrel-report with the arguments; sets out, err and code.
report() {
  out=$("$build/zandrel-report" "$@" 2>err.txt)
  code=$?
  err=$(cat err.txt)
}

"$build/zandrel-image" sample sample.img >/dev/null || { echo "no sample image"; exit 1; }
ZANDREL_DISK1=sample.img "$build/zandrel" 1 SAMPLE.TXT >screen.txt || fail "the scan failed"

# The screen through a pipe, and the report file (CR LF), give the same labels.
piped=$(ZANDREL_DISK1=sample.img "$build/zandrel" 1 | "$build/zandrel-report" --json)
[[ $? -eq 0 ]] || fail "a piped scan: exit code not 0"
[[ $piped == *'"num": 131009,'* ]] || fail "a piped scan: row c's Num is missing"
report --json SAMPLE.TXT
[[ $code -eq 0 && $out == *'"line_ends": "crlf",'* ]] || fail "the report file: $code $err"
report --json - <screen.txt
[[ $code -eq 0 && $out == *'"name": "SAMPLE.TXT",'* ]] || fail "standard input: $code $err"
if command -v jq >/dev/null; then
  [[ $(jq -c '[.labels[0].lba, .labels[0].rows[2].num, .superblocks[0].write_time]' <<<"$out") == \
     '[63,131009,"2026-10-14T09:30:00Z"]' ]] || fail "jq does not read the document as expected"
fi

# The scan's document, told from a report by its content: printed again as it was read, and
# proposed from as the report is; one that is cut is refused at its line.
ZANDREL_DISK1=sample.img "$build/zandrel" --json 1 >sample.json || fail "the scan's document"
report --json sample.json
[[ $code -eq 0 && $out == "$(cat sample.json)" ]] || fail "a document printed again: $code [$err]"
# A document written as it is made, to an output that refuses it: told once, exit code 1.
if [[ -w /dev/full ]]; then
  err=$("$build/zandrel-report" --json sample.json 2>&1 >/dev/full)
  code=$?
  [[ $code -eq 1 && $err == "zandrel-report: write error: No space left on device" ]] ||
    fail "a document to a full output: $code [$err]"
fi
report --sfdisk --sectors 131072 - <sample.json
[[ $code -eq 0 && $(grep -v '^#' <<<"$out") == $'label: dos\nunit: sectors\nstart=63, size=131009, type=a5, bootable' ]] ||
  fail "the sample's proposal from its document: $code [$out] [$err]"
head -n 12 sample.json >cut.json
report --sfdisk cut.json
[[ $code -eq 1 && -z $out && $err == "zandrel-report: cut.json: line 13: not JSON: the text ends where a string was expected" ]] ||
  fail "a cut document: $code [$err]"

# What it cannot read: the line at fault, exit code 1, nothing on standard output.
head -n 30 SAMPLE.TXT >cut.txt
report --json cut.txt
[[ $code -eq 1 && -z $out && $err == "zandrel-report: cut.txt: line 31: the report ends inside a superblock block (a cut file?)" ]] ||
  fail "a cut file: $code [$err]"
printf 'Disk /dev/sda: 64 MiB\n' >other.txt
report --sfdisk other.txt
[[ $code -eq 1 && $err == "zandrel-report: other.txt: line 1: not a Zandrel report: it does not begin with its banner" ]] ||
  fail "another program's text: $code [$err]"
sed '19s/BSDFFS /BSDFFZ /' screen.txt >changed.txt
report --json changed.txt
[[ $code -eq 1 && $err == *"changed.txt: line 19: "* ]] || fail "a line that does not parse: $code [$err]"
# zandrel's notes on standard error, piped in with its report, are named as such.
"$build/zandrel-image" blank tiny.img 100 >/dev/null
ZANDREL_DISK1=tiny.img "$build/zandrel" 1 2>&1 >/dev/null | grep -q '^zandrel: nothing was searched' ||
  fail "the tiny disk gives no note on standard error"
err=$(ZANDREL_DISK1=tiny.img "$build/zandrel" 1 2>&1 | "$build/zandrel-report" --json 2>&1 >/dev/null)
[[ $err == "zandrel-report: standard input: line "*": a note of zandrel's standard error, not a report line (pipe the report alone: zandrel ... 2>/dev/null | zandrel-report)" ]] ||
  fail "a note piped in: [$err]"
report --json /dev/null
[[ $code -eq 1 && $err == *"a device, not a report"* ]] || fail "a device: $code [$err]"
report --json missing.txt
[[ $code -eq 1 && $err == "zandrel-report: missing.txt: No such file or directory" ]] || fail "a missing file: [$err]"

# Usage errors: exit code 2 and the usage text on standard error.
usage=$'usage: zandrel-report --json [REPORT]\n       zandrel-report --sfdisk [--mbr FILE] [--sectors N] [--type a5|a6|a9] [REPORT]\n       zandrel-report --fdisk|--disklabel [--mbr FILE] [--sectors N] [--slice LBA] [REPORT]\n       zandrel-report --help | --version'
for words in "" "SAMPLE.TXT" "--json --sfdisk SAMPLE.TXT" "--json --mbr x SAMPLE.TXT" \
             "--json a.txt b.txt" "--xml" "--fdisk --disklabel SAMPLE.TXT" \
             "--fdisk --type a6 SAMPLE.TXT" "--sfdisk --slice 63 SAMPLE.TXT"; do
  report $words
  [[ $code -eq 2 && -z $out && $err == "$usage" ]] || fail "usage error '$words': $code [$err]"
done
# A bad value says why before the usage text.
sectors_why='the disk'"'"'s size is a count of sectors, 1 to 12 decimal digits and not 0'
for value in 0 00 -5 " 5" 1234567890123 12x; do
  report --sfdisk --sectors "$value" SAMPLE.TXT
  [[ $code -eq 2 && -z $out && $err == "zandrel-report: --sectors \"$value\": $sectors_why"$'\n'"$usage" ]] ||
    fail "--sectors '$value': $code [$err]"
done
for value in 83 a7 A6x 0xa6 ""; do
  report --sfdisk --type "$value" SAMPLE.TXT
  [[ $code -eq 2 && -z $out && $err == "zandrel-report: --type \"$value\": a BSD slice's type, a5 (FreeBSD), a6 (OpenBSD) or a9 (NetBSD)"$'\n'"$usage" ]] ||
    fail "--type '$value': $code [$err]"
done
report --fdisk --slice 0 SAMPLE.TXT
[[ $code -eq 2 && $err == 'zandrel-report: --slice "0": the slice'"'"'s start is a sector number, 1 to 12 decimal digits and not 0'$'\n'"$usage" ]] ||
  fail "--slice 0: $code [$err]"
report --sfdisk --sectors $'1\n2' SAMPLE.TXT
[[ $code -eq 2 && $err == 'zandrel-report: --sectors "1\n2": '* ]] || fail "--sectors with a newline: [$err]"
for words in "--sfdisk --sectors" "--sfdisk SAMPLE.TXT --mbr"; do
  report $words
  [[ $code -eq 2 && $err == "zandrel-report: ${words##* } needs a value after it"$'\n'"$usage" ]] ||
    fail "usage error '$words': $code [$err]"
done
report --sfdisk --sectors 5 --sectors 6 SAMPLE.TXT
[[ $code -eq 2 && $err == "zandrel-report: --sectors is given twice"$'\n'"$usage" ]] || fail "--sectors twice: [$err]"
report --help
[[ $code -eq 0 && $out == "usage: zandrel-report --json [REPORT]"* && $out == *"never opens a disk"* ]] ||
  fail "--help: $code"
report --version
[[ $code -eq 0 && $out == $'zandrel-report 1.0\nCopyright (C) 2026 The Zandrel team. BSD-2-Clause licence.' ]] ||
  fail "--version: [$out]"

# The proposal for the sample, its --mbr file refused when it is no MBR.
report --sfdisk --sectors 131072 SAMPLE.TXT
[[ $code -eq 0 && $(grep -v '^#' <<<"$out") == $'label: dos\nunit: sectors\nstart=63, size=131009, type=a5, bootable' ]] ||
  fail "the sample's proposal: [$out]"
# A file name is one line of the proposal's first comment, whatever it holds.
cp SAMPLE.TXT $'a\nstart=0, size=1, type=83\n.txt'
report --sfdisk --sectors 131072 $'a\nstart=0, size=1, type=83\n.txt'
[[ $code -eq 0 && $(head -n 1 <<<"$out") == '# A proposal for sfdisk, made by zandrel-report from the report a\nstart=0, size=1, type=83\n.txt.' &&
   $(grep -v '^#' <<<"$out") == $'label: dos\nunit: sectors\nstart=63, size=131009, type=a5, bootable' ]] ||
  fail "a newline in the report's name: [$out]"
# --mbr takes the disk's image itself: its first sector holds the sample's slice already.
report --sfdisk --mbr sample.img SAMPLE.TXT
[[ $code -eq 0 && -z $(grep -v '^#' <<<"$out") &&
   $out == *"the MBR's entry 1 (the first sector's entry 1, type a5, LBA 63 to 131071) is this slice already: kept."* ]] ||
  fail "--mbr of the disk's image: $code [$out] [$err]"
report --sfdisk --mbr /dev/null SAMPLE.TXT
[[ $code -eq 1 && -z $out && $err == "zandrel-report: /dev/null: a device (zandrel-report never opens a disk)"* ]] ||
  fail "--mbr of a device: $code [$err]"
# The sample's file systems lie in its label: no label to rebuild, and nothing printed.
for mode in --fdisk --disklabel; do
  report $mode SAMPLE.TXT
  [[ $code -eq 1 && -z $out && $err == "zandrel-report: SAMPLE.TXT: no label to rebuild:"$'\n'"  no slice has a label to rebuild: no primary superblock lies outside the labels the report lists" ]] ||
    fail "$mode of the sample: $code [$err]"
done
printf 'label: gpt\n' >gpt.dump
report --sfdisk --mbr gpt.dump SAMPLE.TXT
[[ $code -eq 1 && $err == *'gpt.dump: line 1: a table of type "gpt", not an MBR'* ]] || fail "a GPT dump: [$err]"

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "zandrel-report's command line: all as expected"
