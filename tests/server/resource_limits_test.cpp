/*
 * Tests how game settings turn into process and open-file needs, and how limitsProblem compares
 * those needs with a process's limits. A settings helper builds inputs from games and line counts.
 * The tests check the exact refusal messages for each kind of limit. A last test checks that the
 * deploy rule file states the same own-process count the server uses.
 */
#include "resource_limits.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

// Value-initialises every other setting so only games and line vary between tests.
GameSettings withGamesAndLine(long games, long line) {
    GameSettings settings{};
    settings.games = games;
    settings.line = line;
    return settings;
}

TEST(ResourceLimits, NeedsFollowGamesAndLine) {
    GameSettings settings = withGamesAndLine(100, 500);
    EXPECT_EQ(processesNeeded(settings), 100 + serverOwnProcesses);
    // Open files grow by three per game, so 100 games give 300, plus one per line place.
    EXPECT_EQ(descriptorsNeeded(settings), 300 + 500 + turnedAwayAtOnce + serverOwnDescriptors);
}

TEST(ResourceLimits, SettingsBeyondALimitAreRefusedWithTheNumbers) {
    GameSettings settings = withGamesAndLine(100, 500);
    long files = descriptorsNeeded(settings);
    long processes = processesNeeded(settings);
    struct Case {
        const char* what;
        ProcessLimits limits;
        const char* expected;  // a part of the problem; empty: none
    } cases[] = {
        {"no limits", {-1, -1}, ""},
        {"exactly enough", {files, processes}, ""},
        {"one open file short", {files - 1, -1}, " open files, and this process may have only "},
        {"one process short", {-1, processes - 1}, " processes, and this process may have only "},
    };
    // A field of -1 means no limit, as the "no limits" case shows; a limit equal to the need
    // passes.
    for (const Case& each : cases) {
        std::string problem = limitsProblem(settings, each.limits);
        if (std::string(each.expected).empty()) {
            EXPECT_EQ(problem, "") << each.what;
            continue;
        }
        EXPECT_NE(problem.find(each.expected), std::string::npos) << each.what << ": " << problem;
    }
    // The open-file message names both settings, because the need comes from games and line
    // together.
    EXPECT_EQ(limitsProblem(settings, {files - 1, -1}),
              "KESTIV_GAMES and KESTIV_LINE need " + std::to_string(files) +
                  " open files, and this process may have only " + std::to_string(files - 1) +
                  ": raise its limit (ulimit -n, LimitNOFILE=) or lower them");
    EXPECT_EQ(limitsProblem(settings, {-1, 99}),
              "KESTIV_GAMES needs " + std::to_string(processes) +
                  " processes, and this process may have only 99: raise its limit (ulimit -u, TasksMax=, the "
                  "container's pids limit) or lower it");
}

// The recipes' process limits follow deploy/server-processes, which must
// count the server's own processes as the server does.
TEST(ResourceLimits, TheRecipesRuleCountsTheServersOwnProcesses) {
    // KESTIV_DEPLOY_DIR must expand to a string literal so it joins the path at compile time.
    std::ifstream rule(KESTIV_DEPLOY_DIR "/server-processes");
    ASSERT_TRUE(rule) << "no deploy/server-processes";
    std::string line;
    std::string stated;
    while (std::getline(rule, line)) {
        // Substr(7) drops "SERVER=". A later matching line overrides an earlier one, and with no
        // match the check fails on an empty string.
        if (line.starts_with("SERVER=")) stated = line.substr(7);
    }
    EXPECT_EQ(stated, std::to_string(serverOwnProcesses));
}

}  // namespace
