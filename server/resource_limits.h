#pragma once
// What a server's settings need of the machine, as one rule: the recipes'
// limits (systemd's TasksMax and LimitNOFILE, the swarm's pids) follow it.
#include <string>

#include "settings.h"

// Processes: the server, one per game in play (its terminal), and room for a
// bridge's websocketd and its threads and a probe.
constexpr long serverOwnProcesses = 16;
long processesNeeded(const GameSettings& settings);

// Open files: three per game (the player's connection, the game's
// pseudo-terminal and its input), one per player in line or proving, those
// being turned away at once, and the server's own.
constexpr long turnedAwayAtOnce = 1024;
constexpr long serverOwnDescriptors = 64;
long descriptorsNeeded(const GameSettings& settings);

// The limits a process has: -1 for none.
struct ProcessLimits {
    long openFiles = -1;
    long processes = -1;
};

// Why `settings` do not fit `limits`, naming the numbers and what to change;
// empty when they do.
std::string limitsProblem(const GameSettings& settings, const ProcessLimits& limits);

// This process's limits: its open files, raised towards `wantedFiles` as far
// as it may, and the least of its user's process limit and its cgroup's
// pids.max.
ProcessLimits ownLimits(long wantedFiles);
