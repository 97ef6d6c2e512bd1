#!/usr/bin/env bash
# Installs the build into a scratch prefix, validates the desktop entry and
# the AppStream metadata, then starts the installed program as a user would:
# from a prefix it may not write, with a fresh XDG_DATA_HOME and no display.
# Its books must appear in $XDG_DATA_HOME/fynmoor (or ~/.local/share/fynmoor
# without it) and nothing may be written into the prefix.
#   test_install.sh BUILD_DIR
set -uo pipefail
build=$1
work=$(mktemp -d)
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT
prefix=$work/prefix
id=org.fynmoor.Fynmoor
failures=0
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}

cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 || {
  cat "$work/install.log" >&2
  echo "FAILED: cmake --install" >&2
  exit 1
}
for f in bin/fynmoor bin/zntsql share/applications/$id.desktop share/icons/hicolor/scalable/apps/$id.svg \
         share/metainfo/$id.metainfo.xml; do
  [ -f "$prefix/$f" ] || fail "not installed: $f"
done
[ -x "$prefix/bin/fynmoor" ] || fail "bin/fynmoor is not executable"

desktop-file-validate "$prefix/share/applications/$id.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$prefix/share/metainfo/$id.metainfo.xml" >"$work/appstream.log" 2>&1 ||
  fail "appstreamcli validate: $(cat "$work/appstream.log")"
grep -q '^Categories=Office;Finance;$' "$prefix/share/applications/$id.desktop" || fail "categories"
grep -q "<release version=\"[0-9]" "$prefix/share/metainfo/$id.metainfo.xml" || fail "the release has no version"

grep -q '^Exec=fynmoor$' "$prefix/share/applications/$id.desktop" || fail "the entry does not start fynmoor"
[ "$("$prefix/bin/fynmoor" --version 2>&1)" = "$("$build/app/Fyn" --version)" ] || fail "the installed fynmoor --version"

# The installed program, from a read-only prefix.
chmod -R a-w "$prefix"
(cd "$prefix" && find . | sort) >"$work/before.txt"
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM FYN_HOME
mkdir -p "$work/home"
export HOME=$work/home XDG_DATA_HOME=$work/xdg
"$prefix/bin/fynmoor" --screenshot "$work/main.png" >"$work/run.log" 2>&1 || fail "fynmoor --screenshot: $(cat "$work/run.log")"
[ -s "$work/main.png" ] || fail "no picture of the main window"
[ -f "$XDG_DATA_HOME/fynmoor/ZNTConfig.ZNTCfg" ] || fail "no configuration in \$XDG_DATA_HOME/fynmoor"
[ -d "$XDG_DATA_HOME/fynmoor/Info" ] || fail "no folder Info in \$XDG_DATA_HOME/fynmoor"
[ "$(stat -c %a "$XDG_DATA_HOME/fynmoor")" = 700 ] || fail "the data folder is readable by others"
# The installed shell finds the same books without being told.
out=$("$prefix/bin/zntsql" --csv -c "SELECT COUNT(*) AS N FROM Accounts" 2>"$work/zntsql.err")
[ "$out" = "$(printf 'N\n0')" ] || fail "zntsql on the installed books: '$out' $(cat "$work/zntsql.err")"

# Without XDG_DATA_HOME the books go to ~/.local/share/fynmoor.
unset XDG_DATA_HOME
"$prefix/bin/fynmoor" --screenshot "$work/main2.png" >"$work/run2.log" 2>&1 || fail "fynmoor without XDG_DATA_HOME"
[ -f "$HOME/.local/share/fynmoor/ZNTConfig.ZNTCfg" ] || fail "no configuration in ~/.local/share/fynmoor"

(cd "$prefix" && find . | sort) >"$work/after.txt"
diff "$work/before.txt" "$work/after.txt" >&2 || fail "the installed program wrote into its prefix"

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)" >&2
  exit 1
fi
echo "install: all checks passed"
