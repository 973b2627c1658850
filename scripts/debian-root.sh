#!/usr/bin/env bash
# Runs a command inside a Debian root of another release (trixie, sid) on this machine: the way the
# tests meet today's and tomorrow's desktops. The root is made once with mmdebstrap and kept in
# $VANTIX_ROOTS (default /var/cache/vantix) for later runs on this machine; the project folder is
# bound at /src inside it. Needs root (chroot and mounts).
#   debian-root.sh RELEASE [COMMAND...]    default COMMAND: an interactive shell
#   debian-root.sh RELEASE --fresh ...     makes the root anew first
set -euo pipefail
RELEASE="${1:?usage: debian-root.sh RELEASE [--fresh] [COMMAND...]}"
shift
SRC="$(cd "$(dirname "$0")/.." && pwd)"
CACHE="${VANTIX_ROOTS:-/var/cache/vantix}"
ROOT="$CACHE/$RELEASE"
if [ "${1:-}" = "--fresh" ]; then
  shift
  rm -rf --one-file-system "$ROOT"
fi
[ "$(id -u)" -eq 0 ] || { echo "debian-root.sh: run it as root (it uses chroot and mounts)" >&2; exit 1; }
command -v mmdebstrap >/dev/null || "$SRC/scripts/install-deps.sh" --lean mmdebstrap

# The root is made once, by one run at a time.
mkdir -p "$CACHE"
(
  flock 9
  if [ ! -x "$ROOT/usr/bin/apt-get" ]; then
    echo "== making a Debian $RELEASE root in $ROOT (once)"
    rm -rf --one-file-system "$ROOT.new"
    # Unstable's Release file is valid for a week only: a mirror that serves a snapshot of it
    # (as this machine's does) would be refused once that week is over.
    opts=()
    case "$RELEASE" in sid|unstable) opts+=(--aptopt='Acquire::Check-Valid-Until "false"') ;; esac
    mmdebstrap --quiet --variant=apt --include=ca-certificates "${opts[@]}" "$RELEASE" "$ROOT.new" >/dev/null
    mv "$ROOT.new" "$ROOT"
  fi
) 9>"$CACHE/$RELEASE.lock"

[ $# -gt 0 ] || set -- bash
# The mounts live in a mount namespace of this run alone (other runs in the same root, and copies
# of it, never see them), and everything the command starts in a process namespace that ends with
# it: nothing is left running or mounted afterwards.
export ROOT SRC RELEASE
exec unshare --mount --pid --fork --propagation private bash -c '
  set -e
  mount -t proc proc "$ROOT/proc"
  mount --rbind /sys "$ROOT/sys"
  mount --rbind /dev "$ROOT/dev"
  mount -t tmpfs -o mode=1777 tmpfs "$ROOT/dev/shm"
  mount -t tmpfs -o mode=755 tmpfs "$ROOT/run"
  mkdir -p "$ROOT/src"
  mount --bind "$SRC" "$ROOT/src"
  # The shared folder beside the project (benchmark pictures, documents) where there is one.
  if [ -d "$SRC/../shared" ]; then
    mkdir -p "$ROOT/shared"
    mount --bind -o ro "$SRC/../shared" "$ROOT/shared"
  fi
  cp /etc/resolv.conf "$ROOT/etc/resolv.conf" 2>/dev/null || true
  chroot "$ROOT" /usr/bin/env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    LANG=C.UTF-8 TERM="${TERM:-dumb}" CI="${CI:-}" VANTIX_QUICK="${VANTIX_QUICK:-}" \
    VANTIX_RELEASE="$RELEASE" bash -c "cd /src && \"\$@\"" bash "$@"
' bash "$@"
