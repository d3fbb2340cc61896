/*
 * Renders the server's counters, histograms and momentary counts as Prometheus text exposition,
 * and builds the histogram buckets and the busiest-groups ranking that feed it. Histogram::observe
 * and liveCounts gather the data. renderMetrics then walks it family by family: family() writes
 * the HELP and TYPE lines and sample() writes each value line, with label values passed through
 * escaped() and doubles through number(). Nothing here keeps state between calls; the counts live
 * in the ServerMetrics and LiveCounts the caller passes in.
 */
#include "metrics.h"

#include <algorithm>
#include <charconv>

namespace {

// The shortest decimal that reads back as the same double.
std::string number(double value) {
    // With no format or precision, std::to_chars gives the shortest form that reads back exactly,
    // so 5.0 becomes "5" and 0.1 becomes "0.1"; 32 chars holds any double written that way.
    char text[32];
    auto [end, error] = std::to_chars(text, text + sizeof text, value);
    return std::string(text, end);
}

// A label value with the escapes the text format asks for.
std::string escaped(const std::string& value) {
    // Only backslash, double quote and newline are escaped: a"b comes out as a\"b, and a line
    // break becomes the two characters \n.
    std::string text;
    for (char c : value) {
        if (c == '\\' || c == '"') {
            text += '\\';
            text += c;
        } else if (c == '\n') {
            text += "\\n";
        } else {
            text += c;
        }
    }
    return text;
}

// The text format wants each family's HELP and TYPE lines ahead of its samples, so every writer
// below calls this first.
void family(std::string& text, const char* name, const char* type, const char* help) {
    text += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
}

void sample(std::string& text, const std::string& name, const std::string& labels,
            const std::string& value) {
    // With no labels the braces are left out, giving e.g. kestiv_games_in_play 3.
    text += name + (labels.empty() ? "" : "{" + labels + "}") + " " + value + "\n";
}

void histogram(std::string& text, const char* name, const char* help, const Histogram& observed) {
    family(text, name, "histogram", help);
    // counts holds per-bucket numbers, but the format wants running totals. With bounds {1, 5} and
    // counts {2, 0, 3}, the lines read le="1" 2, le="5" 2, le="+Inf" 5, then _count 5.
    std::uint64_t cumulative = 0;
    for (size_t bucket = 0; bucket < observed.bounds.size(); ++bucket) {
        cumulative += observed.counts[bucket];
        sample(text, std::string(name) + "_bucket",
               "le=\"" + number(observed.bounds[bucket]) + "\"", std::to_string(cumulative));
    }
    // counts has one entry more than bounds, for values above every bound, and only the +Inf
    // bucket takes it in.
    cumulative += observed.counts.back();
    sample(text, std::string(name) + "_bucket", "le=\"+Inf\"", std::to_string(cumulative));
    sample(text, std::string(name) + "_sum", "", number(observed.sum));
    sample(text, std::string(name) + "_count", "", std::to_string(cumulative));
}

void connections(std::string& text, const ServerMetrics& metrics) {
    family(text, "kestiv_connections_total", "counter",
           "Connections by fate; those turned away by reason.");
    const char* name = "kestiv_connections_total";
    sample(text, name, "fate=\"played\"", std::to_string(metrics.played));
    sample(text, name, "fate=\"waited_then_played\"", std::to_string(metrics.waitedThenPlayed));
    sample(text, name, "fate=\"left_line\"", std::to_string(metrics.leftLine));
    // turnedAway has Refusal::count entries, so each index casts to a Refusal that refusalLabel
    // names.
    for (size_t reason = 0; reason < metrics.turnedAway.size(); ++reason) {
        sample(text, name,
               std::string("fate=\"turned_away\",reason=\"") +
                   refusalLabel(static_cast<Refusal>(reason)) + "\"",
               std::to_string(metrics.turnedAway[reason]));
    }
}

void endings(std::string& text, const ServerMetrics& metrics) {
    family(text, "kestiv_game_endings_total", "counter", "Games ended, by reason.");
    // Index 0 of endings is not written; each later index is labelled by endingLabel.
    for (size_t reason = 1; reason < metrics.endings.size(); ++reason) {
        sample(text, "kestiv_game_endings_total",
               std::string("reason=\"") + endingLabel(static_cast<GameEnding>(reason)) + "\"",
               std::to_string(metrics.endings[reason]));
    }
}

void groups(std::string& text, const LiveCounts& live) {
    // Two passes over busiest, one per family, keep each family's samples together under its own
    // HELP and TYPE lines.
    family(text, "kestiv_group_games", "gauge", "Games in play of the busiest address groups.");
    for (const GroupCounts& group : live.busiest) {
        sample(text, "kestiv_group_games", "group=\"" + escaped(group.group) + "\"",
               std::to_string(group.games));
    }
    family(text, "kestiv_group_waiting", "gauge",
           "Players waiting or proving of the busiest address groups.");
    for (const GroupCounts& group : live.busiest) {
        sample(text, "kestiv_group_waiting", "group=\"" + escaped(group.group) + "\"",
               std::to_string(group.waiting));
    }
}

}  // namespace

// Gives one zeroed count per bound, plus one for values above the last bound. observe's binary
// search needs bounds in ascending order.
Histogram::Histogram(std::vector<double> upperBounds)
    : bounds(std::move(upperBounds)), counts(bounds.size() + 1, 0) {}

void Histogram::observe(double value) {
    // lower_bound finds the first bound not below value, so a value equal to a bound counts in
    // that bound's bucket, as le means. With bounds {1, 5, 15}, 5 goes to counts[1] and 20 to
    // counts[3].
    auto above = std::lower_bound(bounds.begin(), bounds.end(), value);
    ++counts[static_cast<size_t>(above - bounds.begin())];
    sum += value;
}

LiveCounts liveCounts(const SeatsAndLine& line, size_t most) {
    LiveCounts live;
    live.inPlay = line.inPlay;
    for (const auto& [name, group] : line.groups) {
        // A group's provers are its counted ones plus its unproven connections. Its waiting figure
        // adds its waiting connections to these.
        long proving = group.proving + static_cast<long>(group.unproven.size());
        live.proving += proving;
        // A connection without an address is a group of its own, named by
        // its number after '#': no group a host would look for.
        if (!name.starts_with('#')) {
            live.busiest.push_back(
                {name, group.playing, proving + static_cast<long>(group.waiting.size())});
        }
    }
    // The line plus those proving apart, less everyone proving, leaves those only waiting: inLine
    // 7, provingApart 2 and 3 proving give 6.
    live.waiting = line.inLine + line.provingApart - live.proving;
    auto busier = [](const GroupCounts& a, const GroupCounts& b) {
        long aAll = a.games + a.waiting;
        long bAll = b.games + b.waiting;
        // More games plus waiting comes first; equal totals order by name, ascending. For example,
        // games 2 and waiting 1 ties games 0 and waiting 3 at 3, and group "a" goes before "b".
        return aAll != bAll ? aAll > bAll : a.group < b.group;
    };
    // Only the first `shown` entries are sorted and the rest are dropped; a `most` of 0 leaves
    // busiest empty.
    size_t shown = std::min(most, live.busiest.size());
    std::partial_sort(live.busiest.begin(), live.busiest.begin() + static_cast<long>(shown),
                      live.busiest.end(), busier);
    live.busiest.resize(shown);
    return live;
}

const char* refusalLabel(Refusal refusal) {
    switch (refusal) {
    case Refusal::groupFull: return "group_full";
    case Refusal::lineFull: return "line_full";
    case Refusal::wrongProof: return "wrong_proof";
    case Refusal::noProofInTime: return "no_proof_in_time";
    case Refusal::waitedTooLong: return "waited_too_long";
    case Refusal::badProxyHeader: return "bad_proxy_header";
    case Refusal::terminalUnrunnable: return "terminal_unrunnable";
    case Refusal::shutdown: return "shutdown";
    case Refusal::networkFull: return "network_full";
    case Refusal::madeRoom: return "made_room";
    case Refusal::proversFull: return "provers_full";
    case Refusal::tooOften: return "too_often";
    case Refusal::noResources: return "no_resources";
    // Refusal::count and any value outside the named cases read "unknown".
    default: return "unknown";
    }
}

const char* endingLabel(GameEnding ending) {
    switch (ending) {
    case GameEnding::inputEnded: return "input_ended";
    case GameEnding::leftOrCrashed: return "left_or_crashed";
    case GameEnding::timeUp: return "time_up";
    case GameEnding::idle: return "idle";
    case GameEnding::cpuCap: return "cpu_cap";
    case GameEnding::memoryCap: return "memory_cap";
    case GameEnding::shutdown: return "shutdown";
    case GameEnding::playerGone: return "player_gone";
    case GameEnding::unrunnable: return "terminal_unrunnable";
    default: return "unknown";
    }
}

// Families come in a fixed order: the three gauges of the moment, the per-group gauges, connection
// fates, game endings, the two histograms, then one kestiv_setting sample per setting, in the
// order given.
std::string renderMetrics(const ServerMetrics& metrics, const LiveCounts& live,
                          const std::vector<std::pair<std::string, long>>& settings) {
    std::string text;
    family(text, "kestiv_games_in_play", "gauge", "Games in play.");
    sample(text, "kestiv_games_in_play", "", std::to_string(live.inPlay));
    family(text, "kestiv_players_waiting", "gauge", "Players waiting in line for a seat.");
    sample(text, "kestiv_players_waiting", "", std::to_string(live.waiting));
    family(text, "kestiv_players_proving", "gauge",
           "Players asked to prove their work, not yet answered.");
    sample(text, "kestiv_players_proving", "", std::to_string(live.proving));
    groups(text, live);
    connections(text, metrics);
    endings(text, metrics);
    histogram(text, "kestiv_wait_seconds",
              "Seconds in line of the players who waited, then played.", metrics.waits);
    histogram(text, "kestiv_game_seconds", "Lengths of the games ended, in seconds.", metrics.gameLengths);
    family(text, "kestiv_setting", "gauge", "The settings in force, by name.");
    for (const auto& [name, value] : settings) {
        sample(text, "kestiv_setting", "name=\"" + escaped(name) + "\"", std::to_string(value));
    }
    return text;
}
