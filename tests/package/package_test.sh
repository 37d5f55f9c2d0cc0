#!/usr/bin/env bash
# Makes the Debian package from a built tree and checks what a user's apt
# would see: its name, its files, its dependencies (computed from the
# program, never the toolkit itself), lintian's verdict, and that apt can
# resolve its installation on this machine.
# Usage: package_test.sh CPACK BUILD-DIR APP-ID
set -uo pipefail
cpack=$1 build=$2 id=$3
out=$(mktemp -d "${TMPDIR:-/tmp}/tonewise-package.XXXXXX")
trap 'rm -rf "$out"' EXIT
failures=0
fail() { printf 'FAIL: %s\n' "$*" >&2; failures=$((failures + 1)); }

if ! log=$("$cpack" --config "$build/CPackConfig.cmake" -B "$out" 2>&1); then
  printf '%s\n' "$log" >&2
  fail "cpack could not make the package"
  exit 1
fi
deb=$out/tonewise_1.0.0_$(dpkg --print-architecture).deb
[[ -f $deb ]] || { fail "no ${deb##*/}; cpack made: $(ls "$out")"; exit 1; }

contents=$(dpkg-deb -c "$deb" | awk '{print $NF}')
for file in ./usr/bin/tonewise ./usr/share/applications/$id.desktop \
    ./usr/share/icons/hicolor/scalable/apps/$id.svg ./usr/share/metainfo/$id.metainfo.xml \
    ./usr/share/man/man6/tonewise.6.gz ./usr/share/doc/tonewise/copyright \
    ./usr/share/doc/tonewise/changelog.gz; do
  grep -qxF "$file" <<<"$contents" || fail "the package lacks $file"
done
strays=$(grep -v -e '^\./usr/bin/' -e '^\./usr/share/' -e '^\./$' -e '^\./usr/$' <<<"$contents")
[[ -z $strays ]] || fail "the package holds files outside /usr/bin and /usr/share: $strays"
owners=$(dpkg-deb -c "$deb" | awk '$2 != "root/root" {print $2, $NF}')
[[ -z $owners ]] || fail "files not owned by root: $owners"

# Every shared library that the program links comes from a package that
# Depends names, whichever toolkit build made it.
depends=$(dpkg-deb -f "$deb" Depends)
dpkg-deb -x "$deb" "$out/root"
for soname in $(objdump -p "$out/root/usr/bin/tonewise" | awk '$1 == "NEEDED" {print $2}'); do
  holders=$(dpkg -S "*/$soname" 2>/dev/null | sed 's|: /.*||; s/, /\n/g' | sed 's/:.*//' | sort -u)
  [[ -n $holders ]] || { fail "no installed package holds $soname, which the program links"; continue; }
  grep -qxFf <(tr ',|' '\n' <<<"$depends" | sed 's/^ *//; s/ .*//') <<<"$holders" ||
    fail "Depends names none of $(tr '\n' ' ' <<<"$holders")for $soname, which the program links: $depends"
done
[[ $depends != *fltk* ]] || fail "Depends names FLTK, which is linked in: $depends"

# lintian leaves files in its temporary folder; this one is removed with $out.
mkdir "$out/lintian"
report=$(TMPDIR=$out/lintian lintian --no-tag-display-limit "$deb" 2>&1)
errors=$(grep '^E: ' <<<"$report")
[[ -z $errors ]] || fail "lintian reports errors: $errors"

if ! simulated=$(apt-get install --simulate --no-install-recommends "$deb" 2>&1); then
  fail "apt-get cannot resolve installing the package: $simulated"
elif ! grep -q '^Inst tonewise ' <<<"$simulated"; then
  fail "apt-get's simulation installs no tonewise: $simulated"
fi

if [[ $failures != 0 ]]; then
  printf '%d package check(s) failed\n' "$failures" >&2
  exit 1
fi
printf 'package %s: Depends: %s\n' "${deb##*/}" "$depends"
[[ -n $report ]] && printf 'lintian (no errors):\n%s\n' "$report"
exit 0
