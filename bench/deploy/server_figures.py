#!/usr/bin/env python3
"""The served game's server figures, each measured on a fresh server
(kestiv-seat --serve) on 127.0.0.1, its players on loopback addresses of
their own so that each limit is the one meant:

  turned-away-100, turned-away-10000
            CPU of the server for each connection that the address limit turns
            away, at KESTIV_GAMES=100 and at KESTIV_GAMES=10000
  flood     connect -> first prompt of a player while another address connects
            and closes from 8 threads at once
  waiting   processes and memory of each of 10,000 players waiting in line, and
            how long each takes to read its new place once the seat frees
  games     processes and memory of 100 games in play
  burst     2,000 connections at once: time until each has read its first line
  banner    connect -> first prompt of a new player beside 100 games in play

"The server" is its process and every process under it, whatever their number:
a server that starts a process for each connection and one that starts only
the games' terminals are measured alike. CPU is user and system time from
/proc: of each of these processes with what it has taken from the children it
has reaped, so that a connection's process that has come and gone still
counts. Memory is the sum of their Pss (proportional set size). The figures
are printed with their units, never judged.

usage: server_figures.py BUILD_DIR [--only NAME...]
"""
import argparse
import contextlib
import errno
import os
import re
import resource
import selectors
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from collections import Counter
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "deploy"))
from players import first_place, loopback_address, new_place  # noqa: E402
from served import free_port, listening, most_games  # noqa: E402
from sessions import PROMPT  # noqa: E402

CLOCK_TICKS = os.sysconf("SC_CLK_TCK")
STEP_SECONDS = 60  # the longest one answer may take before a phase gives up on it
TURNED_AWAY = 2000
FLOOD_THREADS = 8
FLOOD_PLAYER_CONNECTIONS = 30
FLOOD_BEFORE_PLAYER = 500  # connections of the flood
FLOOD_SECONDS = 180
WAITING = 10000
WAITING_CONNECTING_AT_ONCE = 200
WAITING_SECONDS = 600
NEW_PLACE_SECONDS = 120
SEAT_FREED = 3
PLACE_NEWS_SECONDS = 2  # a waiting player is told of a change of place this often at most
GAMES = 100
BURST = 2000
BURST_SECONDS = 60
NEWCOMERS = 30
PLAYED = 200
THOUSAND = 1000
# Descriptors this process keeps for itself beside its players' connections.
OWN_DESCRIPTORS = 64


def place_pattern(message):
    """A place message of players.py with any number for its place."""
    return re.compile(re.escape(message(0)).replace(b"0", rb"\d+"))


FIRST_PLACE = place_pattern(first_place)
NEW_PLACE = place_pattern(new_place)


# --- The server and its processes ---------------------------------------

def start_server(build, work, settings):
    """A server of the build with the settings (every other KESTIV_ variable
    left out), once it listens."""
    port = free_port()
    log = Path(work) / f"server-{port}.log"
    environment = {name: value for name, value in os.environ.items() if not name.startswith("KESTIV_")}
    environment.update({name: str(value) for name, value in settings.items()})
    command = [str(build / "kestiv-seat"), "--serve", f"127.0.0.1:{port}", str(build / "kestiv-terminal")]
    with open(log, "wb") as output:
        process = subprocess.Popen(command, env=environment, stdin=subprocess.DEVNULL, stdout=output,
                                   stderr=output, start_new_session=True)
    deadline = time.monotonic() + STEP_SECONDS
    while not listening(port):
        if process.poll() is not None or time.monotonic() > deadline:
            stop_server(process)
            raise RuntimeError(f"the server did not start: {log.read_text().strip()}")
        time.sleep(0.05)
    process.port = port
    return process


def stop_server(process):
    """Ends the server, then any process of it left, each by its pid."""
    left = {pid: start_time(pid) for pid in server_processes(process)}
    with contextlib.suppress(ProcessLookupError):
        os.killpg(process.pid, signal.SIGTERM)
    try:
        process.wait(STEP_SECONDS)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline and any(start_time(pid) == started for pid, started in left.items()):
        time.sleep(0.1)
    for pid, started in left.items():
        if started is not None and start_time(pid) == started:
            with contextlib.suppress(ProcessLookupError):
                os.kill(pid, signal.SIGKILL)


@contextlib.contextmanager
def running(build, work, settings):
    server = start_server(build, work, settings)
    try:
        yield server
    finally:
        stop_server(server)


def stat_fields(pid):
    """The fields of /proc/PID/stat after the command name, the state first."""
    with open(f"/proc/{pid}/stat", "rb") as stat:
        return stat.read().rsplit(b")", 1)[1].split()


def start_time(pid):
    """When the process started, to tell it from a later one of the same pid; None once gone."""
    try:
        return int(stat_fields(pid)[19])
    except OSError:
        return None


def server_processes(server):
    """The server's pid and those of every process under it."""
    found, unseen = [server.pid], [server.pid]
    while unseen:
        parent = unseen.pop()
        try:
            tasks = os.listdir(f"/proc/{parent}/task")
        except OSError:
            continue
        for task in tasks:
            try:
                with open(f"/proc/{parent}/task/{task}/children") as listed:
                    children = [int(child) for child in listed.read().split()]
            except OSError:
                continue
            found += children
            unseen += children
    return found


def cpu_seconds(server):
    """User and system time of the server's processes and of the children each has reaped."""
    ticks = 0
    for pid in server_processes(server):
        with contextlib.suppress(OSError):
            ticks += sum(int(field) for field in stat_fields(pid)[11:15])
    return ticks / CLOCK_TICKS


def pss_kib(server):
    """The sum of the Pss of the server's processes, in KiB."""
    total = 0
    for pid in server_processes(server):
        with contextlib.suppress(OSError, StopIteration):
            with open(f"/proc/{pid}/smaps_rollup") as rollup:
                total += next(int(line.split()[1]) for line in rollup if line.startswith("Pss:"))
    return total


def steady_count(server, target=None, seconds=STEP_SECONDS):
    """The number of the server's processes once it is the target, or else
    once it has not changed for half a second (or after seconds, as it is)."""
    deadline = time.monotonic() + seconds
    seen, same_since = None, time.monotonic()
    while time.monotonic() < deadline:
        count = len(server_processes(server))
        if count == target:
            return count
        if count != seen:
            seen, same_since = count, time.monotonic()
        elif target is None and time.monotonic() - same_since >= 0.5:
            return count
        time.sleep(0.1)
    return seen


# --- One player at a time ------------------------------------------------

def connect(port, source):
    player = socket.socket()
    player.settimeout(STEP_SECONDS)
    player.bind((source, 0))
    player.connect(("127.0.0.1", port))
    return player


def read_until(player, done):
    """What the player has read once done(it) holds or the server closed."""
    received = b""
    while not done(received):
        more = player.recv(1 << 16)
        if not more:
            break
        received += more
    return received


def first_line(received):
    return received[:received.find(b"\n") + 1] if b"\n" in received else received


def has_prompt(received):
    return PROMPT in received


def has_line(received):
    return b"\n" in received


def time_to_prompt(port, source):
    """Seconds from connecting to reading the first prompt, or the reason there was none."""
    started = time.perf_counter()
    try:
        with connect(port, source) as player:
            received = read_until(player, has_prompt)
    except OSError as error:
        return None, f"error: {error.strerror or error}"
    if PROMPT not in received:
        return None, f"read instead: {first_line(received)!r}"
    return time.perf_counter() - started, None


# --- Many players at once ---------------------------------------------------

class Player:
    __slots__ = ("sock", "read", "at", "ended")

    def __init__(self, sock):
        self.sock, self.read, self.at, self.ended = sock, bytearray(), None, None


class Crowd:
    """Players' connections read together on one selector."""

    def __init__(self, port):
        self.port = port
        self.selector = selectors.DefaultSelector()

    def connect(self, source):
        """A player connecting from the source, without waiting for it."""
        sock = socket.socket()
        sock.setblocking(False)
        player = Player(sock)
        try:
            sock.bind((source, 0))
            failure = sock.connect_ex(("127.0.0.1", self.port))
        except OSError as error:
            failure = error.errno
        if failure not in (0, errno.EINPROGRESS):
            self.end(player, os.strerror(failure))
        else:
            self.selector.register(sock, selectors.EVENT_READ, player)
        return player

    def end(self, player, reason):
        if player.ended is None:
            player.ended = reason
            with contextlib.suppress(KeyError, ValueError):
                self.selector.unregister(player.sock)
            player.sock.close()

    def receive(self, player):
        try:
            more = player.sock.recv(1 << 16)
        except BlockingIOError:
            return
        except OSError as error:
            self.end(player, error.strerror)
            return
        if more:
            player.read += more
        else:
            self.end(player, "closed by the server")

    def await_text(self, players, done, deadline, top_up=None):
        """Reads every player until done(what it read) holds for each of
        players, noting when (player.at), or it ends, or the deadline passes;
        top_up(number still awaited) may add players to await. Returns the
        players still awaited."""
        awaited = {player for player in players if player.at is None and player.ended is None}
        while time.monotonic() < deadline:
            if top_up:
                awaited |= {player for player in top_up(len(awaited)) if player.ended is None}
            if not awaited:
                break
            for key, _ in self.selector.select(0.2):
                player = key.data
                self.receive(player)
                if player in awaited and (player.ended or done(player.read)):
                    player.at = None if player.ended else time.perf_counter()
                    awaited.discard(player)
        return awaited

    def leave(self, players):
        for player in players:
            self.end(player, "closed here")

    def close(self, players):
        self.leave(players)
        self.selector.close()


def spread(number):
    """The address of the numbered player: 4 players to an address, each in a
    /24 of its own, within every default limit."""
    return loopback_address(number, 4)


def seat_crowd(crowd, players_from, count):
    """count players, numbered from players_from, at their first prompt;
    returns them and how many got there."""
    players = [crowd.connect(spread(players_from + number)) for number in range(count)]
    crowd.await_text(players, has_prompt, time.monotonic() + STEP_SECONDS)
    return players, sum(PROMPT in player.read for player in players)


def tally(lines):
    return "; ".join(f"{count} read {line!r}" for line, count in lines.most_common())


def milliseconds(seconds):
    return f"{seconds * 1000:.1f} ms"


def median_and_worst(times, unit=milliseconds):
    if not times:
        return "none measured"
    return f"median {unit(statistics.median(times))}, worst {unit(max(times))}"


# --- The figures --------------------------------------------------------------

def turned_away(build, work, games):
    settings = {"KESTIV_GAMES": games, "KESTIV_GAMES_PER_ADDRESS": 1, "KESTIV_CONNECTIONS_PER_MINUTE": 100000}
    with running(build, work, settings) as server:
        with connect(server.port, "127.0.0.1") as held:
            if not has_prompt(read_until(held, has_prompt)):
                return "the game meant to hold the address's one seat did not start"
            baseline = steady_count(server)
            before = cpu_seconds(server)
            lines = Counter()
            for _ in range(TURNED_AWAY):
                try:
                    with connect(server.port, "127.0.0.1") as player:
                        lines[first_line(read_until(player, has_line))] += 1
                except OSError as error:
                    lines[f"error: {error.strerror or error}"] += 1
            steady_count(server, baseline)
            spent = cpu_seconds(server) - before
    return (f"{spent * 1000 / TURNED_AWAY:.2f} ms CPU of the server a connection turned away "
            f"({TURNED_AWAY} from one address holding its one game, KESTIV_GAMES={games}; {tally(lines)})")


def flood_loop(port, stop, made, failed):
    while not stop.is_set():
        with socket.socket() as attacker:
            attacker.settimeout(5)
            try:
                attacker.bind(("127.0.0.9", 0))
                attacker.connect(("127.0.0.1", port))
                made.append(1)
            except OSError as error:
                failed[error.strerror or str(error)] += 1


def flood(build, work):
    with running(build, work, {}) as server:
        stop, made, failed = threading.Event(), [], Counter()
        threads = [threading.Thread(target=flood_loop, args=(server.port, stop, made, failed))
                   for _ in range(FLOOD_THREADS)]
        started = time.monotonic()
        for thread in threads:
            thread.start()
        # The player comes once the flood is in full swing.
        while len(made) < FLOOD_BEFORE_PLAYER and time.monotonic() - started < STEP_SECONDS:
            time.sleep(0.01)
        times, missed = [], Counter()
        for _ in range(FLOOD_PLAYER_CONNECTIONS):
            if time.monotonic() - started > FLOOD_SECONDS:
                missed["phase over"] += 1
                continue
            seconds, problem = time_to_prompt(server.port, "127.0.0.2")
            if problem:
                missed[problem] += 1
            else:
                times.append(seconds)
        stop.set()
        for thread in threads:
            thread.join()
        lasted = time.monotonic() - started
    missing = f"; {tally(missed)}" if missed else ""
    refused = f", {sum(failed.values())} failed: {dict(failed)}" if failed else ""
    return (f"connect -> first prompt during a one-address flood: {median_and_worst(times)} "
            f"({len(times)} of {FLOOD_PLAYER_CONNECTIONS} from 127.0.0.2{missing}; the flood from 127.0.0.9, "
            f"{FLOOD_THREADS} threads: {len(made)} connections in {lasted:.1f} s{refused})")


def waiting_count():
    """How many waiting players this process's descriptors can hold, and why not more."""
    _, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if hard == resource.RLIM_INFINITY or hard - OWN_DESCRIPTORS >= WAITING:
        return WAITING, ""
    return max(hard - OWN_DESCRIPTORS, 0), f" (this process may open only {hard} descriptors)"


def connect_waiting(crowd, count):
    """count players connected, at most a few hundred not yet answered at once."""
    players = []

    def top_up(awaited):
        added = set()
        while len(players) < count and awaited + len(added) < WAITING_CONNECTING_AT_ONCE:
            # The held game's address group is the first: these start at the second.
            players.append(crowd.connect(spread(4 + len(players))))
            added.add(players[-1])
        return added

    crowd.await_text([], has_line, time.monotonic() + WAITING_SECONDS, top_up)
    return players


def waiting(build, work):
    count, limited = waiting_count()
    settings = {"KESTIV_GAMES": 1, "KESTIV_LINE": WAITING, "KESTIV_WAIT_SECONDS": 86400,
                "KESTIV_GAME_SECONDS": 86400, "KESTIV_IDLE_SECONDS": 86400}
    with running(build, work, settings) as server:
        crowd = Crowd(server.port)
        held, seated = seat_crowd(crowd, 0, 1)
        if not seated:
            return ["the game meant to hold the one seat did not start"]
        processes, memory = steady_count(server), pss_kib(server)
        started = time.monotonic()
        players = connect_waiting(crowd, count)
        connecting = time.monotonic() - started
        in_line = [player for player in players if player.ended is None and FIRST_PLACE.match(player.read)]
        steady_count(server)
        processes, memory = len(server_processes(server)) - processes, pss_kib(server) - memory
        others = Counter(player.ended or bytes(first_line(player.read)) for player in players
                         if player not in in_line)
        figures = [f"held {len(in_line)} of {count} waiting players{limited}, all in line {connecting:.1f} s "
                   f"after the first connected, at most {WAITING_CONNECTING_AT_ONCE} unanswered at once"
                   + (f"; the others: {tally(others)}" if others else "")]
        if in_line:
            figures.append(f"a waiting player: {processes / len(in_line):.3f} processes of the server, "
                           f"{memory / len(in_line):.1f} KiB Pss (over the server with its one game)")
            figures.append(new_places(crowd, held, in_line))
        crowd.close(held + players)
    return figures


def free_seat(crowd, held, in_line):
    """Frees the seat, once every player may be told of a change at once;
    returns the seconds until each waiting player read its new place, those
    seated, and the problems."""
    told = max(player.at for player in in_line)
    for player in in_line:
        player.at = None
    crowd.await_text(in_line, lambda received: False,
                     time.monotonic() + max(told + PLACE_NEWS_SECONDS + 1 - time.perf_counter(), 0))
    for player in in_line:
        player.read = bytearray()
    freed = time.perf_counter()
    crowd.leave(held)
    late = crowd.await_text(in_line, lambda received: NEW_PLACE.search(received) or PROMPT in received,
                            time.monotonic() + NEW_PLACE_SECONDS)
    times = [player.at - freed for player in in_line if player.at and NEW_PLACE.search(player.read)]
    seated = [player for player in in_line if PROMPT in player.read]
    problems = Counter("ended" if player.ended else "read nothing" for player in in_line if player.ended or
                       player in late)
    return times, seated, problems


def new_places(crowd, held, in_line):
    """Frees the seat a few times, each time the game of the player seated last."""
    rounds, problems = [], Counter()
    for _ in range(SEAT_FREED):
        times, held, more_problems = free_seat(crowd, held, in_line)
        problems += more_problems
        in_line = [player for player in in_line if player not in held and player.ended is None]
        rounds.append(f"worst {max(times, default=0):.2f} s (median {statistics.median(times or [0]):.2f} s) "
                      f"for {len(times)}")
        if len(held) != 1:
            break
    return (f"the seat freed {len(rounds)} times: until each player still waiting read its new place, "
            + ", ".join(rounds) + (f"; {tally(problems)}" if problems else ""))


def games(build, work):
    with running(build, work, {"KESTIV_GAMES": GAMES}) as server:
        idle_processes, idle_memory = steady_count(server), pss_kib(server)
        crowd = Crowd(server.port)
        players, seated = seat_crowd(crowd, 0, GAMES)
        processes, memory = steady_count(server), pss_kib(server)
        crowd.close(players)
    return (f"{seated} games in play: {processes} processes of the server ({idle_processes} idle), "
            f"{(memory - idle_memory) / max(seated, 1):.0f} KiB Pss a game "
            f"({memory / 1024:.1f} MiB in all, {idle_memory / 1024:.1f} MiB idle)")


def connected(sock):
    try:
        sock.getpeername()
        return True
    except OSError:
        return False


def first_answer(player):
    """What the player read first, or why it read nothing."""
    if player.at is None:
        return player.ended or ("connected, nothing read" if connected(player.sock) else "not connected")
    return "its place in line" if FIRST_PLACE.match(player.read) else bytes(first_line(player.read))


def burst(build, work):
    with running(build, work, {"KESTIV_GAMES": GAMES, "KESTIV_LINE": BURST}) as server:
        crowd = Crowd(server.port)
        started = time.perf_counter()
        players = [crowd.connect(spread(number)) for number in range(BURST)]
        issued = time.perf_counter() - started
        late = crowd.await_text(players, has_line, time.monotonic() + BURST_SECONDS)
        times = [player.at - started for player in players if player.at]
        answers = Counter(first_answer(player) for player in players)
        crowd.close(players)
    return (f"a burst of {BURST} connections at once: {median_and_worst(times)} from the burst's start "
            f"to each one's first line ({len(times)} read one, {len(late)} not within {BURST_SECONDS} s; "
            f"{tally(answers)}; the connects took {milliseconds(issued)} to issue)")


def banner(build, work):
    with running(build, work, {"KESTIV_GAMES": 2 * GAMES}) as server:
        crowd = Crowd(server.port)
        players, seated = seat_crowd(crowd, 0, GAMES)
        steady_count(server)
        times, missed = [], Counter()
        for newcomer in range(NEWCOMERS):
            seconds, problem = time_to_prompt(server.port, spread(4 * (GAMES + newcomer)))
            if problem:
                missed[problem] += 1
            else:
                times.append(seconds)
        crowd.close(players)
    missing = f"; {tally(missed)}" if missed else ""
    return (f"connect -> first prompt beside {seated} games in play: {median_and_worst(times)} "
            f"({len(times)} of {NEWCOMERS} new players one after another, KESTIV_GAMES={2 * GAMES}{missing})")


def played(build, work, fork):
    """CPU of the whole server per game played to its end (connect, dir,
    exit), one after another beside 100 games in play."""
    settings = {"KESTIV_GAMES": 2 * GAMES, "KESTIV_FORK_GAMES": fork}
    with running(build, work, settings) as server:
        crowd = Crowd(server.port)
        players, seated = seat_crowd(crowd, 0, GAMES)
        baseline = steady_count(server)
        before = cpu_seconds(server)
        ended = 0
        for number in range(PLAYED):
            with connect(server.port, spread(4 * (GAMES + number))) as player:
                player.sendall(b"dir\nexit\n")
                received = read_until(player, lambda text: False)
                ended += b"kestiv's terminal ---> " in received
        steady_count(server, baseline)
        spent = cpu_seconds(server) - before
        crowd.close(players)
    return (f"{spent * 1000 / PLAYED:.1f} ms CPU of the server and its processes a game played (connect, dir, "
            f"exit; {ended} of {PLAYED} played, beside {seated} games in play, KESTIV_FORK_GAMES={fork})")


def thousand(build, work):
    """1,000 games in play at once, each answering dir: the memory of all."""
    settings = {"KESTIV_GAMES": THOUSAND, "KESTIV_LINE": 0}
    with running(build, work, settings) as server:
        crowd = Crowd(server.port)
        started = time.perf_counter()
        players, seated = seat_crowd(crowd, 0, THOUSAND)
        for player in players:
            with contextlib.suppress(OSError):
                player.sock.sendall(b"dir\n")
        answered = crowd.await_text(players, lambda text: text.count(PROMPT) >= 2, time.monotonic() + STEP_SECONDS)
        took = time.perf_counter() - started
        processes, memory = steady_count(server), pss_kib(server)
        crowd.close(players)
    return (f"{THOUSAND - len(answered)} of {THOUSAND} games in play answered dir within {took:.1f} s of the "
            f"first connection ({seated} seated): {processes} processes, {memory / 1024:.1f} MiB Pss in all")


FIGURES = {
    "turned-away-100": lambda build, work: turned_away(build, work, 100),
    # As many games as the limit of open files lets a server hold, up to 10,000.
    "turned-away-10000": lambda build, work: turned_away(build, work, most_games(10000)),
    "flood": flood,
    "waiting": waiting,
    "games": games,
    "burst": burst,
    "banner": banner,
    "played": lambda build, work: played(build, work, 1),
    "played-afresh": lambda build, work: played(build, work, 0),
    "thousand": thousand,
}


def main():
    parser = argparse.ArgumentParser(description="The served game's server figures.")
    parser.add_argument("build", type=Path, help="the build folder of kestiv-seat and kestiv-terminal")
    parser.add_argument("--only", nargs="+", choices=FIGURES, default=list(FIGURES), metavar="NAME",
                        help="these figures only: " + ", ".join(FIGURES))
    arguments = parser.parse_args()
    _, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    # The servers started here inherit the limit too.
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    build = arguments.build.resolve()
    with tempfile.TemporaryDirectory() as work:
        for name in arguments.only:
            try:
                lines = FIGURES[name](build, work)
            except (OSError, RuntimeError) as error:
                lines = f"could not be measured: {error}"
            for line in [lines] if isinstance(lines, str) else lines:
                print(f"{name}: {line}", flush=True)


if __name__ == "__main__":
    main()
