// A terminal that the game server starts as the template of its games builds
// the tree once and then forks a game for every pseudo-terminal the server
// hands it; each fork returns here and plays as a terminal started afresh on
// that pseudo-terminal would, byte for byte.
#pragma once

// Returns at once in a terminal started any other way (no server's socket
// with its greeting at kTemplateDescriptor), and where the platform has no
// game server. In the template it returns only in a game's process, which
// then runs the session; the template itself ends when the server does.
void playAsGameOfTemplateIfAsked();
