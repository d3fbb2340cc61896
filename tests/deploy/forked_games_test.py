#!/usr/bin/env python3
"""Games forked from a template terminal, held against games started afresh
(KESTIV_FORK_GAMES=1 and 0): on good images and bad ones every script gives
exactly the bytes of the terminal run directly, and ends the same way; a
forked game is set up as a fresh one is; a game that hits its CPU or memory
cap, or is killed, ends alone while the template and the other games go on;
a template killed is started again while games start afresh; a reload
starts a template of the new terminal while the old one's games play on; and
with forking off there is no template at all.

usage: forked_games_test.py TERMINAL FIXTURES
  FIXTURES: the folder of the fixture terminals (fixture-shell, ...)
"""
import asyncio
import os
import re
import shutil
import signal
import sys
import tempfile
import time
from pathlib import Path

import served
from checks import check, finish
from players import STEP_SECONDS, connect, read_to_end, read_until
from sessions import PROMPT, reference_output
from unruly_players import flood

FORKED, AFRESH = "1", "0"
TEMPLATE_UP = b"kestiv-seat: games are forks of a template of "
TEMPLATE_ENDED = b"kestiv-seat: the games' template ended; games start afresh until it is started again"
# Every script of a case is a connection from 127.0.0.1, more than a minute's
# default allows; and a game's seat stays taken a moment after its end, so
# there are seats enough that no script waits in line.
SEATS = 32
OPEN_DOORS = {"KESTIV_CONNECTIONS_PER_MINUTE": "100000", "KESTIV_GAMES_PER_ADDRESS": str(SEATS)}
ENDED = re.compile(rb"kestiv-seat: connection (\d+) from [^:]*: ended: ([^\n]*)\n")

# The images: a name, the fixture terminal (None: the TERMINAL given), and
# scripts of its own beside the common ones.
IMAGES = (
    ("the default maze", None, ()),
    ("shell", "fixture-shell", (b"cd alpha\ncd beta\ndir\ncd ..\ncd ..\ntype binary.dat\ntype plain.bin\n",
                                b"type note.txt\ncd with space\ndir\ncd \ndir\n", b"cd ..\ncd inside\ndir\n")),
    ("bad magic", "fixture-bad-magic", ()),
    ("unsupported version", "fixture-version-one", ()),
    ("negative version", "fixture-version-negative", ()),
    ("an empty tree", "fixture-empty", ()),
    ("cut in a content", "fixture-cut-in-content", (b"type f\n",)),
    ("bad contents", "fixture-bad-contents",
     tuple(b"type " + name + b"\ndir\n" for name in
           (b"empty-content", b"partial-block", b"pad-past-end", b"pad-zero", b"pad-one"))),
    ("a big content", "fixture-big-content", (b"type big.txt\ncd after\ndir\n",)),
)


def listed(terminal):
    """The folders and the files the root's dir lists, in its order (none on a bad image)."""
    whole = reference_output(terminal, b"dir\n")
    if PROMPT not in whole:
        return [], []
    start = whole.index(PROMPT) + len(PROMPT)
    listing = whole[start:whole.find(PROMPT, start)]
    folders, files = [], []
    for entry in listing.split(b"\r\n"):
        entry = entry.removeprefix(b"\x1b[0m")
        if entry.startswith(b"\x1b[34m"):
            folders.append(entry.removeprefix(b"\x1b[34m"))
        elif entry:
            files.append(entry)
    return folders, files


def scripts(terminal, own):
    """What players type on an image: each way of playing and of ending."""
    folders, files = listed(terminal)
    folder = next((name for name in folders if name not in (b"", b"..")), b"alpha")
    shown = files[0] if files else b"README.txt"
    return (b"dir\nexit\n",
            b"cd " + folder + b"\ndir\ncd ..\ndir\nexit\n",
            b"type " + shown + b"\r\ntype " + shown + b"\r\nquit\r\n",
            b"dir\ncd no such folder\ndir\n",
            b"ls -l\n",
            b"cls\ndir\ncd " + folder + b"\n",
            b"dir",
            b"",
            *own)


def serving(work, name, terminal):
    """The terminal in a folder of its own with kestiv-seat beside it, as the
    recipe finds it."""
    folder = Path(work) / name
    folder.mkdir()
    shutil.copy(terminal, folder / "kestiv-terminal")
    shutil.copy(SEAT, folder)
    return folder / "kestiv-terminal"


def start(terminal, work, fork, memory=128, **settings):
    return served.start("serve", terminal, work, games=SEATS, game_seconds=600, game_memory=memory, idle_seconds=60,
                        more_settings={**OPEN_DOORS, "KESTIV_FORK_GAMES": fork, **settings})


def children(server):
    """The server's live children, each with what its standard input is: a
    game reads a pipe, the template nothing (/dev/null)."""
    found = {}
    for entry in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{entry}/stat", "rb") as stat:
                state, parent = stat.read().rsplit(b")", 1)[1].split()[:2]
            if int(parent) == server.listener and state != b"Z":
                found[int(entry)] = os.readlink(f"/proc/{entry}/fd/0")
        except OSError:  # gone meanwhile
            continue
    return found


def templates(server):
    return [pid for pid, given in children(server).items() if given == "/dev/null"]


def games(server):
    return {pid for pid, given in children(server).items() if given.startswith("pipe:")}


def executable(pid):
    """What the process runs: a forked game its template's copy in memory,
    a game started afresh the terminal's file."""
    try:
        return os.readlink(f"/proc/{pid}/exe")
    except OSError:
        return None


def log_after(server, said_before, parts, seconds=STEP_SECONDS):
    """What the server logged after the first said_before bytes, once it
    holds every one of parts, or when seconds have passed."""
    deadline = time.monotonic() + seconds
    while not all(part in (said := server.log.read_bytes()[said_before:]) for part in parts):
        if time.monotonic() > deadline:
            break
        time.sleep(0.05)
    return said


def endings(server, count):
    """How the server's games ended, by connection, once count have."""
    deadline = time.monotonic() + STEP_SECONDS
    while len(found := ENDED.findall(server.log.read_bytes())) < count and time.monotonic() < deadline:
        time.sleep(0.05)
    return [reason for _, reason in sorted(found, key=lambda each: int(each[0]))]


class Game:
    """A game kept in play: what was typed and received, to hold against the
    terminal run directly."""

    def __init__(self, terminal, reader, writer, pid, received):
        self.terminal, self.reader, self.writer, self.pid = terminal, reader, writer, pid
        self.typed, self.received = b"", bytearray(received)

    async def step(self, line):
        self.typed += line + b"\n"
        self.writer.write(line + b"\n")
        self.received += await read_until(self.reader, PROMPT)

    async def finish(self):
        """Whether the whole game, ended with exit, was the terminal's own."""
        self.typed += b"exit\n"
        self.writer.write(b"exit\n")
        self.received += await read_to_end(self.reader)
        self.writer.close()
        return bytes(self.received) == reference_output(self.terminal, self.typed)


async def begin(server, terminal):
    """A new game, once at its first prompt."""
    before = games(server)
    reader, writer = await connect(server.port)
    received = await read_until(reader, PROMPT)
    new = games(server) - before
    if len(new) != 1:
        raise RuntimeError(f"no one new game among the server's children: {new}")
    return Game(terminal, reader, writer, new.pop(), received)


async def play(server, typed):
    """Everything a player receives who types the bytes and then ends the input."""
    reader, writer = await connect(server.port)
    writer.write(typed)
    received = b""
    if not typed:
        # A connection closed before a word is dropped unseen, as a
        # connect-and-close flood's are: this player waits for the game.
        received = await read_until(reader, b"\x1b")
    writer.write_eof()
    received += await read_to_end(reader)
    writer.close()
    return received


async def play_all(server, typed_each):
    return [await play(server, typed) for typed in typed_each]


async def differential_cases(terminal, fixtures, work):
    """Every script on every image, through a server that forks its games
    and one that starts them afresh."""
    for number, (name, fixture, own) in enumerate(IMAGES):
        original = Path(fixtures) / fixture if fixture else Path(terminal)
        each = scripts(original, own)
        expected = [reference_output(original, typed) for typed in each]
        forked = start(serving(work, f"forked-{number}", original), work, FORKED)
        afresh = start(serving(work, f"afresh-{number}", original), work, AFRESH)
        try:
            got_forked, got_afresh = await asyncio.gather(play_all(forked, each), play_all(afresh, each))
            wrong = [typed for typed, want, one, other in zip(each, expected, got_forked, got_afresh)
                     if not want == one == other]
            check(not wrong, f"{name}: forked and fresh games give exactly the terminal's bytes for all "
                             f"{len(each)} scripts (wrong for {wrong})")
            ends_forked, ends_afresh = endings(forked, len(each)), endings(afresh, len(each))
            check(ends_forked == ends_afresh and len(ends_forked) == len(each),
                  f"{name}: forked and fresh games end the same way ({ends_forked} and {ends_afresh})")
            log = forked.log.read_bytes()
            check(log.count(TEMPLATE_UP) == 1 and TEMPLATE_ENDED not in log,
                  f"{name}: one template forked every game")
        finally:
            served.stop(forked)
            served.stop(afresh)


async def below_the_tree_case(terminal, work):
    """A memory cap that cannot hold the tree ends a forked game as it ends a
    fresh one, though the template built its tree uncapped."""
    typed = b"dir\nexit\n"
    received, ends = {}, {}
    for fork in (FORKED, AFRESH):
        server = start(serving(work, f"capped-{fork}", terminal), work, fork, memory=32)
        try:
            received[fork] = await play(server, typed)
            ends[fork] = endings(server, 1)
        finally:
            served.stop(server)
    check(received[FORKED] == received[AFRESH] and ends[FORKED] == ends[AFRESH] == [b"memory cap"],
          f"with a 32 MiB cap below the maze's tree, forked and fresh games end alike "
          f"({ends[FORKED]} and {ends[AFRESH]})")


def setup_of(pid):
    """What a game inherits and is given, which a fork must give as an exec does."""
    with open(f"/proc/{pid}/limits") as limits, open(f"/proc/{pid}/status") as status, \
            open(f"/proc/{pid}/environ", "rb") as environ, open(f"/proc/{pid}/stat", "rb") as stat:
        kept = {line.split(":")[0]: line for line in status
                if line.split(":")[0] in ("SigIgn", "SigBlk", "SigCgt", "Umask", "NoNewPrivs")}
        # The one setting the two servers differ in aside, and each server's
        # tag, which tells their processes apart.
        variables = sorted(each for each in environ.read().split(b"\0")
                           if not each.startswith((served.TAG_VARIABLE.encode(), b"KESTIV_FORK_GAMES=")))
        fields = stat.read().rsplit(b")", 1)[1].split()
        leads_with_terminal = int(fields[3]) == pid and int(fields[4]) != 0
        return (limits.read(), kept, variables, os.readlink(f"/proc/{pid}/cwd"),
                sorted(os.listdir(f"/proc/{pid}/fd")), leads_with_terminal)


async def setup_and_no_template_case(terminal, work):
    """A forked game is set up as a fresh one is; with forking off, the
    server's only children are its games."""
    forked = start(serving(work, "setup-forked", terminal), work, FORKED)
    afresh = start(serving(work, "setup-afresh", terminal), work, AFRESH)
    try:
        one, other = await begin(forked, terminal), await begin(afresh, terminal)
        forked_setup, fresh_setup = setup_of(one.pid), setup_of(other.pid)
        differing = [(mine, theirs) for mine, theirs in zip(forked_setup, fresh_setup) if mine != theirs]
        check(not differing and fresh_setup[-1],
              "a forked game has a fresh one's caps, signals, environment, folder, descriptors and a "
              f"session of its own on its terminal (differing: {differing})")
        check(executable(one.pid) == executable(templates(forked)[0]) != executable(other.pid),
              f"the forked game runs its template's copy ({executable(one.pid)}), the fresh one the "
              f"terminal ({executable(other.pid)})")
        check(children(afresh).keys() == {other.pid} and TEMPLATE_UP not in afresh.log.read_bytes(),
              f"with KESTIV_FORK_GAMES=0 the server's only child is its game "
              f"({served.describe(children(afresh))})")
        await other.step(b"dir")
        check(await one.finish() and await other.finish(), "both play exactly")
    finally:
        served.stop(forked)
        served.stop(afresh)


async def apart_case(terminal, work):
    """Games of one template stay apart: one that hits a cap or is killed
    ends alone, with its message."""
    server = start(serving(work, "apart", terminal), work, FORKED, KESTIV_GAME_CPU_SECONDS="1")
    try:
        template = templates(server)
        bystander = await begin(server, terminal)
        # A few seconds of the terminal's CPU time: each line writes a prompt.
        spun = await play(server, b"cd\n" * 1_500_000)
        check(spun.endswith(b"\x1b[0m\r\n\r\nThe game used all of its 1 second of CPU time: the game is over.\r\n"),
              f"a forked game that spins ends at its CPU cap with the message (ends {spun[-90:]!r})")
        await bystander.step(b"dir")
        sent = await asyncio.to_thread(flood, server.port)
        check(sent < 512 << 20, f"a forked game flooded with a line without end is stopped (after {sent >> 20} MiB)")
        killed = await begin(server, terminal)
        os.kill(killed.pid, signal.SIGKILL)
        after_kill = await read_to_end(killed.reader)
        killed.writer.close()
        await bystander.step(b"cd ..")
        check(endings(server, 3) == [b"CPU cap", b"memory cap", b"left the game or crashed"],
              f"the log tells each end ({endings(server, 3)}), the killed game's after {after_kill!r}")
        latest = await begin(server, terminal)
        check(executable(latest.pid) == executable(template[0]) and await latest.finish(),
              "a new game still forks from the template and plays exactly")
        check(await bystander.finish(), "the game in play beside them played on exactly")
        log = server.log.read_bytes()
        check(templates(server) == template and log.count(TEMPLATE_UP) == 1 and TEMPLATE_ENDED not in log,
              f"the template ({template}) is the same throughout, never restarted")
    finally:
        served.stop(server)


async def template_killed_case(terminal, work):
    """A template killed is started again; meanwhile games start afresh and
    play exactly, and the games in play go on."""
    path = serving(work, "killed", terminal)
    server = start(path, work, FORKED)
    try:
        in_play = await begin(server, terminal)
        old = templates(server)
        # The template comes back within about a second: a game that started
        # before the server said so started afresh, and one that did not
        # proves nothing, so the template is killed again.
        for _ in range(5):
            said_before = len(server.log.read_bytes())
            os.kill(old[0], signal.SIGKILL)
            log_after(server, said_before, [TEMPLATE_ENDED])
            meanwhile = await begin(server, terminal)
            if TEMPLATE_UP not in server.log.read_bytes()[said_before:]:
                break
            await meanwhile.finish()
            old = templates(server)
        else:
            raise RuntimeError("the template came back before every game started after its death")
        check(executable(meanwhile.pid) == os.path.realpath(path),
              f"with no template, a game starts afresh ({executable(meanwhile.pid)})")
        said = log_after(server, said_before, [TEMPLATE_UP])
        new = templates(server)
        check(TEMPLATE_ENDED in said and TEMPLATE_UP in said and len(new) == 1 and new != old,
              f"the killed template ({old}) is told of and started again ({new})")
        forked = await begin(server, terminal)
        check(executable(forked.pid) == executable(new[0]), "new games fork from the new template")
        await in_play.step(b"dir")
        await meanwhile.step(b"dir")
        check(await forked.finish() and await meanwhile.finish() and await in_play.finish(),
              "the game forked before, the one started afresh and the one forked after all play exactly")
    finally:
        served.stop(server)


async def reload_case(terminal, fixtures, work):
    """A reload with another terminal in place: new games fork from a
    template of it, a game of the old one plays on with the old image."""
    path = serving(work, "reloaded", terminal)
    other = Path(fixtures) / "fixture-shell"
    server = start(path, work, FORKED)
    try:
        old_game = await begin(server, terminal)
        old = templates(server)
        path.unlink()
        shutil.copy(other, path)
        said_before = len(server.log.read_bytes())
        os.kill(server.listener, signal.SIGHUP)
        said = log_after(server, said_before, [b"reloaded: ", TEMPLATE_UP])
        new = templates(server)
        check(b"reloaded: " in said and TEMPLATE_UP in said and len(new) == 1 and new != old,
              f"a reload starts a template of the new terminal ({new}) in place of the old ({old})")
        new_game = await begin(server, other)
        await new_game.step(b"cd alpha")
        check(executable(new_game.pid) == executable(new[0]) and await new_game.finish(),
              "a new game forks from it and plays the new image exactly")
        await old_game.step(b"dir")
        check(await old_game.finish(), "the game started before plays on with the old image exactly")
    finally:
        served.stop(server)


async def main(terminal, fixtures):
    with tempfile.TemporaryDirectory() as work:
        await differential_cases(terminal, fixtures, work)
        await below_the_tree_case(terminal, work)
        await setup_and_no_template_case(terminal, work)
        await apart_case(terminal, work)
        await template_killed_case(terminal, work)
        await reload_case(terminal, fixtures, work)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    SEAT = Path(sys.argv[1]).parent / "kestiv-seat"
    asyncio.run(main(sys.argv[1], sys.argv[2]))
    finish()
