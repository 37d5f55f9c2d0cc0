#!/usr/bin/env bash
# Runs shellcheck, with every check it has, over each shell script of the
# checkout: the files that git knows (tracked, or new and not ignored), or
# without git every file outside the build trees, that are named *.sh, start
# with a shell's #! line or declare their shell to shellcheck.
# Usage: shellcheck_test.sh CHECKOUT BUILD-DIR
set -uo pipefail
checkout=$1 build=$2
cd "$checkout" || exit 1

if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -d '' files < <(git ls-files -z --cached --others --exclude-standard)
else
  mapfile -d '' files < <(find . \( -path ./.git -o -path './build*' -o -path "./${build#"$checkout"/}" \) \
    -prune -o -type f -printf '%P\0')
fi
scripts=()
for file in "${files[@]}"; do
  [[ -f $file ]] || continue
  if [[ $file == *.sh ]] || head -n 1 "$file" | grep -Eq '^#!.*[/ ](ba|da)?sh( |$)' ||
      grep -q '^# shellcheck shell=' "$file"; then
    scripts+=("$file")
  fi
done
if [[ ${#scripts[@]} == 0 ]]; then
  echo "FAIL: found no shell script in $checkout" >&2
  exit 1
fi
if ! shellcheck --external-sources --severity=style "${scripts[@]}"; then
  echo "FAIL: shellcheck finds fault with the scripts above" >&2
  exit 1
fi
printf 'shellcheck %s: no findings in %s\n' "$(shellcheck --version | sed -n 's/^version: //p')" \
  "${scripts[*]}"
