#!/usr/bin/env bash
# Builds the .deb from the build tree, installs it into this machine with dpkg, runs the
# installed program, and removes the package again. Exit 77: skipped.
#   test-deb.sh BUILD_DIR
set -euo pipefail
BUILD=$(cd "$1" && pwd)
SKIP=77

[ "$(id -u)" -eq 0 ] || { echo "skip: installing a package needs root"; exit $SKIP; }
command -v dpkg >/dev/null && command -v dpkg-deb >/dev/null || { echo "skip: no dpkg here"; exit $SKIP; }
if dpkg-query -W -f='${Status}' dravolink 2>/dev/null | grep -q "install ok installed"; then
  echo "skip: dravolink is installed on this machine already; the test leaves it alone"
  exit $SKIP
fi

WORK=$(mktemp -d)
installed=0
cleanup() {
  [ $installed -eq 1 ] && dpkg_locked -P dravolink >/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT

# Another apt or dpkg may hold the lock for a while on a shared machine.
dpkg_locked() {
  local i out
  for i in $(seq 60); do
    if out=$(dpkg "$@" 2>&1); then echo "$out"; return 0; fi
    echo "$out" | grep -q "lock" || { echo "$out" >&2; return 1; }
    sleep 2
  done
  echo "$out" >&2
  return 1
}

cpack --config "$BUILD/CPackConfig.cmake" -G DEB -B "$WORK/pkg" >"$WORK/cpack.log" 2>&1 ||
  { cat "$WORK/cpack.log"; exit 1; }
deb=$(ls "$WORK"/pkg/dravolink_*.deb)
echo "package: $(basename "$deb")"

contents=$(dpkg-deb -c "$deb")
for f in ./usr/bin/dravolink ./usr/bin/dravo-sim ./usr/bin/dravoctl ./usr/share/man/man1/dravoctl.1.gz ./usr/share/applications/dravolink.desktop \
         ./usr/share/icons/hicolor/scalable/apps/dravolink.svg ./usr/lib/udev/rules.d/60-dravolink.rules \
         ./usr/share/man/man1/dravolink.1.gz ./usr/share/man/man1/dravo-sim.1.gz \
         ./usr/share/doc/dravolink/copyright ./usr/share/doc/dravolink/changelog.gz; do
  echo "$contents" | grep -q " $f\$" || { echo "missing in the package: $f"; exit 1; }
done
# The calibration window and the single-copy socket: libraries of the program's own.
for f in dravolink-kalibr.so dravolink-instance.so; do
  echo "$contents" | grep -qE " ./usr/lib/([^/]+/)?dravolink/$f\$" || { echo "missing in the package: $f"; exit 1; }
done
depends=$(dpkg-deb -f "$deb" Depends)
for p in libqt6widgets6 libqt6serialport6 libqt6charts6 libqt6network6 libqt6sql6-sqlite; do
  [[ $depends == *"$p"* ]] || { echo "Depends lacks $p: $depends"; exit 1; }
done

# Debian's own checks: any error fails the test; warnings are shown.
command -v lintian >/dev/null || { echo "no lintian here (./dev test installs it)"; exit 1; }
lint=0
lintian --fail-on error --tag-display-limit 0 "$deb" >"$WORK/lintian.log" 2>&1 || lint=$?
cat "$WORK/lintian.log"
[ $lint -eq 0 ] || { echo "lintian finds errors in the package"; exit 1; }

installed=1
dpkg_locked -i "$deb" >/dev/null

version=$(QT_QPA_PLATFORM=offscreen /usr/bin/dravolink --version)
echo "installed: $version"
[[ $version == "dravolink "* ]] || { echo "unexpected --version: $version"; exit 1; }
# Every option the programs list is in their manual pages.
for prog in dravolink dravo-sim dravoctl; do
  man=$(zcat "/usr/share/man/man1/$prog.1.gz" | sed 's/\\-/-/g; s/\\f[BIRP]//g')
  for opt in $(QT_QPA_PLATFORM=offscreen "/usr/bin/$prog" --help | grep -oE -- '--[a-z][a-z-]+' | sort -u); do
    grep -qe "$opt" <<<"$man" || { echo "$prog.1 lacks $opt"; exit 1; }
  done
done

# The snapshot in a scratch home, not root's; it leaves nothing of its own there.
mkdir -p -m 700 "$WORK/home" "$WORK/run"
HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/home/.config" XDG_RUNTIME_DIR="$WORK/run" QT_QPA_PLATFORM=offscreen \
  timeout 120 /usr/bin/dravolink --simulate --snapshot "$WORK/snap" >"$WORK/run.log" 2>&1 ||
  { cat "$WORK/run.log"; exit 1; }
for f in TForm_Main.png TForm_Main.json TForm_Kalibrovka.TabSheet_Rashod.png; do
  [ -s "$WORK/snap/$f" ] || { echo "snapshot lacks $f"; cat "$WORK/run.log"; exit 1; }
done
grep -q "открыт и доступен" "$WORK/snap/TForm_Main.json" || { echo "not connected:"; cat "$WORK/snap/TForm_Main.json"; exit 1; }
left=$(find "$WORK/home" -mindepth 1 -path "$WORK/home/.cache" -prune -o -print)
[ -z "$left" ] || { echo "the snapshot left in its home:"; echo "$left"; exit 1; }

dpkg_locked -P dravolink >/dev/null
installed=0
[ ! -e /usr/bin/dravolink ] || { echo "/usr/bin/dravolink is still there after removal"; exit 1; }
echo "ok: installed, ran from /usr/bin, removed"
