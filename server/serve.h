#pragma once
// A whole server: the event loop that owns every connection, on its own
// listener or systemd's, with the browser bridge as its child when
// KESTIV_WEBSOCKET asks for it.
#include <string>

// Serves `terminal` (the server's own copy of it) on `listen`
// ([ADDRESS:]PORT), or on the sockets systemd passes. Refuses to start, with
// status 2 and every problem on standard error, on a bad setting or settings
// that the process's limits cannot hold; prints one line once it listens and
// tells systemd it is ready (NOTIFY_SOCKET). Returns the exit status.
int serve(const std::string& self, const std::string& listen, const std::string& terminal);

// Checks the settings as the server would, and the seats folder when one is
// given; lists the settings in effect. Returns 0, or 1 with every problem on
// standard error.
int checkSettings();
