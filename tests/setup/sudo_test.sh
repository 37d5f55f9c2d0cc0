#!/usr/bin/env bash
# What the scripts say when a normal user's sudo refuses to install the
# packages: a mistyped password asks for another try, while missing sudo
# rights give the command for an administrator. A stand-in sudo answers as
# Debian's sudo 1.9 does in each case, and a stand-in id makes the user a
# normal one even when the tests run as root.
# Usage: sudo_test.sh CHECKOUT
set -uo pipefail
checkout=$1
scratch=$(mktemp -d "${TMPDIR:-/tmp}/tonewise-sudo.XXXXXX") || exit 1
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { printf 'FAIL: %s\n' "$*" >&2; failures=$((failures + 1)); }

printf '#!/bin/sh\necho 1000\n' >"$scratch/id"
cat >"$scratch/sudo" <<'SUDO'
#!/bin/sh
printf '%b' "$TW_TEST_SUDO_SAYS" >&2
exit 1
SUDO
chmod +x "$scratch/id" "$scratch/sudo"

administrator="ask an administrator to run, as root: apt-get install pkg-a pkg-b"
retry="run this again to retry" no_rights="no sudo rights on this machine"
# Each case: what sudo prints on its standard error, what the message must
# say (one or two parts, split by &), and what it must not.
cases=(
  "sudo: 3 incorrect password attempts\n|$retry|$administrator"
  "sudo: 1 incorrect password attempt\n|$retry|$administrator"
  "Sorry, user learner may not run sudo on host.\n|$no_rights&$administrator|$retry"
  "learner is not in the sudoers file.\n|$no_rights&$administrator|$retry"
  "sudo: a terminal is required to read the password\n|run this again, or $administrator|$no_rights"
)
for case in "${cases[@]}"; do
  IFS='|' read -r says wanted unwanted <<<"$case"
  IFS='&' read -ra wanted <<<"$wanted"
  output=$(PATH=$scratch:$PATH TW_TEST_SUDO_SAYS=$says bash -c \
    '. "$1/scripts/lib/common.sh"; tw_apt_install pkg-a pkg-b; echo "went on after sudo refused"' \
    sudo_test "$checkout" 2>&1)
  status=$?
  what="sudo saying '${says%\\n}'"
  [[ $status == 1 ]] || fail "$what: status $status, not 1: $output"
  [[ $output == *"${says%\\n}"* ]] || fail "$what: sudo's own words were not shown: $output"
  for part in "${wanted[@]}"; do
    [[ $output == *"$part"* ]] || fail "$what: the message lacks '$part': $output"
  done
  [[ $output != *"$unwanted"* ]] || fail "$what: the message says '$unwanted': $output"
done

# A rule without a password (as on cloud images), beside the sudo group's
# rule that wants one: sudo -v asks, with no terminal to ask on, while the
# install itself needs no password.
cat >"$scratch/sudo" <<'SUDO'
#!/bin/sh
case $1 in
  -n) exit 0 ;;
  -v) echo "sudo: a terminal is required to read the password" >&2; exit 1 ;;
esac
echo "installed: $*"
SUDO
output=$(PATH=$scratch:$PATH bash -c \
  '. "$1/scripts/lib/common.sh"; tw_apt_install pkg-a pkg-b' sudo_test "$checkout" 2>&1)
status=$?
[[ $status == 0 && $output != *"no root rights"* ]] ||
  fail "sudo without a password: status $status: $output"

if [[ $failures != 0 ]]; then
  printf '%d sudo check(s) failed\n' "$failures" >&2
  exit 1
fi
echo "a wrong password and missing sudo rights each get their own advice"
