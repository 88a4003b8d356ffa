#!/usr/bin/env bash
# Host-side check of the mount comparison the other host checks make (tests/host/mount_table.sh): a
# mount elsewhere on the machine between the two looks is not counted, one on the root or below it is.
# The check runs in a mount namespace of its own, so its mounts never reach the host.
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
if [ -z "${PELLIX_MOUNT_TEST_NAMESPACE:-}" ]; then
    exec env PELLIX_MOUNT_TEST_NAMESPACE=1 unshare --mount --propagation private -- "$0" "$@"
fi
# shellcheck source=tests/host/mount_table.sh
. "$here/mount_table.sh"

work=$(mktemp -d /tmp/pellix-mount-table.XXXXXX)
trap 'umount -R "$work" 2>/dev/null; rm -rf "$work"' EXIT
root=$work/root
mkdir -p "$root/proc" "$work/elsewhere" "$work/root-beside"

failures=0
pass() { echo "mount_table_test: ok: $*"; }
fail() { echo "mount_table_test: FAILED: $*" >&2; failures=$((failures + 1)); }

# Mounts a small tmpfs at $2 between two looks below the root and says whether they differ ($1: what).
differs_after_mount() {
    local before after
    before=$(mounts_under "$root")
    mount -t tmpfs -o size=4k pellix-mount-test "$1" || { echo "mount at $1 failed" >&2; return 2; }
    after=$(mounts_under "$root")
    umount "$1"
    [ "$before" != "$after" ]
}

for place in "$work/elsewhere" "$work/root-beside"; do
    if differs_after_mount "$place"; then
        fail "a mount at $place, outside the root, was counted"
    else
        pass "a mount at $place, outside the root, is not counted"
    fi
done
for place in "$root/proc" "$root"; do
    if differs_after_mount "$place"; then
        pass "a mount at $place is counted"
    else
        fail "a mount at $place was not counted"
    fi
done

[ $failures = 0 ] || exit 1
echo "mount_table_test: all checks passed"
