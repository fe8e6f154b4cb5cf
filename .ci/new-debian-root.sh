#!/usr/bin/env bash
# Runs commands in the project as a newcomer would: on a brand-new minimal Debian 12 root, as root,
# with nothing from this machine in it but a fresh clone of the project's HEAD, a copy of ../shared,
# name resolution and (bind-mounted, unless SKELLAND_NEW_ROOT_CCACHE=0) the compiler cache.
#   new-debian-root.sh 'bash scripts/run.sh' 'bash scripts/test.sh'
# Each argument is one shell command, run in order in the project's folder; the first to fail ends the
# run with its status. The root lives in a scratch folder under $SKELLAND_NEW_ROOT_PARENT (default
# /var/tmp), is made with mmdebstrap (--variant=minbase, Debian's archive) and removed at the end. Its
# mounts (its own /proc, a read-only /sys, a /dev of its own) live in a mount namespace of their own, so
# they are gone when the commands end, however they end, and so are the processes the commands leave
# running (a PID namespace of their own). Needs root.
set -euo pipefail

readonly suite=bookworm
readonly mirror=http://deb.debian.org
readonly project_in_root=/work/skelland
readonly shared_in_root=/work/shared
readonly cache_in_root=/root/.cache/ccache

repo_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
shared_dir="$(cd "$repo_root/../shared" && pwd)"
use_cache="${SKELLAND_NEW_ROOT_CCACHE:-1}"
cache_dir="${CCACHE_DIR:-${HOME:-/root}/.cache/ccache}"

if [ "$#" -eq 0 ]; then
    echo "usage: $0 COMMAND [COMMAND...]" >&2
    exit 2
fi
if [ "$(id -u)" -ne 0 ]; then
    echo "A new Debian root needs root (mmdebstrap, chroot and mounts)." >&2
    exit 1
fi

log() { echo "[new root $(date +%H:%M:%S)] $*"; }

# mmdebstrap is Debian's; this machine may not have it yet.
ensure_mmdebstrap() {
    if ! command -v mmdebstrap > /dev/null; then
        apt-get update -q
        DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends mmdebstrap
    fi
}

scratch_parent="${SKELLAND_NEW_ROOT_PARENT:-/var/tmp}"
# A run killed before it could clean up leaves its root behind; a root whose lock nobody holds (no run,
# nor any process started in it) is such a one.
for stale in "$scratch_parent"/skelland-new-root.*; do
    if [ -d "$stale" ] && flock -n "$stale/lock" true; then
        rm -rf --one-file-system "$stale"
    fi
done
scratch="$(mktemp -d "$scratch_parent/skelland-new-root.XXXXXX")"
# Held for the run's whole life, and by every process it starts in the root.
exec 9> "$scratch/lock"
flock 9
root="$scratch/root"
remove_scratch() {
    # The namespace holding the mounts has ended by now; --one-file-system guards against any left.
    rm -rf --one-file-system "$scratch"
}
trap remove_scratch EXIT

# Stage 1: a minimal Debian 12, as a new machine has it (release, updates and security archives).
make_root() {
    log "making a minimal Debian 12 root in $root"
    mmdebstrap --quiet --variant=minbase "$suite" "$root" \
        "deb $mirror/debian $suite main" \
        "deb $mirror/debian $suite-updates main" \
        "deb $mirror/debian-security $suite-security main"
}

# Stage 2: the project as a newcomer gets it, with ../shared beside it.
lay_project() {
    log "cloning $(git -C "$repo_root" rev-parse --short HEAD) into the root"
    mkdir -p "$root$(dirname "$project_in_root")"
    git clone --quiet --no-hardlinks "$repo_root" "$root$project_in_root"
    cp -a "$shared_dir" "$root$shared_in_root"
    cp -L /etc/resolv.conf "$root/etc/resolv.conf"
}

# Stage 3: the commands, each in a mount namespace of its own, chrooted into the root with a clean
# environment.
run_commands() {
    local cache_mount=""
    if [ "$use_cache" != 0 ]; then
        mkdir -p "$cache_dir" "$root$cache_in_root"
        cache_mount="$cache_dir"
    fi
    local command
    for command in "$@"; do
        log "running: $command"
        local started=$SECONDS
        local status=0
        unshare --mount --pid --fork --kill-child --propagation private -- bash -eu -c '
            root="$1" cache_dir="$2" cache_in_root="$3" project="$4" command="$5" ci="$6"
            # Its own processes (whatever the commands leave running ends with them), a read-only
            # /sys, and a /dev of its own: the usual nodes, pseudo-terminals and shared memory.
            mount -t proc proc "$root/proc"
            mount -t sysfs -o ro sysfs "$root/sys"
            mount -t tmpfs -o mode=755,nosuid dev "$root/dev"
            for node in null zero full random urandom tty; do
                touch "$root/dev/$node"
                mount --bind "/dev/$node" "$root/dev/$node"
            done
            mkdir "$root/dev/pts" "$root/dev/shm"
            mount -t devpts -o newinstance,ptmxmode=0666,mode=620 devpts "$root/dev/pts"
            ln -s pts/ptmx "$root/dev/ptmx"
            mount -t tmpfs -o mode=1777,nosuid,nodev shm "$root/dev/shm"
            ln -s /proc/self/fd "$root/dev/fd"
            ln -s /proc/self/fd/0 "$root/dev/stdin"
            ln -s /proc/self/fd/1 "$root/dev/stdout"
            ln -s /proc/self/fd/2 "$root/dev/stderr"
            if [ -n "$cache_dir" ]; then
                mount --bind "$cache_dir" "$root$cache_in_root"
            fi
            exec chroot "$root" /usr/bin/env -i HOME=/root LANG=C.UTF-8 CI="$ci" \
                PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
                bash -c "cd \"\$0\" && eval \"\$1\"" "$project" "$command"' \
            enter "$root" "$cache_mount" "$cache_in_root" "$project_in_root" "$command" "${CI:-}" || status=$?
        log "'$command' ended with status $status after $((SECONDS - started)) s"
        if [ "$status" -ne 0 ]; then
            return "$status"
        fi
    done
}

ensure_mmdebstrap
make_root
lay_project
run_commands "$@"
log "all commands passed"
