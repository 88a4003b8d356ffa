#!/bin/sh
# capture_window.sh VIEWER WORKDIR DUMP ARGS...
# Runs the viewer in WORKDIR with ARGS on the current display, waits for its first screenshot, dumps the
# whole screen to DUMP with xwd and waits for the viewer to end; exits with the viewer's status (90
# when the capture failed). The window tests start it under an X server of its own.
set -u
viewer=$1
work=$2
dump=$3
shift 3
cd "$work" || exit 91
"$viewer" "$@" &
pid=$!
i=0
while [ ! -f screenshot-1.png ] && [ $i -lt 1200 ]; do
    sleep 0.05
    i=$((i + 1))
done
sleep 0.3
xwd -root -silent > "$dump"
captured=$?
wait $pid
status=$?
[ $captured -eq 0 ] || exit 90
exit $status
