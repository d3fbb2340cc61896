/*
 * Works out how many open files and processes a server's settings need, reads this process's
 * limits, and says whether they fit. The two counts feed limitsProblem, which reports only the
 * first shortfall, files before processes. ownLimits raises the open-file limit as far as it is
 * allowed and takes the tighter of the user's and the cgroup's process limits. Throughout, -1
 * means no limit.
 */
#include "resource_limits.h"

#include <sys/resource.h>
#include <unistd.h>
#include <fstream>
#include <string>

namespace {

// The cgroup's pids.max for the cgroup v2 this process is in; -1 for none.
long cgroupProcessLimit() {
    std::ifstream membership("/proc/self/cgroup");
    std::string line;
    while (std::getline(membership, line)) {
        // The cgroup v2 entry reads "0::" then the group's path, which is joined onto
        // /sys/fs/cgroup after skipping those three characters.
        if (line.starts_with("0::")) {
            std::ifstream limit("/sys/fs/cgroup" + line.substr(3) + "/pids.max");
            long value = -1;
            // pids.max holds "max" when unbounded; reading a number from it then fails and gives
            // -1.
            return limit >> value ? value : -1;
        }
    }
    return -1;
}

long limitOf(rlim_t limit) { return limit == RLIM_INFINITY ? -1 : static_cast<long>(limit); }

// Negative means none, so least(-1, 200) is 200, least(500, 200) is 200 and least(-1, -1) stays
// -1.
long least(long one, long other) {
    if (one < 0) {
        return other;
    }
    return other < 0 ? one : std::min(one, other);
}

}  // namespace

long processesNeeded(const GameSettings& settings) { return settings.games + serverOwnProcesses; }

long descriptorsNeeded(const GameSettings& settings) {
    // With 10 games and a line of 100: 30 + 100 + 1024 + 64 = 1218 open files.
    return 3 * settings.games + settings.line + turnedAwayAtOnce + serverOwnDescriptors;
}

std::string limitsProblem(const GameSettings& settings, const ProcessLimits& limits) {
    long files = descriptorsNeeded(settings);
    if (limits.openFiles >= 0 && limits.openFiles < files) {
        return "KESTIV_GAMES and KESTIV_LINE need " + std::to_string(files) +
               " open files, and this process may have only " + std::to_string(limits.openFiles) +
               ": raise its limit (ulimit -n, LimitNOFILE=) or lower them";
    }
    long processes = processesNeeded(settings);
    if (limits.processes >= 0 && limits.processes < processes) {
        return "KESTIV_GAMES needs " + std::to_string(processes) +
               " processes, and this process may have only " + std::to_string(limits.processes) +
               ": raise its limit (ulimit -u, TasksMax=, the container's pids limit) or lower it";
    }
    return "";
}

ProcessLimits ownLimits(long wantedFiles) {
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    // Past the hard limit only where the process may (as root can), else up to it.
    rlim_t wanted = static_cast<rlim_t>(wantedFiles);
    // Only a hard limit below the wanted count is raised, both soft and hard at once; without the
    // privilege setrlimit fails and the limits read stay.
    if (files.rlim_max != RLIM_INFINITY && files.rlim_max < wanted) {
        rlimit raised{wanted, wanted};
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0) {
            files = raised;
        }
    }
    // The soft limit goes up to the hard limit either way, and the result is what is reported.
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
    ProcessLimits limits;
    limits.openFiles = limitOf(files.rlim_cur);
    rlimit processes{};
    getrlimit(RLIMIT_NPROC, &processes);
    // The user's process limit binds no process of root's.
    limits.processes = least(getuid() == 0 ? -1 : limitOf(processes.rlim_cur), cgroupProcessLimit());
    return limits;
}
