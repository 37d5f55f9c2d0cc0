# Shared by the scripts in scripts/: finds or makes the environment that
# Tonewise builds in, and runs commands inside it.
#
# Where the host has FLTK 1.4 and SDL 1.2 development files (or its apt offers
# them) the project builds natively. Otherwise it builds inside a Debian 13
# root made with debootstrap, kept outside the checkout so that repeated runs
# reuse it. Commands enter that root through a private mount namespace, so
# every mount made for them disappears with the process, however it ends.

TW_CHECKOUT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
TW_ROOT=${TONEWISE_ROOT:-/var/cache/tonewise/debian13}
TW_SUITE=trixie
TW_LOCK=${TW_ROOT%/*}/.tonewise.lock

# Everything the build, the tests and the tools need inside the root.
# Changing this list makes the next set-up install the difference.
TW_PACKAGES=(
  build-essential cmake ninja-build pkg-config
  libfltk1.4-dev libsdl1.2-compat-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth xdotool x11-utils x11-xserver-utils openbox imagemagick
  libx11-dev libxtst-dev python3 procps psmisc
  desktop-file-utils appstream man-db groff-base
)

tw_say() { printf 'tonewise: %s\n' "$*" >&2; }
tw_die() { tw_say "$*"; exit 1; }

tw_native_ok() {
  [[ -n ${TONEWISE_FORCE_ROOT:-} ]] && return 1
  command -v cmake >/dev/null && command -v c++ >/dev/null || return 1
  command -v pkg-config >/dev/null && pkg-config --exists sdl || return 1
  command -v fltk-config >/dev/null || return 1
  [[ $(fltk-config --api-version 2>/dev/null) == 1.4 ]]
}

# True when the host's own apt offers FLTK 1.4, as Debian 13 and later do.
tw_native_offered() {
  [[ -n ${TONEWISE_FORCE_ROOT:-} ]] && return 1
  command -v apt-cache >/dev/null || return 1
  apt-cache policy libfltk1.4-dev libsdl1.2-compat-dev 2>/dev/null |
    grep -q 'Candidate: [0-9]' || return 1
  [[ $(apt-cache policy libfltk1.4-dev libsdl1.2-compat-dev | grep -c 'Candidate: [0-9]') == 2 ]]
}

# The Debian mirror that the host's apt sources name for the host's own
# release, read at run time so that the repository names no host.
tw_mirror() {
  if [[ -n ${TONEWISE_MIRROR:-} ]]; then echo "$TONEWISE_MIRROR"; return; fi
  local codename
  codename=$(. /etc/os-release 2>/dev/null && echo "${VERSION_CODENAME:-}")
  python3 - "$codename" <<'EOF' 2>/dev/null || awk '$1=="deb"{print $2; exit}' /etc/apt/sources.list
import glob, sys
codename = sys.argv[1]
found = []
for path in sorted(glob.glob("/etc/apt/sources.list.d/*.sources")) + ["/etc/apt/sources.list"] + sorted(glob.glob("/etc/apt/sources.list.d/*.list")):
    try:
        text = open(path).read()
    except OSError:
        continue
    if path.endswith(".sources"):
        for stanza in text.split("\n\n"):
            fields = {}
            for line in stanza.splitlines():
                if ":" in line and not line.startswith("#"):
                    key, value = line.split(":", 1)
                    fields[key.strip().lower()] = value.split()
            if "deb" in fields.get("types", []) and codename in fields.get("suites", []):
                found += fields.get("uris", [])
    else:
        for line in text.splitlines():
            words = [w for w in line.split() if not w.startswith("[")]
            if len(words) >= 3 and words[0] == "deb" and words[2] == codename:
                found.append(words[1])
if not found:
    sys.exit(1)
print(found[0].rstrip("/"))
EOF
}

tw_packages_stamp() { printf '%s\n' "$TW_SUITE" "${TW_PACKAGES[@]}" | md5sum | cut -c1-32; }

# Runs "$@" inside the root, as root, in the current directory, with the
# checkout and the host's /tmp mounted at the same paths. The mounts live in a
# namespace of their own and vanish when the command ends.
tw_in_root() {
  local cwd=$PWD
  [[ $cwd == "$TW_CHECKOUT"* || $cwd == /tmp* ]] || cwd=$TW_CHECKOUT
  unshare --mount --propagation private -- bash -c '
    set -e
    root=$1 checkout=$2 cwd=$3; shift 3
    mount -t proc proc "$root/proc"
    mount --rbind /dev "$root/dev"
    mount --rbind /sys "$root/sys"
    mount --bind /tmp "$root/tmp"
    mkdir -p "$root$checkout"
    mount --bind "$checkout" "$root$checkout"
    if [[ -n ${XDG_RUNTIME_DIR:-} && -d $XDG_RUNTIME_DIR ]]; then
      mkdir -p "$root$XDG_RUNTIME_DIR" && mount --bind "$XDG_RUNTIME_DIR" "$root$XDG_RUNTIME_DIR"
    fi
    cp -L /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
    exec chroot "$root" /usr/bin/env PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
      HOME=/root TONEWISE_IN_ROOT=1 bash -c "cd \"\$0\" && exec \"\$@\"" "$cwd" "$@"
  ' tw-enter "$TW_ROOT" "$TW_CHECKOUT" "$cwd" "$@"
}

tw_make_base() {
  local mirror new=$TW_ROOT.new log=${TW_ROOT%/*}/debootstrap.log
  mirror=$(tw_mirror) || true
  [[ -n $mirror ]] || tw_die "cannot read a Debian mirror from the host's apt sources; set TONEWISE_MIRROR"
  command -v debootstrap >/dev/null || {
    tw_say "installing debootstrap on the host"
    apt-get install -y -qq debootstrap >/dev/null || { apt-get update -qq && apt-get install -y -qq debootstrap >/dev/null; } ||
      tw_die "could not install debootstrap"
  }
  rm -rf --one-file-system "$new"
  tw_say "making a Debian 13 build root in $TW_ROOT from $mirror (about a minute)"
  if ! debootstrap --variant=minbase "$TW_SUITE" "$new" "$mirror" >"$log" 2>&1; then
    tail -n 20 "$log" >&2
    tw_die "debootstrap failed; the log is $log"
  fi
  printf 'deb %s %s main\ndeb %s %s-updates main\n' "$mirror" "$TW_SUITE" "$mirror" "$TW_SUITE" \
    >"$new/etc/apt/sources.list"
  mv "$new" "$TW_ROOT"
}

tw_install_packages() {
  local log=${TW_ROOT%/*}/packages.log
  tw_say "installing the compiler, CMake, FLTK 1.4, SDL 1.2 and test tools in the build root (about a minute)"
  if ! tw_in_root bash -c '
      export DEBIAN_FRONTEND=noninteractive
      dpkg --configure -a
      apt-get update -q
      apt-get install -y -q --no-install-recommends "$@"
      apt-get clean' tw-install "${TW_PACKAGES[@]}" >"$log" 2>&1; then
    tail -n 20 "$log" >&2
    tw_die "installing packages in the build root failed; the log is $log"
  fi
  tw_packages_stamp >"$TW_ROOT/.tonewise-packages"
}

tw_setup_root() {
  [[ $(id -u) == 0 ]] || tw_die "making and entering the Debian 13 build root needs root (try sudo)"
  mkdir -p "${TW_ROOT%/*}"
  exec 9>"$TW_LOCK"
  flock 9
  [[ -x $TW_ROOT/usr/bin/apt-get ]] || tw_make_base
  [[ $(cat "$TW_ROOT/.tonewise-packages" 2>/dev/null) == "$(tw_packages_stamp)" ]] || tw_install_packages
  flock -u 9
}

tw_install_native() {
  tw_say "installing FLTK 1.4, SDL 1.2 and the test tools with the host's apt"
  [[ $(id -u) == 0 ]] || tw_die "installing packages needs root: sudo apt-get install ${TW_PACKAGES[*]}"
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${TW_PACKAGES[@]}" >/dev/null ||
    tw_die "apt-get install failed"
}

# Makes sure there is somewhere to build; sets TW_MODE to native or root.
tw_setup() {
  if [[ -n ${TONEWISE_IN_ROOT:-} ]] || tw_native_ok; then
    TW_MODE=native
  elif tw_native_offered; then
    tw_install_native
    TW_MODE=native
  else
    tw_setup_root
    TW_MODE=root
  fi
}

# Runs "$@" where the project builds.
tw_env() {
  if [[ $TW_MODE == native ]]; then "$@"; else tw_in_root "$@"; fi
}

tw_jobs() { nproc 2>/dev/null || echo 2; }

# The build tree that build, run, soak and bench share.
TW_BUILD_DIR=${TONEWISE_BUILD_DIR:-$TW_CHECKOUT/build}

# Configures one build tree; extra arguments go to CMake.
tw_configure() {
  local dir=$1; shift
  tw_env cmake -S "$TW_CHECKOUT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
}

# Configures and builds every target of one build tree.
tw_build() {
  tw_configure "$@" && tw_env cmake --build "$1" -j "$(tw_jobs)"
}
