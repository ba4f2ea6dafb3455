#!/usr/bin/env bash
# The bash completions of zandrel, zandrel-image and zandrel-report: each file, sourced into plain bash (no
# bash-completion package needed), registers its function, and the function offers the right
# words for a table of command lines, typed in a scratch folder of images and report files.
#
# usage: completion_test.sh FOLDER   (the folder that holds the completion files)
set -uo pipefail

folder=$(cd "${1:?usage: completion_test.sh FOLDER}" && pwd)
source "$folder/zandrel" || { echo "cannot source $folder/zandrel"; exit 1; }
source "$folder/zandrel-image" || { echo "cannot source $folder/zandrel-image"; exit 1; }
source "$folder/zandrel-report" || { echo "cannot source $folder/zandrel-report"; exit 1; }

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

[[ $(complete -p zandrel 2>/dev/null) == 'complete -F _zandrel zandrel' ]] ||
  fail "zandrel's completion is not registered: $(complete -p zandrel 2>&1)"
[[ $(complete -p zandrel-image 2>/dev/null) == 'complete -F _zandrel_image zandrel-image' ]] ||
  fail "zandrel-image's completion is not registered: $(complete -p zandrel-image 2>&1)"
[[ $(complete -p zandrel-report 2>/dev/null) == 'complete -F _zandrel_report zandrel-report' ]] ||
  fail "zandrel-report's completion is not registered: $(complete -p zandrel-report 2>&1)"

# Completes `line` (words split at blanks; a line ending in a blank completes an empty word)
# with the function its first word registered, and expects the words `expected`, in any order.
expect() {
  local line=$1 expected=$2 function got
  read -r -a COMP_WORDS <<<"$line"
  [[ $line == *' ' ]] && COMP_WORDS+=('')
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE=$line COMP_POINT=${#line}
  function=$(complete -p "${COMP_WORDS[0]}" | sed -n 's/.*-F \([^ ]*\) .*/\1/p')
  COMPREPLY=()
  "$function" "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | sort | tr '\n' ' ')
  expected=$(printf '%s\n' $expected | sed '/^$/d' | sort | tr '\n' ' ')
  [[ $got == "$expected" ]] || fail "'$line': expected [$expected], got [$got]"
}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" || exit 1
mkdir images
touch disk.img images/sample.img REPORT.TXT old.txt notes.md

# zandrel: the disk word first, in capitals whatever is typed, or a path.
expect 'zandrel ' '1 2 3 4 PM PS SM SS --help --version --json --from-lba --whole-disk'
expect 'zandrel p' 'PM PS'
expect 'zandrel s' 'SM SS'
expect 'zandrel --' '--help --version --json --from-lba --whole-disk'
# --json, once, first or anywhere after the disk word; the disk word follows it.
expect 'zandrel --json ' '1 2 3 4 PM PS SM SS'
expect 'zandrel --json 1 --' '--from-lba --whole-disk'
expect 'zandrel 1 --' '--json --from-lba --whole-disk'
expect 'zandrel --json 1 ' '-SUPER REPORT.TXT old.txt images/'
expect 'zandrel ./' './disk.img ./images/ ./REPORT.TXT ./old.txt ./notes.md'
expect 'zandrel ./i' './images/'
expect 'zandrel images/' 'images/sample.img'
# Under /dev/ only block devices and folders: never a character device such as /dev/null.
expect 'zandrel /dev/nul' ''
expect 'zandrel /dev/zer' ''
block=$(find /dev -maxdepth 1 -type b -name 'loop[0-9]*' 2>/dev/null | sort | head -n 1)
[ -n "$block" ] && expect "zandrel $block" "$block"
# Then -SUPER and report files, NAME.TXT in any case, with or without +; numbers are left alone.
expect 'zandrel 1 ' '-SUPER REPORT.TXT old.txt images/'
expect 'zandrel PM 0 100 -' '-SUPER'
expect 'zandrel 1 -s' '-SUPER'
expect 'zandrel 1 -SUPER ' 'REPORT.TXT old.txt images/'
expect 'zandrel 1 -super -' ''
expect 'zandrel 1 R' 'REPORT.TXT'
expect 'zandrel 1 +' '+REPORT.TXT +old.txt +images/'
expect 'zandrel ./disk.img 0 10 +o' '+old.txt'
expect 'zandrel 1 1' ''
expect 'zandrel --help ' ''
expect 'zandrel --version ' ''

# zandrel-image: the command, the image, then the command's options, each offered once.
expect 'zandrel-image ' 'sample blank label super'
expect 'zandrel-image s' 'sample super'
expect 'zandrel-image sample d' 'disk.img'
expect 'zandrel-image sample x.img ' '--sectors --size --random --force'
expect 'zandrel-image sample x.img --size ' '64M 1G 4G'
expect 'zandrel-image sample x.img --size 1G --' '--random --force'
expect 'zandrel-image sample x.img --sectors 99999 --force ' '--random'
expect 'zandrel-image blank x.img ' ''
expect 'zandrel-image blank x.img 1000 ' '--force'
expect 'zandrel-image label x.img 63 ' '--typename --part'
expect 'zandrel-image label x.img 63 --part a:100:0:7 --' '--typename --part'
expect 'zandrel-image label x.img 63 --part ' ''
expect 'zandrel-image super x.img 63 --size 100 --' '--bsize --sbsize --time --mount --sblkno'
expect 'zandrel-image super x.img 63 --bsize ' ''
expect 'zandrel-image other x.img 1 ' ''

# zandrel-report: the mode, then report files; each mode's options each once.
expect 'zandrel-report ' '--json --sfdisk --fdisk --disklabel --help --version'
expect 'zandrel-report --s' '--sfdisk'
expect 'zandrel-report --json R' 'REPORT.TXT'
expect 'zandrel-report --sfdisk -' '--mbr --sectors --type'
expect 'zandrel-report --sfdisk --mbr d' 'disk.img'
expect 'zandrel-report --sfdisk --mbr x --' '--sectors --type'
expect 'zandrel-report --sfdisk --type ' 'a5 a6 a9'
expect 'zandrel-report --fdisk -' '--mbr --sectors --slice'
expect 'zandrel-report --disklabel --slice 63 -' '--mbr --sectors'
expect 'zandrel-report --fdisk --slice ' ''
expect 'zandrel-report --sfdisk --sectors ' ''
expect 'zandrel-report --json -' ''
expect 'zandrel-report --help ' ''

if [ "$failures" -gt 0 ]; then
  echo "$failures completion(s) wrong"
  exit 1
fi
echo "completions: all as expected"
