# What the scripts of zandrel-report's tests share, sourced once their arguments are read:
# `needs TOOL...` (a missing tool skips the test, 77, and fails it under CI=true), `fail`
# that counts the checks that failed, and a scratch folder, made the working folder and
# removed at the end.
needs() {
  local tool
  for tool; do
    if ! command -v "$tool" >/dev/null; then
      echo "$tool is not installed"
      [ "${CI:-}" = true ] && exit 1
      exit 77
    fi
  done
}
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" || exit 1
