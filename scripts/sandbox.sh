#!/usr/bin/env bash
# Runs a command where it can write only to the folders it is given: in a mount, process, IPC
# and host-name namespace of its own, with every file system read-only, a /tmp and /dev/shm of
# its own (empty, gone at the end) and a home in that /tmp. Started as root, the command runs as
# an unprivileged user of its own (uid and gid QUARN_TEST_UID, 65500, in the range Debian keeps
# unassigned; no password entry is needed), which owns only the folders given; --keep-user
# keeps root, for the builds and for the tests that must be root (they still meet read-only
# file systems). Started as another user, the command runs as that user, in user namespaces
# (where the system allows them to everyone; QUARN_NO_SANDBOX=1 otherwise).
#
# So a test that writes outside its folders fails with EROFS or EACCES at the moment it writes,
# whoever it is and however it was started (a child left behind too: every process the command
# started ends with it), and nothing of anyone else's on the machine is reachable through /tmp.
# What the command left in its /tmp (a test that did not clean up) and a process it left
# running are named, and fail the run.
#
# Usage: scripts/sandbox.sh [--keep-user] [-w FOLDER]... [--] COMMAND [ARG]...
#   -w FOLDER  a folder (made if missing) or an existing file the command may write
#   QUARN_NO_SANDBOX=1 runs the command as it is (where no namespace can be made, say so).
set -euo pipefail
# All of it read before it runs: a step runs for long, and the file may change meanwhile.
{
uid=${QUARN_TEST_UID:-65500}

if [ "${1:-}" != --inside ]; then
  keep=0
  writable=()
  while [ $# -gt 0 ]; do
    case $1 in
      --keep-user) keep=1; shift ;;
      -w) [ -e "$2" ] || mkdir -p "$2"; writable+=("$(realpath "$2")"); shift 2 ;;
      --) shift; break ;;
      *) break ;;
    esac
  done
  [ $# -gt 0 ] || { echo "usage: $0 [--keep-user] [-w FOLDER]... [--] COMMAND..." >&2; exit 2; }
  if [ "${QUARN_NO_SANDBOX:-0}" = 1 ]; then exec "$@"; fi
  ns=(unshare --mount --pid --ipc --uts --fork --kill-child --mount-proc --propagation private)
  if [ "$(id -u)" != 0 ]; then
    # Root of a user namespace to set up, and the command then the caller again, in one more
    # namespace in which what was set up is locked.
    ns+=(--map-root-user)
    keep=$(id -u):$(id -g)
    if ! "${ns[@]}" true 2>/dev/null; then
      echo "sandbox: no user namespace can be made here; set QUARN_NO_SANDBOX=1 to run without" >&2
      exit 1
    fi
  fi
  export QUARN_SANDBOX_KEEP=$keep QUARN_SANDBOX_WRITABLE
  QUARN_SANDBOX_WRITABLE=$(printf '%s\n' "${writable[@]}")
  exec "${ns[@]}" "$(realpath "$0")" --inside "$@"
fi
shift

# Inside: process 1 of the new namespaces, still with the caller's rights.
start=$PWD
repo=$(cd "$(dirname "$0")/.." && pwd)
mapfile -t writable < <(printf '%s' "$QUARN_SANDBOX_WRITABLE" | grep . | sort)
keep=$QUARN_SANDBOX_KEEP
unset QUARN_SANDBOX_KEEP QUARN_SANDBOX_WRITABLE
fail() { echo "sandbox: $*" >&2; exit 1; }

# Handles on the places shown, taken before anything covers them.
declare -A handle
for place in "$repo" "${writable[@]}"; do
  exec {fd}<"$place"
  handle[$place]=$fd
done

# Every mount read-only (the newest first, so none hides one not yet done), then a /tmp and a
# /dev/shm of its own. Mount points with blanks are written with octal escapes in mountinfo.
# A user's sandbox keeps /proc writable to map the user (nothing in it is theirs to change).
awk '{ print $5 }' /proc/self/mountinfo | tac | while read -r point; do
  if [ "$point" = /proc ] && [ "${keep#*:}" != "$keep" ]; then continue; fi
  mount -o remount,bind,ro "$(printf '%b' "$point")" 2>/dev/null || true
done
# Devices and set-user-ID programs work in /tmp as on the disk: a root a test builds there has both.
mount -t tmpfs -o mode=1777 tmpfs /tmp
if [ -d /dev/shm ]; then mount -t tmpfs -o mode=1777,nosuid,nodev tmpfs /dev/shm; fi
# The X servers' socket folders, as the system makes them: a server run as a user warns otherwise.
mkdir -m 1777 /tmp/.X11-unix /tmp/.ICE-unix

# The repository read-only and the given places writable, at their own paths. For a user of its
# own, a folder on the way that others cannot pass (say /root) is covered with an empty one
# that they can, holding only the path to what is shown.
if [ "$keep" = 0 ]; then
  for place in "$repo" "${writable[@]}"; do
    up=/
    IFS=/ read -ra steps <<<"${place#/}"
    for step in "${steps[@]:0:${#steps[@]}-1}"; do
      up=${up%/}/$step
      [ -e "$up" ] || break  # in the new /tmp: made below, open to all
      if [ -z "$(find "$up" -maxdepth 0 -perm -o+x)" ]; then
        mount -t tmpfs -o mode=755 tmpfs "$up"
        break
      fi
    done
  done
fi
for place in "$repo" "${writable[@]}"; do
  if [ -d "/proc/self/fd/${handle[$place]}" ]; then mkdir -p "$place"; else [ -e "$place" ] || touch "$place"; fi
  # --no-canonicalize: the handle itself, not the path it names, now covered.
  mount --no-canonicalize --bind "/proc/self/fd/${handle[$place]}" "$place"
  if [ "$place" = "$repo" ]; then mode=ro; else mode=rw; fi
  mount -o remount,bind,$mode "$place"
  if [ "$keep" = 0 ] && [ "$place" != "$repo" ]; then chown -R "$uid:$uid" "$place"; fi
done
for fd in "${handle[@]}"; do exec {fd}<&-; done

export HOME=/tmp/home TMPDIR=/tmp XDG_RUNTIME_DIR=/tmp/runtime
export XDG_CACHE_HOME=$HOME/.cache MESA_SHADER_CACHE_DIR=${MESA_SHADER_CACHE_DIR:-$HOME/.cache/mesa}
mkdir -p "$XDG_CACHE_HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"
as=()
if [ "$keep" = 0 ]; then
  chown -R "$uid:$uid" "$HOME" "$XDG_RUNTIME_DIR"
  export USER=quarn-test LOGNAME=quarn-test
  as=(setpriv --reuid="$uid" --regid="$uid" --clear-groups --no-new-privs --bounding-set=-all)
elif [ "$keep" != 1 ]; then
  as=(unshare --user --mount --map-user="${keep%:*}" --map-group="${keep#*:}" --)
fi

# The sandbox holds, or nothing runs in it.
for probe in "$repo/.sandbox-probe" /var/tmp/.sandbox-probe "/.sandbox-probe"; do
  if "${as[@]}" sh -c ': >"$1"' sh "$probe" 2>/dev/null; then
    rm -f "$probe"
    fail "$probe could be written: the sandbox does not hold"
  fi
done

status=0
# The starting folder again, now through the mounts made: the one held so far is read-only.
(cd "$start" && exec "${as[@]}" "$@") || status=$?

# A process still running here was left behind by the command (a child it did not end): it is
# named, and it ends with this one, process 1 of the namespace. One that was told to end and is
# on its way (the X server that xvfb-run stops without waiting) is given the time to.
running() {
  left=()
  local task pid command
  for task in /proc/[0-9]*; do
    pid=${task#/proc/}
    command=$(tr '\0' ' ' 2>/dev/null <"$task/cmdline" || true)
    # One that is ending has no command line left and is passed over, as a zombie is.
    if [ "$pid" != 1 ] && [ -n "$command" ] && ! grep -q "^State:.[ZX]" "$task/status" 2>/dev/null; then
      left+=("process $pid: $command")
    fi
  done
}
for _ in $(seq 300); do
  running
  [ ${#left[@]} -gt 0 ] || break
  sleep 0.1
done
if [ ${#left[@]} -gt 0 ]; then
  echo "sandbox: the command left running:" >&2
  printf '%s\n' "${left[@]}" >&2
  [ "$status" != 0 ] || status=1
fi
ours=(-path /tmp/home -o -path "$XDG_RUNTIME_DIR" -o -path /tmp/.X11-unix -o -path /tmp/.ICE-unix)
on_the_way=(-false)  # the folders made above to hold a place shown in the new /tmp
for place in "$repo" "${writable[@]}"; do
  ours+=(-o -path "$place")
  up=$place
  while [ "${up%/*}" != "" ]; do up=${up%/*}; on_the_way+=(-o -path "$up"); done
done
left=$(find /tmp /dev/shm -mindepth 1 \( "${ours[@]}" \) -prune -o ! \( "${on_the_way[@]}" \) -print 2>/dev/null |
  head -20)
if [ -n "$left" ]; then
  echo "sandbox: the command left in its /tmp:" >&2
  echo "$left" >&2
  [ "$status" != 0 ] || status=1
fi
exit $status
}
