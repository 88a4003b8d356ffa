#!/usr/bin/env bash
# Host-side check of where scripts/devroot puts a new build root: VEXA_DEVROOT naming a folder that
# does not exist yet, or an empty folder made for it beforehand (also written with a trailing slash),
# gets the root itself, and a later run finds it there; a folder holding something else is refused and
# left as it was. A stand-in debootstrap on PATH makes the few files setup looks for, with the package
# list's hash already in place, so nothing is fetched or installed.
set -uo pipefail
checkout=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
devroot=$checkout/scripts/devroot
work=$(mktemp -d /tmp/pellix-devroot-folder.XXXXXX)
trap 'rm -rf "$work"' EXIT

failures=0
pass() { echo "devroot_folder_test: ok: $*"; }
fail() { echo "devroot_folder_test: FAILED: $*" >&2; failures=$((failures + 1)); }

# the hash scripts/devroot keeps of the package list: a root carrying it needs no install
list_hash=$(sed -e 's/#.*//' -e 's/[[:space:]]//g' "$checkout/scripts/packages.txt" | grep -v '^$' | sort |
    sha256sum | cut -d' ' -f1)
mkdir -p "$work/bin"
cat >"$work/bin/debootstrap" <<'STAND_IN'
#!/bin/sh
# debootstrap --variant=minbase SUITE TARGET MIRROR SCRIPT
target=$3
mkdir -p "$target/usr/bin" "$target/etc/apt/apt.conf.d" || exit 1
printf '#!/bin/sh\n' >"$target/usr/bin/apt-get" && chmod +x "$target/usr/bin/apt-get" || exit 1
printf '%s\n' "$PELLIX_TEST_LIST_HASH" >"$target/.pellix-packages.sha256"
STAND_IN
chmod +x "$work/bin/debootstrap"

setup_at() {
    env PATH="$work/bin:$PATH" PELLIX_TEST_LIST_HASH="$list_hash" VEXA_DEVROOT="$1" "$devroot" setup \
        >"$work/setup.log" 2>&1
}

# Sets a root up twice at $2 (a folder $1 made or not beforehand) and checks it landed at the folder
# itself, with nothing of it left beside or inside.
check_new_root() {
    local what=$1 given=$2 folder=${2%/}
    if ! setup_at "$given"; then
        fail "$what: the first setup failed: $(tail -n 3 "$work/setup.log")"
        return
    fi
    if [ ! -x "$folder/usr/bin/apt-get" ]; then
        fail "$what: no root at $folder (it holds: $(ls -A "$folder" 2>/dev/null | tr '\n' ' '))"
        return
    fi
    local stray
    stray=$(find "$work" -maxdepth 2 -name '*.partial' | tr '\n' ' ')
    [ -z "$stray" ] || fail "$what: a partial root was left: $stray"
    if setup_at "$given"; then
        pass "$what: the root is at $folder, and a second setup finds it there"
    else
        fail "$what: the second setup failed: $(tail -n 3 "$work/setup.log")"
    fi
}

check_new_root "a folder that does not exist yet" "$work/absent"
mkdir "$work/empty"
check_new_root "an empty folder" "$work/empty"
mkdir "$work/slashed"
check_new_root "an empty folder written with a trailing slash" "$work/slashed/"

mkdir "$work/other"
echo "kept" >"$work/other/notes.txt"
if setup_at "$work/other"; then
    fail "a folder holding a file was taken for a root"
elif [ "$(ls -A "$work/other")" = "notes.txt" ] && [ "$(cat "$work/other/notes.txt")" = kept ]; then
    pass "a folder holding a file is refused and left as it was ($(tail -n 1 "$work/setup.log"))"
else
    fail "a refused folder was changed: $(ls -A "$work/other" | tr '\n' ' ')"
fi

[ $failures = 0 ] || exit 1
echo "devroot_folder_test: all checks passed"
