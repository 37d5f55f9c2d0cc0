# shellcheck shell=bash
# Shared by the scripts in scripts/: installs what Tonewise needs from the
# distribution's packages, and configures and builds it.
#
# Every script builds FLTK 1.4.5 from its release source inside the build
# tree (TONEWISE_FLTK=bundled), so that every machine runs the toolkit build
# that the tests and benchmarks measured. TONEWISE_FLTK_SOURCE_ARCHIVE may
# name a copy of that source for machines that cannot reach FLTK's
# repository.

TW_CHECKOUT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

# The build tree that build, run, soak, bench and package share.
# shellcheck disable=SC2034 # read by the scripts that source this file
TW_BUILD_DIR=${TONEWISE_BUILD_DIR:-$TW_CHECKOUT/build}

tw_say() { printf 'tonewise: %s\n' "$*" >&2; }
tw_die() { tw_say "$*"; exit 1; }

tw_jobs() { nproc 2>/dev/null || echo 2; }

# Debian and Ubuntu package names, by what they are needed for. The SDL 1.2
# development package is named by tw_sdl_package, since its name changed.
# fontconfig keeps the system's font cache current as font packages come and
# go, so that the toolkit's font library finds it up to date. The Wayland
# libraries, Pango, Cairo and D-Bus (the desktop's cursor theme) are the
# toolkit's Wayland side; X11's text is drawn through Pango then too.
TW_DEBIAN_BUILD=(
  build-essential cmake ninja-build pkg-config git
  libx11-dev libxext-dev libxft-dev libxinerama-dev libxcursor-dev
  libxfixes-dev libxrender-dev libfontconfig-dev fontconfig libpulse-dev
  libwayland-dev wayland-protocols libxkbcommon-dev libpango1.0-dev libcairo2-dev
  libdbus-1-dev
)
TW_DEBIAN_PACKAGE=(dpkg-dev file)
TW_DEBIAN_DEMO=(xvfb xauth xdotool x11-utils imagemagick python3 procps)
TW_DEBIAN_TEST=(
  "${TW_DEBIAN_DEMO[@]}"
  googletest libgtest-dev libgmock-dev libbenchmark-dev libxtst-dev libxdamage-dev
  x11-xserver-utils openbox weston xwayland mutter dbus wmctrl psmisc desktop-file-utils appstream
  man-db groff-base pulseaudio pulseaudio-utils shellcheck iproute2
  "${TW_DEBIAN_PACKAGE[@]}" lintian
)

# The same for other distributions, printed but not installed: these names
# are believed right, not tried here.
TW_FEDORA=(gcc-c++ cmake ninja-build pkgconf-pkg-config git libX11-devel libXext-devel
  libXft-devel libXinerama-devel libXcursor-devel libXfixes-devel libXrender-devel
  fontconfig-devel fontconfig sdl12-compat-devel pulseaudio-libs-devel wayland-devel
  wayland-protocols-devel libxkbcommon-devel pango-devel cairo-devel dbus-devel)
TW_FEDORA_TEST=(xorg-x11-server-Xvfb xauth xdotool xdpyinfo xprop ImageMagick python3
  procps-ng psmisc gtest-devel gmock-devel google-benchmark-devel libXtst-devel
  libXdamage-devel openbox wmctrl desktop-file-utils appstream man-db ShellCheck pulseaudio
  pulseaudio-utils weston xorg-x11-server-Xwayland mutter dbus-daemon iproute)
TW_ARCH=(base-devel cmake ninja pkgconf git libx11 libxext libxft libxinerama libxcursor
  libxfixes libxrender fontconfig sdl12-compat libpulse wayland wayland-protocols
  libxkbcommon pango cairo dbus)
TW_ARCH_TEST=(xorg-server-xvfb xorg-xauth xdotool xorg-xdpyinfo xorg-xprop imagemagick python
  procps-ng psmisc gtest benchmark libxtst libxdamage openbox wmctrl desktop-file-utils
  appstream man-db shellcheck pulseaudio libpulse weston xorg-xwayland mutter dbus iproute2)
TW_SUSE=(gcc-c++ cmake ninja pkgconf git libX11-devel libXext-devel libXft-devel
  libXinerama-devel libXcursor-devel libXfixes-devel libXrender-devel fontconfig-devel
  fontconfig sdl12_compat-devel libpulse-devel wayland-devel wayland-protocols-devel
  libxkbcommon-devel pango-devel cairo-devel dbus-1-devel)
TW_SUSE_TEST=(xvfb-run xauth xdotool xdpyinfo xprop ImageMagick python3 procps psmisc
  gtest gmock google-benchmark-devel libXtst-devel libXdamage-devel openbox wmctrl
  desktop-file-utils AppStream man ShellCheck pulseaudio pulseaudio-utils weston
  xwayland mutter dbus-1 iproute2)

# Prints one field of /etc/os-release, such as ID or VERSION_ID.
tw_os_field() {
  # shellcheck source=/dev/null
  (. /etc/os-release 2>/dev/null && printf '%s\n' "${!1:-}")
}

tw_is_debian_like() {
  [[ " $(tw_os_field ID) $(tw_os_field ID_LIKE) " == *" debian "* ]] && command -v apt-get >/dev/null
}

# Debian 12 has SDL 1.2's development files from sdl12-compat only as
# libsdl1.2-compat-dev (its libsdl1.2-dev is the old SDL 1.2); from Debian 13
# on libsdl1.2-dev is sdl12-compat's and the other name is transitional.
# Prints nothing when SDL 1.2's development files are already there.
tw_sdl_package() {
  pkg-config --exists sdl 2>/dev/null && return
  if apt-cache show libsdl1.2-dev 2>/dev/null | grep -q '^Source: sdl12-compat'; then
    echo libsdl1.2-dev
  elif apt-cache show libsdl1.2-compat-dev >/dev/null 2>&1 ||
      [[ $(tw_os_field ID) == debian && $(tw_os_field VERSION_ID) == 12 ]]; then
    echo libsdl1.2-compat-dev
  else
    echo libsdl1.2-dev
  fi
}

tw_missing_debian() {
  local package
  for package in "$@"; do
    dpkg-query -W -f '${Status}\n' "$package" 2>/dev/null | grep -q '^install ok installed$' ||
      echo "$package"
  done
}

# Copies a long step's output to stdout, to be held back or shown, and
# meanwhile tells the user on stderr how far it has got: at once, a line
# that CMake prints as "-- Tonewise: ..." (a new step); after 10 s without a
# word to the user, the step's time so far, with the build's latest
# [done/total], or CTest's count of tests done and the tests still running.
# Arguments: --shown when the output reaches the user as it comes (each of
# its lines then counts as a word), then what the step does.
tw_watch() {
  local shown=0
  [[ $1 == --shown ]] && { shown=1; shift; }
  local what=$1 line partial='' start=$SECONDS last=$SECONDS progress=''
  local running=() since=()
  while :; do
    if IFS= read -r -t 1 line; then
      line=$partial$line partial=''
      printf '%s\n' "$line"
      ((shown)) && last=$SECONDS
      tw_watch_line "$line"
    elif (($? > 128)); then
      partial+=$line
    else
      partial+=$line
      [[ -z $partial ]] || printf '%s\n' "$partial"
      return 0
    fi
    if ((SECONDS - last >= 10)); then
      tw_say "  ... $what: $((SECONDS - start)) s so far$progress$(tw_watch_running)"
      last=$SECONDS
    fi
  done
}

# Takes in one line of a watched step's output, in tw_watch's variables.
tw_watch_line() {
  if [[ $1 == "-- Tonewise: "* ]]; then
    ((shown)) || tw_say "${1#-- Tonewise: }"
    what=${1#-- Tonewise: } what=${what%% (*} start=$SECONDS last=$SECONDS progress=''
  elif [[ $1 =~ ^\[([0-9]+/[0-9]+)\] ]]; then
    progress=", ${BASH_REMATCH[1]} done"
  elif [[ $1 =~ ^\ *Start\ +([0-9]+):\ (.+)$ ]]; then
    running[BASH_REMATCH[1]]=${BASH_REMATCH[2]} since[BASH_REMATCH[1]]=$SECONDS
  elif [[ $1 =~ ^\ *([0-9]+/[0-9]+)\ +Test\ +#([0-9]+): ]]; then
    progress=", ${BASH_REMATCH[1]} tests done"
    unset "running[${BASH_REMATCH[2]}]" "since[${BASH_REMATCH[2]}]"
  fi
}

# The tests that a watched CTest run has going, with their times so far.
tw_watch_running() {
  local number names=()
  for number in "${!running[@]}"; do
    names+=("${running[number]} ($((SECONDS - since[number])) s)")
  done
  ((${#names[@]})) || return 0
  local IFS=,
  printf '; running%s' "${names[*]/#/ }"
}

# Runs "$@" as one long step with its output held back in TW_LOG, watched
# by tw_watch; returns the command's status.
# Arguments: what the step does, then the command.
tw_step() {
  local what=$1
  shift
  TW_LOG=$("$@" 2>&1 | tw_watch "$what"; exit "${PIPESTATUS[0]}")
}

# Runs a step as tw_step does, and prints its held-back output only when it
# fails. Arguments: what the step does, then the command.
tw_quietly() {
  tw_step "$@" || { printf '%s\n' "$TW_LOG" >&2; return 1; }
}

# Has sudo ask for the password once, so that the install runs as root.
# Its refusals need different help: a mistyped password only another try,
# no sudo rights an administrator. They are told apart by sudo's own
# messages, kept in English by LC_ALL=C, and shown as they come.
# Arguments: the packages. Exits 1 when sudo refuses.
tw_sudo_or_die() {
  local said status hand_on="ask an administrator to run, as root: apt-get install $*"
  # A rule that lets the user run anything without a password needs no
  # prompt, yet sudo -v still asks for one when another rule that matches
  # (the sudo group's, say) wants it, and fails without a terminal.
  sudo -n true 2>/dev/null && return 0
  said=$(LC_ALL=C sudo -v 2>&1 >/dev/null | tee /dev/stderr; exit "${PIPESTATUS[0]}")
  status=$?
  [[ $status == 0 ]] && return 0
  case $said in
    *"incorrect password attempt"*)
      tw_die "sudo did not take the password, so nothing was installed; run this again to retry" ;;
    *"not in the sudoers file"*|*"may not run sudo"*|*"not allowed to run sudo"*)
      tw_die "you have no sudo rights on this machine, so this cannot install them; $hand_on" ;;
  esac
  tw_die "sudo gave no root rights (status $status), so this cannot install them;" \
    "run this again, or $hand_on"
}

# Installs packages as root: directly when root, otherwise through sudo,
# which asks for the password once. Without sudo, or without sudo rights,
# it names the command to hand to an administrator and exits 1.
tw_apt_install() {
  local as_root=()
  if [[ $(id -u) != 0 ]]; then
    command -v sudo >/dev/null ||
      tw_die "installing packages needs root; ask an administrator to run, as root: apt-get install $*"
    tw_say "this needs root once: sudo apt-get install $*"
    tw_sudo_or_die "$@"
    as_root=(sudo)
  fi
  local install=("${as_root[@]}" env DEBIAN_FRONTEND=noninteractive
    apt-get install -y -q --no-install-recommends "$@")
  # A fresh machine may have no package lists yet; update once and retry.
  tw_step "installing packages" "${install[@]}" ||
    { tw_quietly "updating the package lists" "${as_root[@]}" apt-get update -q &&
      tw_quietly "installing packages" "${install[@]}"; } ||
    tw_die "apt-get install failed"
  # A font package set up after fontconfig's own trigger leaves the system's
  # cache behind, and every program that draws text would then write one of
  # its own into the user's home.
  if command -v fc-cache >/dev/null; then
    [[ -n ${as_root[*]} ]] && as_root=(sudo -n)
    "${as_root[@]}" fc-cache -s >/dev/null 2>&1 || true
  fi
}

tw_print_other_distributions() {
  local need=$1 id
  id="$(tw_os_field ID) $(tw_os_field ID_LIKE)"
  tw_say "this script installs packages on Debian and Ubuntu only; install these yourself, then run it again"
  tw_say "(the names are believed right for each distribution but were not tried there):"
  local fedora=("${TW_FEDORA[@]}") arch=("${TW_ARCH[@]}") suse=("${TW_SUSE[@]}")
  if [[ $need != build ]]; then
    fedora+=("${TW_FEDORA_TEST[@]}") arch+=("${TW_ARCH_TEST[@]}") suse+=("${TW_SUSE_TEST[@]}")
  fi
  case " $id " in
    *" fedora "*|*" rhel "*) echo "  sudo dnf install ${fedora[*]}" ;;
    *" arch "*) echo "  sudo pacman -S --needed ${arch[*]}" ;;
    *" suse "*|*" opensuse "*) echo "  sudo zypper install ${suse[*]}" ;;
    *)
      echo "  Fedora:   sudo dnf install ${fedora[*]}"
      echo "  Arch:     sudo pacman -S --needed ${arch[*]}"
      echo "  openSUSE: sudo zypper install ${suse[*]}" ;;
  esac
  exit 1
}

# Installs what a task needs: "build" for the program alone, "demo" also for
# the demonstration on a virtual screen, "package" for the Debian package,
# "test" for every test. On Debian and
# Ubuntu it uses apt-get, through sudo for a normal user, who is told first
# what is installed and why; elsewhere it prints the packages and stops.
tw_setup() {
  local need=$1 wanted missing
  if ! tw_is_debian_like; then
    local tools=(cmake c++ pkg-config) tool
    [[ $need != build ]] && tools+=(Xvfb xdotool python3)
    for tool in "${tools[@]}"; do
      command -v "$tool" >/dev/null || tw_print_other_distributions "$need"
    done
    pkg-config --exists sdl x11 xft wayland-client xkbcommon pangocairo dbus-1 ||
      tw_print_other_distributions "$need"
    return 0
  fi
  local sdl
  sdl=$(tw_sdl_package)
  wanted=("${TW_DEBIAN_BUILD[@]}" ${sdl:+"$sdl"})
  local why="to build Tonewise"
  case $need in
    demo) wanted+=("${TW_DEBIAN_DEMO[@]}") why+=" and show it on a virtual screen" ;;
    package) wanted+=("${TW_DEBIAN_PACKAGE[@]}") why+=" and make its Debian package" ;;
    test) wanted+=("${TW_DEBIAN_TEST[@]}") why+=" and run its tests" ;;
  esac
  mapfile -t missing < <(tw_missing_debian "${wanted[@]}")
  [[ ${#missing[@]} == 0 ]] && return 0
  tw_say "installing ${missing[*]} $why"
  tw_apt_install "${missing[@]}"
}

# CMake's error messages in a configure log, without CMake's heading, call
# stack and indentation; the whole log when it holds none.
tw_cmake_errors() {
  awk '/^CMake Error/ { found = keep = 1; next }
       keep && /^$/ { blank = blank "\n"; next }
       keep && /^  / { if (said) printf "%s", blank; blank = ""; said = 1
                       print substr($0, 3); next }
       { keep = 0; blank = "" }
       !found { text = text $0 "\n" }
       END { if (!found) printf "%s", text }'
}

# Configures one build tree with the bundled FLTK; extra arguments go to
# CMake. Its long summary is held back; on failure only CMake's own error
# messages are shown, such as the one that says how to build without the
# network when FLTK's source cannot be fetched. A tree other than the shared
# one takes FLTK's release from the shared tree's checked copy, when it has
# one, rather than download it again.
tw_configure() {
  local dir=$1; shift
  local source=() copy=$TW_BUILD_DIR/_deps/fltk-src repository=''
  [[ -n ${TONEWISE_FLTK_SOURCE_ARCHIVE:-} ]] &&
    source=(-DTONEWISE_FLTK_SOURCE_ARCHIVE="$TONEWISE_FLTK_SOURCE_ARCHIVE")
  [[ $dir != "$TW_BUILD_DIR" && -f $copy.verified && -d $copy/.git ]] && repository=file://$copy/.git
  tw_step "configuring $dir" cmake -S "$TW_CHECKOUT" -B "$dir" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTONEWISE_FLTK=bundled "${source[@]}" \
    -DTONEWISE_FLTK_REPOSITORY="$repository" "$@" && return 0
  tw_cmake_errors <<<"$TW_LOG" | sed '1s/^/tonewise: /' >&2
  return 1
}

# True when building these targets of a configured tree has nothing to do.
tw_up_to_date() {
  local dir=$1; shift
  [[ $(ninja -C "$dir" -n "$@" 2>/dev/null) == *"no work to do"* ]]
}

# Builds the bundled FLTK of a configured tree, once, saying so first.
tw_build_fltk() {
  local dir=$1 fltk=(fltk fltk_images)
  tw_up_to_date "$dir" "${fltk[@]}" && return 0
  tw_say "building FLTK 1.4.5 (once, about $(tw_fltk_seconds) s)"
  tw_quietly "building FLTK 1.4.5" cmake --build "$dir" -j "$(tw_jobs)" --target "${fltk[@]}" ||
    { tw_say "building FLTK 1.4.5 failed"; return 1; }
}

# How long building FLTK takes with tw_jobs processors, to 5 s, as measured
# on 15 processors (9 to 18 s) and on 2 of them (46 to 55 s).
tw_fltk_seconds() {
  local seconds=$((5 + 90 / $(tw_jobs)))
  echo $(((seconds + 2) / 5 * 5))
}

# Configures and builds every target of one build tree, tests included,
# showing the build's own output. Ninja names a step only once it is done,
# so one long compile would leave the user without a word but for tw_watch.
tw_build() {
  local dir=$1; shift
  tw_configure "$dir" -DTONEWISE_TESTS=ON "$@" && tw_build_fltk "$dir" || return 1
  tw_up_to_date "$dir" && return 0
  tw_say "building Tonewise and its tests in $dir"
  cmake --build "$dir" -j "$(tw_jobs)" 2>&1 | tw_watch --shown "building Tonewise and its tests"
  return "${PIPESTATUS[0]}"
}

# Builds the given targets (all without any) quietly, for the scripts that
# need the program but not the tests: a new build tree gets no tests (and needs no
# GoogleTest), one that scripts/build or scripts/test made keeps them.
tw_build_program() {
  local dir=$1; shift
  local tests=()
  [[ -f $dir/CMakeCache.txt ]] || tests=(-DTONEWISE_TESTS=OFF)
  tw_configure "$dir" "${tests[@]}" && tw_build_fltk "$dir" || exit 1
  tw_up_to_date "$dir" "$@" && return 0
  local targets=()
  [[ $# != 0 ]] && targets=(--target "$@")
  tw_say "building Tonewise"
  tw_quietly "building Tonewise" cmake --build "$dir" -j "$(tw_jobs)" "${targets[@]}" ||
    tw_die "the build failed"
}

# Under sudo only the packages are root's business: the build tree and the
# program belong to the user who asked, so the calling script starts again
# as that user, with that user's display and sound. Call it after tw_setup.
tw_leave_sudo() {
  [[ $(id -u) == 0 && -n ${SUDO_USER:-} && $SUDO_USER != root ]] || return 0
  local runtime=/run/user/${SUDO_UID:-} keep=() name
  [[ -d $runtime ]] || runtime=${XDG_RUNTIME_DIR:-}
  [[ -n $runtime ]] && keep+=(XDG_RUNTIME_DIR="$runtime")
  for name in DISPLAY WAYLAND_DISPLAY FLTK_BACKEND PULSE_SERVER TONEWISE_BUILD_DIR \
      TONEWISE_FLTK_SOURCE_ARCHIVE; do
    [[ -n ${!name:-} ]] && keep+=("$name=${!name}")
  done
  exec sudo -u "$SUDO_USER" -H env "${keep[@]}" "$0" "$@"
}
