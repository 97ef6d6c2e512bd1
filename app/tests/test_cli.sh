#!/usr/bin/env bash
# The command-line conventions of the program and of the SQL shell, run as a
# user without a display runs them: --help and --version answer on standard
# output with status 0 and touch no data; an unknown option prints the usage
# on standard error and ends with status 2.
#   test_cli.sh FYN ZNTSQL
set -uo pipefail
fyn=$1
zntsql=$2
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}

# run NAME EXPECTED_STATUS COMMAND...: standard output and error into $work/NAME.out / .err
run() {
  local name=$1 expected=$2
  shift 2
  "$@" >"$work/$name.out" 2>"$work/$name.err"
  local status=$?
  [ "$status" -eq "$expected" ] || fail "$name: status $status, expected $expected; stderr: $(cat "$work/$name.err")"
}

mkdir "$work/home"
# The home folder given must stay untouched by every call below.
for tool in fyn zntsql; do
  bin=${!tool}
  run "$tool-help" 0 "$bin" --home "$work/home" --help
  [ -s "$work/$tool-help.out" ] || fail "$tool --help printed nothing"
  [ -s "$work/$tool-help.err" ] && fail "$tool --help wrote on standard error: $(cat "$work/$tool-help.err")"
  grep -q '^usage: ' "$work/$tool-help.out" || fail "$tool --help has no usage line"

  run "$tool-version" 0 "$bin" --version
  grep -Eq 'Fynmoor [0-9]+\.[0-9]+\.[0-9]+' "$work/$tool-version.out" ||
    fail "$tool --version: $(cat "$work/$tool-version.out")"
  [ -s "$work/$tool-version.err" ] && fail "$tool --version wrote on standard error"

  run "$tool-bogus" 2 "$bin" --home "$work/home" --frobnicate
  [ -s "$work/$tool-bogus.out" ] && fail "$tool --frobnicate wrote on standard output"
  grep -q -- '--frobnicate' "$work/$tool-bogus.err" || fail "$tool does not name the unknown option"
  grep -q '^usage: ' "$work/$tool-bogus.err" || fail "$tool prints no usage for an unknown option"
done

# The program's version line is exactly its name and version.
grep -Eqx 'Fynmoor [0-9]+\.[0-9]+\.[0-9]+' "$work/fyn-version.out" || fail "Fyn --version: $(cat "$work/fyn-version.out")"
# Every option the program takes is in its usage.
for option in --home --screenshot --theme --window --report --sql --count --pdf --title --backup --restore --help --version; do
  grep -q -- "$option" "$work/fyn-help.out" || fail "Fyn --help does not mention $option"
done
# A stray argument is refused too, and a value option without its value.
run fyn-stray 2 "$fyn" --home "$work/home" stray
run fyn-novalue 2 "$fyn" --home "$work/home" --screenshot
grep -q 'needs a file' "$work/fyn-novalue.err" || fail "Fyn --screenshot without a file: $(cat "$work/fyn-novalue.err")"

[ -z "$(ls -A "$work/home")" ] || fail "the home folder was touched: $(ls -A "$work/home")"

# Backups from the command line: none of books that do not exist, and a
# round trip through a dated archive in a folder.
run fyn-nobooks 1 "$fyn" --home "$work/home" --backup "$work"
grep -q 'there are no books' "$work/fyn-nobooks.err" || fail "--backup without books: $(cat "$work/fyn-nobooks.err")"
[ -z "$(ls -A "$work/home")" ] || fail "--backup without books made some: $(ls -A "$work/home")"
run fyn-both 2 "$fyn" --home "$work/home" --backup a --restore b
run fyn-start 0 "$fyn" --home "$work/home" --screenshot "$work/main.png"
run zntsql-add 0 "$zntsql" --home "$work/home" -c "INSERT INTO Accounts (_AccNo, _Name, _Type) VALUES ('1', 'Main', 'CASH')"
mkdir "$work/backups"
run fyn-backup 0 "$fyn" --home "$work/home" --backup "$work/backups"
archive=$(ls "$work/backups"/Fynmoor\ backup\ *.tar.gz 2>/dev/null | head -1)
[ -n "$archive" ] || fail "no dated archive in the folder: $(ls "$work/backups")"
run zntsql-delete 0 "$zntsql" --home "$work/home" -c "DELETE FROM Accounts"
run fyn-restore 0 "$fyn" --home "$work/home" --restore "$archive"
run zntsql-read 0 "$zntsql" --home "$work/home" --csv -c "SELECT _Name FROM Accounts"
[ "$(cat "$work/zntsql-read.out")" = "$(printf '_Name\nMain')" ] || fail "restored rows: $(cat "$work/zntsql-read.out")"
ls -d "$work/home/Before restore "* >/dev/null 2>&1 || fail "the previous files were not kept"
run fyn-notbackup 1 "$fyn" --home "$work/home" --restore "$work/main.png"
grep -q 'not a Fynmoor backup\|damaged' "$work/fyn-notbackup.err" || fail "a picture restored: $(cat "$work/fyn-notbackup.err")"

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)" >&2
  exit 1
fi
echo "command line: all checks passed"
