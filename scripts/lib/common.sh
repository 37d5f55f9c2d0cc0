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
TW_BUILD_DIR=${TONEWISE_BUILD_DIR:-$TW_CHECKOUT/build}

tw_say() { printf 'tonewise: %s\n' "$*" >&2; }
tw_die() { tw_say "$*"; exit 1; }

tw_jobs() { nproc 2>/dev/null || echo 2; }

# Debian and Ubuntu package names, by what they are needed for. The SDL 1.2
# development package is named by tw_sdl_package, since its name changed.
TW_DEBIAN_BUILD=(
  build-essential cmake ninja-build pkg-config git
  libx11-dev libxext-dev libxft-dev libxinerama-dev libxcursor-dev
  libxfixes-dev libxrender-dev libfontconfig-dev
)
TW_DEBIAN_PACKAGE=(dpkg-dev file)
TW_DEBIAN_DEMO=(xvfb xauth xdotool x11-utils imagemagick python3 procps)
TW_DEBIAN_TEST=(
  "${TW_DEBIAN_DEMO[@]}"
  googletest libgtest-dev libgmock-dev libbenchmark-dev libxtst-dev
  x11-xserver-utils openbox wmctrl psmisc desktop-file-utils appstream man-db
  groff-base pulseaudio pulseaudio-utils
  "${TW_DEBIAN_PACKAGE[@]}" lintian
)

# The same for other distributions, printed but not installed: these names
# are believed right, not tried here.
TW_FEDORA="gcc-c++ cmake ninja-build pkgconf-pkg-config git libX11-devel libXext-devel
  libXft-devel libXinerama-devel libXcursor-devel libXfixes-devel libXrender-devel
  fontconfig-devel sdl12-compat-devel"
TW_FEDORA_TEST="xorg-x11-server-Xvfb xauth xdotool xdpyinfo xprop ImageMagick python3
  procps-ng psmisc gtest-devel gmock-devel google-benchmark-devel libXtst-devel openbox
  wmctrl desktop-file-utils appstream man-db pulseaudio pulseaudio-utils"
TW_ARCH="base-devel cmake ninja pkgconf git libx11 libxext libxft libxinerama libxcursor
  libxfixes libxrender fontconfig sdl12-compat"
TW_ARCH_TEST="xorg-server-xvfb xorg-xauth xdotool xorg-xdpyinfo xorg-xprop imagemagick python
  procps-ng psmisc gtest benchmark libxtst openbox wmctrl desktop-file-utils appstream
  man-db pulseaudio libpulse"
TW_SUSE="gcc-c++ cmake ninja pkgconf git libX11-devel libXext-devel libXft-devel
  libXinerama-devel libXcursor-devel libXfixes-devel libXrender-devel fontconfig-devel
  sdl12_compat-devel"
TW_SUSE_TEST="xvfb-run xauth xdotool xdpyinfo xprop ImageMagick python3 procps psmisc
  gtest gmock google-benchmark-devel libXtst-devel openbox wmctrl
  desktop-file-utils AppStream man pulseaudio pulseaudio-utils"

tw_os_field() { (. /etc/os-release 2>/dev/null && eval "echo \"\${$1:-}\""); }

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

# Runs "$@" with its output held back; prints that output only on failure.
tw_quietly() {
  local log
  log=$("$@" 2>&1) || { printf '%s\n' "$log" >&2; return 1; }
}

tw_apt_install() {
  local run=()
  [[ $(id -u) == 0 ]] || run=(sudo)
  local install=("${run[@]}" env DEBIAN_FRONTEND=noninteractive
    apt-get install -y -q --no-install-recommends "$@")
  # A fresh machine may have no package lists yet; update once and retry.
  "${install[@]}" >/dev/null 2>&1 ||
    { tw_quietly "${run[@]}" apt-get update -q && tw_quietly "${install[@]}"; } ||
    tw_die "apt-get install failed"
}

tw_print_other_distributions() {
  local need=$1 id
  id="$(tw_os_field ID) $(tw_os_field ID_LIKE)"
  tw_say "this script installs packages on Debian and Ubuntu only; install these yourself, then run it again"
  tw_say "(the names are believed right for each distribution but were not tried there):"
  local fedora=$TW_FEDORA arch=$TW_ARCH suse=$TW_SUSE
  if [[ $need != build ]]; then
    fedora+=" $TW_FEDORA_TEST" arch+=" $TW_ARCH_TEST" suse+=" $TW_SUSE_TEST"
  fi
  case " $id " in
    *" fedora "*|*" rhel "*) echo "  sudo dnf install" $fedora ;;
    *" arch "*) echo "  sudo pacman -S --needed" $arch ;;
    *" suse "*|*" opensuse "*) echo "  sudo zypper install" $suse ;;
    *)
      echo "  Fedora:   sudo dnf install" $fedora
      echo "  Arch:     sudo pacman -S --needed" $arch
      echo "  openSUSE: sudo zypper install" $suse ;;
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
    pkg-config --exists sdl x11 xft || tw_print_other_distributions "$need"
    return 0
  fi
  wanted=("${TW_DEBIAN_BUILD[@]}" $(tw_sdl_package))
  local why="to build Tonewise"
  case $need in
    demo) wanted+=("${TW_DEBIAN_DEMO[@]}") why+=" and show it on a virtual screen" ;;
    package) wanted+=("${TW_DEBIAN_PACKAGE[@]}") why+=" and make its Debian package" ;;
    test) wanted+=("${TW_DEBIAN_TEST[@]}") why+=" and run its tests" ;;
  esac
  mapfile -t missing < <(tw_missing_debian "${wanted[@]}")
  [[ ${#missing[@]} == 0 ]] && return 0
  tw_say "installing ${missing[*]} $why"
  if [[ $(id -u) != 0 ]]; then
    command -v sudo >/dev/null ||
      tw_die "installing packages needs root: as root, run apt-get install ${missing[*]}"
    tw_say "this needs root once: sudo apt-get install ${missing[*]}"
  fi
  tw_apt_install "${missing[@]}"
}

# Configures one build tree with the bundled FLTK; extra arguments go to
# CMake, whose long configure summary is shown only on failure.
tw_configure() {
  local dir=$1; shift
  local source=()
  [[ -n ${TONEWISE_FLTK_SOURCE_ARCHIVE:-} ]] &&
    source=(-DTONEWISE_FLTK_SOURCE_ARCHIVE="$TONEWISE_FLTK_SOURCE_ARCHIVE")
  tw_quietly cmake -S "$TW_CHECKOUT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTONEWISE_FLTK=bundled "${source[@]}" "$@" || { tw_say "configuring $dir failed"; return 1; }
}

# Configures and builds every target of one build tree, tests included.
tw_build() {
  local dir=$1; shift
  tw_configure "$dir" -DTONEWISE_TESTS=ON "$@" && cmake --build "$dir" -j "$(tw_jobs)"
}

# Builds the given targets quietly, for the scripts that need the program
# but not the tests: a new build tree gets no tests (and needs no
# GoogleTest), one that scripts/build or scripts/test made keeps them.
tw_build_program() {
  local dir=$1; shift
  local tests=()
  [[ -f $dir/CMakeCache.txt ]] || tests=(-DTONEWISE_TESTS=OFF)
  tw_configure "$dir" "${tests[@]}" || return 1
  tw_quietly cmake --build "$dir" -j "$(tw_jobs)" "$@" || tw_die "the build failed"
}

# Under sudo only the packages are root's business: the build tree and the
# program belong to the user who asked, so the calling script starts again
# as that user, with that user's display and sound. Call it after tw_setup.
tw_leave_sudo() {
  [[ $(id -u) == 0 && -n ${SUDO_USER:-} && $SUDO_USER != root ]] || return 0
  local runtime=/run/user/${SUDO_UID:-}
  [[ -d $runtime ]] || runtime=${XDG_RUNTIME_DIR:-}
  exec sudo -u "$SUDO_USER" -H env ${DISPLAY:+DISPLAY="$DISPLAY"} \
    ${runtime:+XDG_RUNTIME_DIR="$runtime"} ${PULSE_SERVER:+PULSE_SERVER="$PULSE_SERVER"} \
    ${TONEWISE_BUILD_DIR:+TONEWISE_BUILD_DIR="$TONEWISE_BUILD_DIR"} \
    ${TONEWISE_FLTK_SOURCE_ARCHIVE:+TONEWISE_FLTK_SOURCE_ARCHIVE="$TONEWISE_FLTK_SOURCE_ARCHIVE"} \
    "$0" "$@"
}
