#!/usr/bin/env python3
"""The served terminal against players who try to take it down, by both
recipes of deploy/ on loopback addresses: settings at their bounds, a game
whose limits cannot be set, a page's player whose environment asks for more,
a seats folder that is not the server's own, a user's processes or the
server's open files used up, one address holding many games, a player who
sends more than the game reads, a silent player and one who never ends a
line, a game past its time, IPv6, and a server stopped with games in play.
The settings a server refuses and the crowds of scripts are crowd_test.py's.

usage: attacks_test.py TERMINAL
"""
import asyncio
import os
import random
import resource
import select
import signal
import socket
import stat
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import served
from checks import check, finish
from players import (BRIDGE_END, CANNOT_START, EXIT, LINE_FULL, SHUTDOWN_ENDING, STEP_SECONDS, address_full,
                     connect, first_place, idle_ending, loopback_address, network_full, read_to_end, read_until,
                     room_for_sockets)
from sessions import PROMPT, opening_output, reference_output

PER_ADDRESS = 4
IDLE_SECONDS = 2
UPPER_BOUNDS = {"KESTIV_GAMES": "10000", "KESTIV_LINE": "10000", "KESTIV_GAME_SECONDS": "86400",
                "KESTIV_IDLE_SECONDS": "86400", "KESTIV_GAME_MEMORY": "65536", "KESTIV_GAME_CPU_SECONDS": "86400",
                "KESTIV_WAIT_SECONDS": "86400", "KESTIV_GAMES_PER_ADDRESS": "10000",
                "KESTIV_GAMES_PER_NETWORK": "10000", "KESTIV_CONNECTIONS_PER_MINUTE": "100000"}


def unused_user():
    """A user id that no process has, for a server of a user of its own."""
    taken = {os.stat(f"/proc/{entry}").st_uid for entry in os.listdir("/proc") if entry.isdigit()}
    return next(uid for uid in iter(lambda: random.randrange(200000, 2000000), None) if uid not in taken)


def as_user(uid, *limits):
    """A preexec_fn: the limits (resource, value) set, soft and hard, then
    the process becomes the user, group alike, with no privilege left."""
    def become():
        for number, value in limits:
            resource.setrlimit(number, (value, value))
        os.setgroups([])
        os.setgid(uid)
        os.setuid(uid)
    return become


def refused_start(terminal, settings, preexec_fn=None):
    """kestiv-seat --serve with the settings: its status, what it said, and
    whether anything listened."""
    port = served.free_port()
    environment = {name: value for name, value in os.environ.items()
                   if not name.startswith("KESTIV_") and name != "RUNTIME_DIRECTORY"}
    started = subprocess.run([str(Path(terminal).parent / "kestiv-seat"), "--serve", f"127.0.0.1:{port}",
                              str(terminal)], env=dict(environment, **settings), capture_output=True, timeout=60,
                             preexec_fn=preexec_fn)
    return started.returncode, started.stderr.decode(errors="replace"), served.listening(port)


async def play_as_page(terminal, environment, typed=EXIT + b"\n", while_playing=None):
    """Runs a page's player, kestiv-seat TERMINAL, on pipes as the bridge's
    websocketd does, from 127.0.0.1 and with environment added; types the
    lines once the game's first prompt shows (calling while_playing first),
    and returns what the page reads and what the page's process logs."""
    page = await asyncio.create_subprocess_exec(
        str(Path(terminal).parent / "kestiv-seat"), str(terminal), stdin=subprocess.PIPE,
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, limit=1 << 20,
        env=dict(os.environ, REMOTE_ADDR="127.0.0.1", **environment))
    said = b""
    try:
        said = await read_until(page.stdout, PROMPT)
        if while_playing:
            while_playing()
    except asyncio.IncompleteReadError as ended:
        said = ended.partial
    page.stdin.write(typed)
    page.stdin.close()
    said += await read_to_end(page.stdout)
    log = await read_to_end(page.stderr)
    await asyncio.wait_for(page.wait(), STEP_SECONDS)
    return said, log.decode(errors="replace")


def terminal_limits(server):
    """The address-space and CPU-time limits, soft and hard, of the server's
    one terminal in play."""
    terminals = [pid for pid in served.game_processes(server)
                 if Path(f"/proc/{pid}/comm").read_text().strip() == "kestiv-terminal"]
    limits = {}
    for line in Path(f"/proc/{terminals[0]}/limits").read_text().splitlines():
        for name in ("Max address space", "Max cpu time"):
            if line.startswith(name):
                limits[name] = line[len(name):].split()[:2]
    return limits


async def limits_cases(terminal, work, recipe):
    """Settings at their upper bounds start a game; a page's player whose own
    environment asks for more changes nothing of the limits the server gives
    its game."""
    bounds = dict(UPPER_BOUNDS)
    # 10,000 games and places need more open files than a machine may let
    # this process have (CAP_SYS_RESOURCE raises the hard limit).
    bounds["KESTIV_GAMES"] = str(served.most_games(10000, 10000))
    server = served.start(recipe, terminal, work, games=bounds["KESTIV_GAMES"], game_seconds=86400,
                          game_memory=65536, idle_seconds=86400, more_settings=bounds)
    try:
        reader, writer = await connect(server.port)
        writer.write(EXIT + b"\n")
        said = await read_to_end(reader)
        writer.close()
        check(said == reference_output(terminal, EXIT + b"\n"),
              f"{recipe}: settings at their upper bounds start a game ({bounds['KESTIV_GAMES']} games)")
    finally:
        served.stop(server)

    seats = Path(work) / f"page-seats-{recipe}"
    seats.mkdir(mode=0o700)
    server = served.start(recipe, terminal, work, games=10, game_seconds=600, game_memory=128, idle_seconds=60,
                          more_settings={"KESTIV_SEATS": str(seats), "KESTIV_GAME_CPU_SECONDS": "10"})
    try:
        # systemd's recipe starts the server, and so its seats socket, on the first connection.
        reader, writer = await connect(server.port)
        writer.write(EXIT + b"\n")
        await read_to_end(reader)
        writer.close()
        seen = {}
        said, _ = await play_as_page(terminal, {"KESTIV_SEATS": str(seats), "KESTIV_GAME_MEMORY": "65536",
                                                "KESTIV_GAME_CPU_SECONDS": "86400"},
                                     while_playing=lambda: seen.update(terminal_limits(server)))
        check(said == reference_output(terminal, EXIT + b"\n") + BRIDGE_END
              and seen == {"Max address space": [str(128 << 20)] * 2, "Max cpu time": ["10", "11"]},
              f"{recipe}: a page's player whose environment asks for more plays under the server's limits ({seen})")
        modes = {entry.name: stat.S_IFMT(entry.stat().st_mode) for entry in seats.iterdir()}
        check(modes == {"bridge": stat.S_IFSOCK}, f"{recipe}: the seats folder holds the server's socket alone "
                                                  f"({modes})")
    finally:
        served.stop(server)


async def memory_cap_case(terminal, work):
    """A memory cap past the server's own hard limit, which only a privileged
    process may raise: each player is turned away, the server going on. Its
    user is one of its own, whose seats folder the systemd recipe's is not."""
    server = served.start("serve", terminal, work, games=10, game_seconds=600, game_memory=1024, idle_seconds=60,
                          preexec_fn=as_user(unused_user(), (resource.RLIMIT_AS, 512 << 20)))
    try:
        told = []
        for _ in range(2):
            reader, writer = await connect(server.port)
            told.append(await read_to_end(reader))
            writer.close()
        reason = b"kestiv-seat: cannot set the memory limit (KESTIV_GAME_MEMORY): Operation not permitted\n"
        fate = b": turned away: cannot start a game: Operation not permitted\n"
        log = served.wait_for_log(server, [reason, fate])
        check(told == [CANNOT_START] * 2 and log.count(reason) == 2 and log.count(fate) == 2,
              "serve: a memory cap that cannot be set turns each player away with the line and the reason "
              f"logged (told {told}, logged {log.count(reason)} reasons and {log.count(fate)} fates)")
        check(server.process.poll() is None and served.listening(server.port) and not served.game_processes(server),
              "serve: the server goes on, no game left behind")
    finally:
        served.stop(server)


def cpu_case(terminal, work):
    """A script pasted at once that would take the game more CPU time than
    its cap: the game ends when the cap is reached."""
    server = served.start("serve", terminal, work, games=2, game_seconds=600, game_memory=128, idle_seconds=60,
                          more_settings={"KESTIV_GAME_CPU_SECONDS": "1"})
    try:
        before = served.cpu_seconds_with_reaped(server.listener)
        with socket.create_connection(("127.0.0.1", server.port), timeout=STEP_SECONDS) as player:
            player.sendall(b"dir\n" * 400000 + EXIT + b"\n")
            said = b"".join(iter(lambda: player.recv(1 << 16), b""))
        cpu = served.cpu_seconds_with_reaped(server.listener) - before
    finally:
        served.stop(server)
    answered = said.count(PROMPT) - 1
    check(answered < 400000 and cpu < 3, f"a game that reaches KESTIV_GAME_CPU_SECONDS=1 is ended there "
                                         f"({cpu:.1f} s of CPU, the server's relay included; {answered} of "
                                         f"400000 commands answered)")


async def seats_folder_cases(terminal, work):
    """A seats folder someone else could reach: open to others, a link,
    missing, or another user's; each stops the server before it listens,
    and a page's player before either touches the folder."""
    mine = Path(work) / "mine"
    mine.mkdir(mode=0o700)
    open_to_others = Path(work) / "open"
    open_to_others.mkdir()
    open_to_others.chmod(0o755)
    link = Path(work) / "link"
    link.symlink_to(mine)
    folders = [("open to others", open_to_others, ("KESTIV_SEATS", "RUNTIME_DIRECTORY")),
               ("a link to a folder of ours", link, ("KESTIV_SEATS",)),
               ("missing", Path(work) / "missing", ("KESTIV_SEATS", "RUNTIME_DIRECTORY"))]
    if os.geteuid() == 0:
        squatted = Path(work) / "squatted"
        squatted.mkdir(mode=0o700)
        os.chown(squatted, 65534, 65534)
        folders.append(("another user's", squatted, ("KESTIV_SEATS", "RUNTIME_DIRECTORY")))
    for what, folder, variables in folders:
        for variable in variables:
            status, said, listened = refused_start(terminal, {variable: str(folder)})
            check(status == 1 and str(folder) in said and not listened,
                  f"{variable} {what} stops the server before it listens, naming the folder (status {status}, "
                  f"said {said.strip()[:100]!r})")
        said, log = await play_as_page(terminal, {"KESTIV_SEATS": str(folder)})
        check(said == CANNOT_START + BRIDGE_END and str(folder) in log,
              f"a seats folder {what} stops a page's player with the line and the reason in the log "
              f"(said {said[:80]!r}, logged {log.strip()[:100]!r})")
    check(not any(mine.iterdir()), "nothing was made in the folder a link points to")
    said, log = await play_as_page(terminal, {"KESTIV_SEATS": str(mine)})
    check(said == CANNOT_START + BRIDGE_END and "cannot reach" in log,
          f"a page's player with no server on the folder is told the line ({log.strip()[:100]!r})")
    said, log = await play_as_page(terminal, {})
    check(said == CANNOT_START + BRIDGE_END and "no server to reach" in log,
          f"a page's player told of no folder is told the line ({log.strip()[:100]!r})")


async def process_limit_cases(terminal, work):
    """A server of a user of its own, whose process limit binds it: settings
    the limit cannot hold stop it before it listens, naming the numbers; with
    the user's processes used up by others, a player whose game cannot start
    is turned away with the line and the reason logged, and once processes
    free up the next player plays."""
    uid = unused_user()
    status, said, listened = refused_start(terminal, {"KESTIV_GAMES": "10"},
                                           as_user(uid, (resource.RLIMIT_NPROC, 20)))
    check(status == 2 and "KESTIV_GAMES needs 26 processes, and this process may have only 20" in said
          and not listened, f"a process limit too small for the games stops the server before it listens, naming "
                            f"the numbers (status {status}, said {said.strip()[:160]!r})")
    # The server and its one game, the user's only processes besides the sleepers.
    limit = 1 + 16
    server = served.start("serve", terminal, work, games=1, game_seconds=600, game_memory=128, idle_seconds=60,
                          preexec_fn=as_user(uid, (resource.RLIMIT_NPROC, limit)))
    sleepers = [subprocess.Popen(["sleep", "600"], preexec_fn=as_user(uid)) for _ in range(limit - 1)]
    try:
        reader, writer = await connect(server.port)
        told = await read_to_end(reader)
        writer.close()
        fate = b": turned away: cannot start a game: Resource temporarily unavailable\n"
        log = served.wait_for_log(server, [fate])
        check(told == CANNOT_START and fate in log,
              f"with its user's processes used up, a player is turned away with the line and the reason "
              f"logged (told {told!r})")
        for sleeper in sleepers:
            sleeper.kill()
            sleeper.wait()
        reader, writer = await connect(server.port)
        writer.write(EXIT + b"\n")
        said = await read_to_end(reader)
        writer.close()
        check(said == reference_output(terminal, EXIT + b"\n") and served.listening(server.port),
              "once processes free up, the server, listening all along, plays the next game")
    finally:
        for sleeper in sleepers:
            sleeper.kill()
            sleeper.wait()
        served.stop(server)


def flood(port, count):
    """Opens count connections at once and waits for each to be answered or
    ended; returns the first bytes each read, then closes them all."""
    room_for_sockets(count)
    sockets = []
    for _ in range(count):
        sock = socket.socket()
        sock.setblocking(False)
        sock.connect_ex(("127.0.0.1", port))
        sockets.append(sock)
    waiting = select.poll()
    for sock in sockets:
        waiting.register(sock, select.POLLIN)
    unanswered, deadline = set(sock.fileno() for sock in sockets), time.monotonic() + STEP_SECONDS
    while unanswered and time.monotonic() < deadline:
        for descriptor, _ in waiting.poll(1000):
            unanswered.discard(descriptor)
            waiting.unregister(descriptor)
    answers = []
    for sock in sockets:
        try:
            answers.append(sock.recv(200) if sock.fileno() not in unanswered else None)
        except OSError:
            answers.append(b"")
        sock.close()
    return answers


async def descriptors_case(terminal, work):
    """A server whose limit of open files just holds its settings, flooded by
    connections that send nothing: those it has no file for are told the
    line, the reason logged, and once they close it plays again."""
    need = 3 * 1 + 1 + 1024 + 64  # server/resource_limits.h
    server = served.start("serve", terminal, work, games=1, game_seconds=600, game_memory=128, idle_seconds=60,
                          more_settings={"KESTIV_LINE": "1", "KESTIV_CONNECTIONS_PER_MINUTE": "100000",
                                         "KESTIV_GAMES_PER_ADDRESS": "10000"},
                          preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_NOFILE, (need + 8, need + 8)))
    try:
        answers = await asyncio.to_thread(flood, server.port, need + 300)
        opening = opening_output(terminal)
        kinds = {answer if answer in (first_place(1), LINE_FULL, CANNOT_START) else
                 "a game" if answer and opening.startswith(answer) else answer for answer in answers}
        turned = answers.count(CANNOT_START)
        check(kinds == {"a game", first_place(1), LINE_FULL, CANNOT_START},
              f"a flood past the server's open files: each connection is answered, the game and the line as ever, "
              f"{turned} told no game can start ({sorted(map(str, kinds))[:5]})")
        reason = b"kestiv-seat: a connection turned away: no open file left for it\n"
        log = served.wait_for_log(server, [reason])
        check(log.count(reason) == turned, f"the log tells each turned away for want of a file "
                                           f"({log.count(reason)} of {turned})")
        reader, writer = await connect(server.port)
        writer.write(EXIT + b"\n")
        said = await read_to_end(reader)
        writer.close()
        check(said == reference_output(terminal, EXIT + b"\n"), "once the flood has closed, the next player plays")
    finally:
        served.stop(server)


async def hoarder_case(server, terminal, recipe, client="127.0.0.1", server_address="127.0.0.1"):
    """One address holds its games; the next from it is turned away with the
    reason, while a player from elsewhere still gets a game."""
    held = [await connect(server.port, client, server_address) for _ in range(PER_ADDRESS)]
    # IPv6 addresses count by their /64.
    refusal = address_full(PER_ADDRESS) if "." in client else network_full(PER_ADDRESS, "::/64")
    for reader, writer in held:
        await read_until(reader, PROMPT)
        writer.write(b"d")  # a trickle, never a whole line
    reader, writer = await connect(server.port, client, server_address)
    refused = await read_to_end(reader, 10)
    writer.close()
    check(refused == refusal,
          f"{recipe}: the game beyond {PER_ADDRESS} from {client} is refused with the reason (got {refused[:100]!r})")
    if client.startswith("127."):
        reader, writer = await connect(server.port, "127.0.0.2")
        check(await read_until(reader, PROMPT) == opening_output(terminal),
              f"{recipe}: a player from another address still gets a game")
        writer.close()
    for _, writer in held:
        writer.close()
        await writer.wait_closed()
    left = served.wait_for_no_games(server, 10)
    check(not left, f"{recipe}: the hoarder's games left no process (left: {served.describe(left)})")


async def ending_case(server, terminal, recipe):
    """Players who send far more than the game reads still get its whole
    output, and a clean close rather than a reset."""
    typed = b"dir\nexit\n" + b"dir\n" * 50000
    expected = reference_output(terminal, b"dir\nexit\n")
    outcomes = []
    for _ in range(8):
        reader, writer = await connect(server.port)
        writer.write(typed)
        try:
            outcomes.append(await read_to_end(reader, 20) == expected)
        except ConnectionResetError:
            outcomes.append(False)
        writer.close()
    check(all(outcomes), f"{recipe}: a player who sent more than the game read gets all of its output "
                         f"and a clean close ({outcomes.count(True)} of {len(outcomes)})")


async def idle_case(server, terminal, recipe):
    """A silent player and one whose lines end in CR alone are told why they are cut."""
    opening = opening_output(terminal)
    for what, typed in (("a silent player", b""), ("a player ending lines with CR alone", b"dir\r")):
        reader, writer = await connect(server.port)
        received = await read_until(reader, PROMPT)
        writer.write(typed)
        received += await read_to_end(reader, IDLE_SECONDS + 10)
        writer.close()
        check(received == opening + idle_ending(IDLE_SECONDS),
              f"{recipe}: {what} is cut at the idle limit with the reason (ends {received[-70:]!r})")


async def time_up_case(server, terminal, recipe, seconds):
    reader, writer = await connect(server.port)
    await read_until(reader, PROMPT)
    writer.write(b"dir\n")
    received = await read_to_end(reader, seconds + 10)
    writer.close()
    check(received.endswith(f"\x1b[0m\r\n\r\nTime is up: a game lasts at most {seconds} seconds.\r\n".encode()),
          f"{recipe}: a game past its time ends with the message (ends {received[-70:]!r})")


async def ipv6_case(terminal, work, recipe):
    for listen, clients in (("::1", ["::1"]), ("", ["::1", "127.0.0.1"])):
        server = served.start(recipe, terminal, work, games=10, game_seconds=60, game_memory=128,
                              idle_seconds=30, listen=listen)
        try:
            for client in clients:
                reader, writer = await connect(server.port, client, client)
                writer.write(EXIT + b"\n")
                received = await read_to_end(reader, 20)
                writer.close()
                check(received == reference_output(terminal, EXIT + b"\n"),
                      f"{recipe}: listening on {listen or 'every address'}, a player from {client} plays")
            if listen == "::1":
                await hoarder_case(server, terminal, recipe, "::1", "::1")
        finally:
            served.stop(server)


async def stopped_case(terminal, work):
    """SIGTERM to serve-with-socat with games in play, some mid-line: each
    player is told why the game ends, then the server ends on the signal and
    leaves no process behind."""
    server = served.start("serve", terminal, work, games=10, game_seconds=600, game_memory=128, idle_seconds=60)
    try:
        players = [await connect(server.port, loopback_address(player, 1)) for player in range(6)]
        for number, (reader, writer) in enumerate(players):
            await read_until(reader, PROMPT)
            writer.write(b"di" if number % 2 else b"dir\n")
        await asyncio.sleep(0.5)
        os.kill(server.process.pid, signal.SIGTERM)
        endings = [await read_to_end(reader, 10) for reader, _ in players]
        for _, writer in players:
            writer.close()
        check(all(ending.endswith(SHUTDOWN_ENDING) for ending in endings),
              f"serve: SIGTERM ends every game in play with the message "
              f"(ends {[ending[-60:] for ending in endings if not ending.endswith(SHUTDOWN_ENDING)][:2]})")
        status = await asyncio.to_thread(server.process.wait, 10)
        check(status == 128 + signal.SIGTERM, f"serve: the server ends on SIGTERM itself (status {status})")
        left = served.wait_for_no_games(server, 5)
        check(not left, f"serve: the stopped server left no process (left: {served.describe(left)})")
    finally:
        served.stop(server)


async def served_cases(terminal, work):
    for recipe in served.RECIPES:
        server = served.start(recipe, terminal, work, games=10, game_seconds=600, game_memory=128,
                              idle_seconds=IDLE_SECONDS, more_settings={"KESTIV_GAMES_PER_ADDRESS": str(PER_ADDRESS)})
        try:
            await hoarder_case(server, terminal, recipe)
            await ending_case(server, terminal, recipe)
            await idle_case(server, terminal, recipe)
        finally:
            served.stop(server)
        server = served.start(recipe, terminal, work, games=10, game_seconds=2, game_memory=128, idle_seconds=60)
        try:
            await time_up_case(server, terminal, recipe, 2)
        finally:
            served.stop(server)
        await ipv6_case(terminal, work, recipe)
    await stopped_case(terminal, work)


async def resources_cases(terminal, work):
    for recipe in served.RECIPES:
        await limits_cases(terminal, work, recipe)
    await memory_cap_case(terminal, work)
    cpu_case(terminal, work)
    await seats_folder_cases(terminal, work)
    if os.geteuid() == 0:
        await process_limit_cases(terminal, work)
    else:
        print("skipped the process limit: not root, so no user of its own to run the server as", flush=True)
    await descriptors_case(terminal, work)


def main(terminal):
    with tempfile.TemporaryDirectory() as work:
        asyncio.run(resources_cases(terminal, work))
    with tempfile.TemporaryDirectory() as work:
        asyncio.run(served_cases(terminal, work))


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    socket.setdefaulttimeout(60)
    main(Path(sys.argv[1]).resolve())
    finish()
