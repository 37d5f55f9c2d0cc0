#!/usr/bin/env bash
# Installs a built tree into a scratch prefix and checks that every file lands
# where desktops look for it, passes its format's own validator, and names the
# other installed files correctly. Needs a display (run it under with-xvfb).
# Usage: install_test.sh CMAKE BUILD-DIR APP-ID
set -uo pipefail
cmake=$1 build=$2 id=$3
prefix=$(mktemp -d /tmp/tonewise-install.XXXXXX)
trap 'rm -rf "$prefix"' EXIT
failures=0
fail() { printf 'FAIL: %s\n' "$*" >&2; failures=$((failures + 1)); }

if ! log=$("$cmake" --install "$build" --prefix "$prefix" 2>&1); then
  printf '%s\n' "$log" >&2
  fail "cmake --install $build failed (is everything built?)"
  exit 1
fi

program=$prefix/bin/tonewise
desktop=$prefix/share/applications/$id.desktop
icon=$prefix/share/icons/hicolor/scalable/apps/$id.svg
metainfo=$prefix/share/metainfo/$id.metainfo.xml
manpage=$prefix/share/man/man6/tonewise.6.gz
docs=$prefix/share/doc/tonewise

for file in "$desktop" "$icon" "$metainfo" "$manpage" "$docs/copyright" "$docs/changelog.gz"; do
  [[ -f $file ]] || fail "not installed: ${file#"$prefix"/}"
done

# The installed copy has lost the build tree's run path, so running it shows
# that it finds its libraries. Without a sound device it must stop at once.
if [[ ! -x $program ]]; then
  fail "bin/tonewise is missing or not executable"
else
  out=$(SDL_AUDIODRIVER=nonexistent timeout 20 "$program" 2>/dev/null)
  status=$?
  [[ $status == 1 && $out == "no sound" ]] ||
    fail "installed bin/tonewise without sound: status $status, output '$out'; wanted status 1 and 'no sound'"
fi

if [[ -f $desktop ]]; then
  if ! report=$(desktop-file-validate "$desktop" 2>&1) ||
      grep -Eq 'error:|warning:' <<<"$report"; then
    fail "desktop-file-validate rejects $id.desktop: $report"
  fi
  exec_line=$(sed -n 's/^Exec=//p' "$desktop")
  exec_name=${exec_line%% *}
  [[ $exec_name == tonewise && -x $prefix/bin/$exec_name ]] ||
    fail "desktop Exec '$exec_line' does not start the installed bin/tonewise"
  icon_name=$(sed -n 's/^Icon=//p' "$desktop")
  [[ $icon_name == "$id" && -f $icon ]] ||
    fail "desktop Icon '$icon_name' names no installed icon; wanted '$id'"
fi

if [[ -f $metainfo ]]; then
  # Errors and warnings fail; infos do not, since AppStream 0.16 (Debian 12)
  # reports the <developer> tag of the current format as unknown.
  report=$(appstreamcli validate --no-net "$metainfo" 2>&1) ||
    fail "appstreamcli validate rejects $id.metainfo.xml: $report"
  problems=$(python3 - "$metainfo" "$id" "$prefix" <<'EOF'
import os, sys
import xml.etree.ElementTree as ET
path, app_id, prefix = sys.argv[1:]
root = ET.parse(path).getroot()
if root.findtext("id") != app_id:
    print(f"component id is {root.findtext('id')!r}, wanted {app_id!r}")
launchable = root.findtext("launchable[@type='desktop-id']")
if launchable != app_id + ".desktop":
    print(f"launchable {launchable!r} is not the installed {app_id}.desktop")
for binary in root.iterfind("provides/binary"):
    if not os.access(os.path.join(prefix, "bin", binary.text), os.X_OK):
        print(f"provided binary {binary.text!r} is not installed in bin/")
EOF
  )
  [[ -z $problems ]] || fail "metainfo: $problems"
fi

if [[ -f $icon ]]; then
  problems=$(python3 - "$icon" <<'EOF' 2>&1
import sys
import xml.etree.ElementTree as ET
try:
    root = ET.parse(sys.argv[1]).getroot()
except ET.ParseError as error:
    sys.exit(f"not well-formed XML: {error}")
if root.tag != "{http://www.w3.org/2000/svg}svg":
    print(f"root element is {root.tag}, not an SVG <svg>")
box = root.get("viewBox", "").split()
if len(box) != 4 or box[2] != box[3]:
    print(f"viewBox {root.get('viewBox')!r} is not square")
EOF
  )
  [[ -z $problems ]] || fail "icon $id.svg: $problems"
fi

if [[ -f $manpage ]]; then
  warnings=$(zcat "$manpage" | groff -man -Tutf8 -ww -z 2>&1)
  [[ -z $warnings ]] || fail "groff warns about tonewise.6.gz: $warnings"
  whatis=$(lexgrog "$manpage" 2>&1)
  [[ $whatis == *'"tonewise - '* ]] ||
    fail "tonewise.6.gz has no NAME line that apropos can read: $whatis"
fi

for file in "$metainfo" "$manpage"; do
  [[ -f $file ]] && zcat -f "$file" | grep -q '@[A-Za-z_]*@' &&
    fail "${file#"$prefix"/} still holds an unreplaced @VARIABLE@"
done

if [[ $failures != 0 ]]; then
  printf '%d install check(s) failed\n' "$failures" >&2
  exit 1
fi
echo "install into $prefix: all checks passed"
