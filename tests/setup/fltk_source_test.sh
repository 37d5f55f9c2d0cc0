#!/usr/bin/env bash
# The step that puts FLTK's release source into a build tree
# (cmake/fltk_source.cmake, run on its own) against tarballs made from the
# source this build fetched, by the git archive command that the README
# gives: the release tarball is accepted and unpacks to that source; a
# damaged, cut or missing one is refused, with the message that says how to
# make the right one, and leaves no source behind. A folder the step has
# checked is kept without looking at the tarball again; one it has not
# (an interrupted fetch) is replaced. When the build fetched FLTK with git,
# that copy also stands in for FLTK's repository: the step takes the tag
# alone, and refuses a tag at another commit and a repository out of reach.
# Usage: fltk_source_test.sh CMAKE SOURCE-STEP README FETCHED-SOURCE [ARCHIVE]
#   FETCHED-SOURCE  the FLTK source that this build fetched, or ""
#   ARCHIVE         the tarball that it came from, when it came from one
# Exits 77 (skipped) when the build has neither.
set -uo pipefail
cmake=$1 step=$2 readme=$3 fetched=$4 archive=${5:-}
scratch=$(mktemp -d "${TMPDIR:-/tmp}/tonewise-fltk-source.XXXXXX") || exit 1
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { printf 'FAIL: %s\n' "$*" >&2; failures=$((failures + 1)); }

command=$(sed -n 's/^ *\(git archive --format=tar\.gz .*\)$/\1/p' "$readme" | head -n 1)
[[ -n $command ]] || fail "the README shows no 'git archive --format=tar.gz' command"
release=$scratch/fltk-1.4.5-source.tar.gz
if [[ -n $fetched && -d $fetched/.git && -n $command ]]; then
  read -ra words <<<"$command"
  (cd "$scratch" && GIT_DIR=$fetched/.git "${words[@]}") ||
    { fail "the README's command failed on the fetched source: $command"; exit 1; }
  [[ -f $release ]] || { fail "the README's command made no ${release##*/}: $command"; exit 1; }
elif [[ -n $archive ]]; then
  echo "this build came from $archive, which stands in for the README's command" >&2
  # A copy of our own: the tarball given may be read-only, and the cases
  # below change copies of this one.
  cp "$archive" "$release" && chmod u+w "$release" || exit 1
  fetched=
else
  echo "skipped: this build has neither fetched FLTK's source nor been given its tarball" >&2
  exit 77
fi

# Ways to make the tarball under test, from the release one.
make_release() { cp "$release" "$1"; }
make_one_byte_changed() {
  local middle byte
  cp "$release" "$1"
  middle=$(($(stat -c %s "$1") / 2))
  byte=$(od -An -tu1 -j "$middle" -N 1 "$1")
  printf '%b' "\\$(printf %03o $(((byte + 1) % 256)))" |
    dd of="$1" bs=1 seek="$middle" conv=notrunc status=none
}
make_cut_short() { head -c "$(($(stat -c %s "$release") / 2))" "$release" >"$1"; }
make_missing() { :; }

# Runs the step into DIR with ARCHIVE, and with REPOSITORY (if given) in
# place of FLTK's; sets status, and output on one line, since CMake wraps its
# messages.
run_step() {
  output=$(
    if [[ -n ${3:-} ]]; then
      export GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null GIT_CONFIG_COUNT=1
      export GIT_CONFIG_KEY_0=url.$3.insteadOf GIT_CONFIG_VALUE_0=$fltk_repository
    fi
    "$cmake" -DTONEWISE_FLTK_SOURCE_DIR="$1" -DTONEWISE_FLTK_SOURCE_ARCHIVE="$2" -P "$step" 2>&1)
  status=$?
  output=$(tr -s ' \n' ' ' <<<"$output")
}

# Checks what the step did with one case: accepted (REFUSAL empty) into DIR
# with the fetched source's files, or refused with REFUSAL, leaving nothing
# in DIR's folder, and unless WAY-OUT is "no", with the way to build without
# FLTK's repository: the command that makes the tarball and the one that
# builds with it.
# Arguments: what, dir, refusal, way-out.
check_outcome() {
  local what=$1 dir=$2 refusal=$3 way_out=${4:-yes} expected left
  if [[ -z $refusal ]]; then
    if [[ $status != 0 ]]; then
      fail "$what was refused (status $status): $output"
    elif [[ ! -f $dir/CMakeLists.txt || ! -f $dir/FL/Fl.H || ! -f $dir.verified ]]; then
      fail "$what was accepted but left no checked source in $dir: $(ls -A "${dir%/*}")"
    else
      same_as_fetched "$dir" "$what"
    fi
    return
  fi
  [[ $status != 0 ]] || fail "$what was accepted; wanted it refused with '$refusal'"
  local messages=("$refusal")
  [[ $way_out == no ]] ||
    messages+=("${command:-git archive}" "TONEWISE_FLTK_SOURCE_ARCHIVE=~/fltk-1.4.5-source.tar.gz scripts/run")
  for expected in "${messages[@]}"; do
    [[ $output == *"$expected"* ]] || fail "$what: the message lacks '$expected': $output"
  done
  left=$(ls -A "${dir%/*}")
  [[ -z $left ]] || fail "$what was refused but left $left behind"
}

# Every file unpacked is the fetched one; the fetched source may hold more,
# the files that FLTK keeps out of its tarballs.
same_as_fetched() {
  [[ -z $fetched ]] && return 0
  local differences
  differences=$(diff -rq --exclude=.git "$1" "$fetched" | grep -v "^Only in $fetched")
  [[ -z $differences ]] || fail "$2: the unpacked source differs from the fetched one: $differences"
}

# Each case: the tarball, and what the step must say when it refuses it
# (empty: it must accept it).
cases=(
  "release|"
  "one_byte_changed|is not FLTK 1.4.5's release tarball: its SHA-256 is"
  "cut_short|is not FLTK 1.4.5's release tarball: its SHA-256 is"
  "missing|which does not exist"
)
for case in "${cases[@]}"; do
  name=${case%%|*} refusal=${case#*|}
  what="the ${name//_/ } tarball"
  tarball=$scratch/$name.tar.gz dir=$scratch/$name/fltk-src
  mkdir "$scratch/$name"
  "make_$name" "$tarball"
  run_step "$dir" "$tarball"
  check_outcome "$what" "$dir" "$refusal"
done

# Checked once, the source is kept: the tarball is not even looked at again.
run_step "$scratch/release/fltk-src" "$scratch/no-such.tar.gz"
[[ $status == 0 ]] || fail "a checked source was fetched again (status $status): $output"

# A folder without the step's mark is never trusted.
mkdir -p "$scratch/interrupted/fltk-src"
touch "$scratch/interrupted/fltk-src/half-written"
run_step "$scratch/interrupted/fltk-src" "$release"
if [[ $status != 0 || -e $scratch/interrupted/fltk-src/half-written ]]; then
  fail "an unmarked source folder was kept or not replaced (status $status): $output"
fi

# The git path, with stand-ins for FLTK's repository: the fetched copy with
# a later commit on a branch (which the step must not fetch), one whose tag
# names another commit, and none at all.
stand_in_fetched() {
  local later
  git clone -q --bare "file://$fetched/.git" "$1" &&
    later=$(git -C "$1" -c user.name=test -c user.email=test@example.org commit-tree -p 'release-1.4.5^{commit}' -m later 'release-1.4.5^{tree}') &&
    git -C "$1" update-ref refs/heads/later "$later" && echo "file://$1"
}
stand_in_moved_tag() {
  git init -q "$1" && git -C "$1" -c user.name=test -c user.email=test@example.org \
    commit -q --allow-empty -m "not FLTK" && git -C "$1" tag release-1.4.5 && echo "file://$1"
}
stand_in_unreachable() { echo "file://$1"; }
# Each case: the stand-in, what the step must say when it refuses it, and
# whether it must also give the way to build without the repository.
cases=(
  "fetched||"
  "moved_tag|is at commit|no"
  "unreachable|FLTK's repository is out of reach|yes"
)
if [[ -n $fetched ]]; then
  fltk_repository=$(sed -n 's/^set(tonewise_fltk_repository \(.*\))$/\1/p' "$step")
  for case in "${cases[@]}"; do
    IFS='|' read -r name refusal way_out <<<"$case"
    what="the repository stand-in '${name//_/ }'" dir=$scratch/git-$name/fltk-src
    mkdir "$scratch/git-$name"
    repository=$("stand_in_$name" "$scratch/repository-$name") || { fail "$what: no stand-in"; continue; }
    run_step "$dir" "" "$repository"
    check_outcome "$what" "$dir" "$refusal" "$way_out"
    if [[ -z $refusal && $status == 0 ]]; then
      commits=$(git -C "$dir" rev-list --count --all)
      [[ $commits == 1 ]] || fail "$what: the step fetched $commits commits, not the tag's one"
    fi
  done
fi

if [[ $failures != 0 ]]; then
  printf '%d source step check(s) failed\n' "$failures" >&2
  exit 1
fi
echo "the source step accepts FLTK 1.4.5's release and refuses the others"
