#!/usr/bin/env bash
# Installs the systemd units and the game into an empty root, by the commands
# docs/hosting.md gives a host, and has systemd-analyze verify them there:
# every setting known, every program present. The server's sandbox, which
# takes the players' connections, and the browser bridge's, which listens
# itself, must rate at most 1.2 on systemd's scale; their process limits must
# hold the defaults' games and line as deploy/server-processes counts them.
#
# Usage: tests/deploy/units_test.sh TERMINAL (kestiv-seat beside it)
set -euo pipefail
deploy=$(cd "$(dirname "$0")/../../deploy" && pwd)
terminal=$1

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/usr/lib/systemd"
cp -r /usr/lib/systemd/system "$root/usr/lib/systemd/"   # the targets the units are ordered against
seat=$(dirname "$terminal")/kestiv-seat
install -D -m 0755 "$terminal" "$seat" -t "$root/usr/local/lib/kestiv-terminal/"
# The server's reload signals it with the shell's kill: /bin/sh is all it needs.
install -D -m 0755 /bin/dash "$root/bin/sh"
install -D -m 0644 "$deploy/kestiv-terminal.socket" "$deploy/kestiv-terminal.service" \
    "$deploy/kestiv-terminal-websocket.service" "$deploy/kestiv-terminal.slice" -t "$root/etc/systemd/system/"

source "$(dirname "$0")/checks.sh"

verify() {
    local said
    if ! said=$(systemd-analyze verify --root="$root" kestiv-terminal.socket kestiv-terminal.service \
        kestiv-terminal-websocket.service kestiv-terminal.slice 2>&1) ||
        [[ -n $said ]]; then
        echo "$said"
        return 1
    fi
}
# An exposure of at most $2 tenths on systemd's scale of 10.
rated_safe() {
    local said
    said=$(systemd-analyze security --offline=yes --root="$root" --threshold="$2" --no-pager "$1" 2>&1) ||
        { echo "$said"; return 1; }
}
check "systemd-analyze verify passes on the units, without a word" verify
# Internet sockets, which the server accepts its players on and websocketd
# listens on, are 0.8 of it.
check "the server's sandbox rates at most 1.2" rated_safe kestiv-terminal.service 12
check "the bridge's sandbox rates at most 1.2" rated_safe kestiv-terminal-websocket.service 12
check "without the server installed, verify fails" \
    bash -c "rm '$root/usr/local/lib/kestiv-terminal/kestiv-seat' && ! systemd-analyze verify --root='$root' kestiv-terminal.service 2>/dev/null"

# The defaults are kestiv-seat's alone: the units set none of them.
default() { env -u "$1" "$seat" --settings | sed -n "s/^$1=//p"; }
setting() { sed -n "s/^$2=//p" "$deploy/$1"; }
games=$(default KESTIV_GAMES)
line=$(default KESTIV_LINE)
server_tasks=$(setting kestiv-terminal.service TasksMax)
bridge_tasks=$(setting kestiv-terminal-websocket.service TasksMax)
slice_tasks=$(setting kestiv-terminal.slice TasksMax)
server_needs=$("$deploy/server-processes" "$games")
bridge_needs=$("$deploy/server-processes" --bridge "$games" "$line")
check "the server's TasksMax ($server_tasks) is what $games games need ($server_needs)" \
    test "$server_tasks" = "$server_needs"
check "the bridge's TasksMax ($bridge_tasks) is what its players need with $games games and a line of $line ($bridge_needs)" \
    test "$bridge_tasks" = "$bridge_needs"
check "the slice's TasksMax ($slice_tasks) holds both services' ($server_tasks + $bridge_tasks)" \
    test "$slice_tasks" -ge $((server_tasks + bridge_tasks))
descriptors=$(setting kestiv-terminal.service LimitNOFILE)
check "the server's LimitNOFILE ($descriptors) holds three a game, one a player in line, 1024 turned away at once and 64 ($games, $line)" \
    test "$descriptors" -ge $((3 * games + line + 1024 + 64))
check "the units state no setting of the game" bash -c "! grep -h '^Environment' '$deploy'/kestiv-terminal*"
# A cap of the unit's own on the games' time or memory would end them before
# kestiv-seat's limits, without their message, as soon as an admin raised them.
check "a game's time and memory are left to kestiv-seat's limits" \
    bash -c "! grep -E '^(RuntimeMaxSec|MemoryMax|MemoryHigh|LimitAS|LimitCPU)=' '$deploy/kestiv-terminal.service'"
for unit in kestiv-terminal.service kestiv-terminal-websocket.service; do
    check "$unit runs in the slice" grep -qx 'Slice=kestiv-terminal.slice' "$deploy/$unit"
    check "$unit shares the runtime folder of the server's socket, kept across restarts" \
        bash -c "grep -qx 'RuntimeDirectory=kestiv-terminal' '$deploy/$unit' &&
            grep -qx 'RuntimeDirectoryPreserve=yes' '$deploy/$unit'"
done
check "the bridge wants the server without requiring it, so that a server's restart stops no bridge" \
    bash -c "grep -qx 'Wants=kestiv-terminal.service' '$deploy/kestiv-terminal-websocket.service' &&
        ! grep -q '^Requires' '$deploy/kestiv-terminal-websocket.service'"
bridge_port=$(sed -n 's/^ExecStart=.* --bridge \([0-9]*\) .*/\1/p' "$deploy/kestiv-terminal-websocket.service")
check "the bridge may bind its own port ($bridge_port) and no other" \
    bash -c "grep -qx 'SocketBindAllow=tcp:$bridge_port' '$deploy/kestiv-terminal-websocket.service' &&
        grep -qx 'SocketBindDeny=any' '$deploy/kestiv-terminal-websocket.service'"
check "the bridge stops websocketd only after its games' last words" \
    grep -qx 'KillMode=mixed' "$deploy/kestiv-terminal-websocket.service"
check "the server tells systemd when it is ready, and reloads on SIGHUP" \
    bash -c "grep -qx 'Type=notify' '$deploy/kestiv-terminal.service' &&
        grep -qx 'ExecReload=/bin/sh -c \"kill -HUP \${MAINPID}\"' '$deploy/kestiv-terminal.service'"
check "a stop by SIGTERM is no failure of the server" grep -qx 'SuccessExitStatus=143' "$deploy/kestiv-terminal.service"
check "the server needs its socket and starts after it" \
    bash -c "grep -qx 'Requires=kestiv-terminal.socket' '$deploy/kestiv-terminal.service' &&
        grep -qx 'After=kestiv-terminal.socket' '$deploy/kestiv-terminal.service'"
check "the slice caps the games' total memory and processes" \
    bash -c "grep -q '^MemoryMax=' '$deploy/kestiv-terminal.slice' && grep -q '^TasksMax=' '$deploy/kestiv-terminal.slice'"
check "the socket hands its listener to the one server, with no cap of its own that says nothing" \
    bash -c "grep -qx 'Accept=no' '$deploy/kestiv-terminal.socket' &&
        ! grep -qE '^MaxConnections(PerSource)?=' '$deploy/kestiv-terminal.socket'"

checks_summary
