// An Xvfb server of the test's own, on a display number the server picks itself.
#pragma once

#include <sys/types.h>

// Starts Xvfb (1280 x 1024, 24 bits) and returns its display number, or -1 when Xvfb is not
// installed or will not start. Servers started at the same moment by parallel tests can race
// for one number, and the loser exits: it is then started again, a few times.
int xvfb_start(pid_t* server);
// Stops a server that xvfb_start started.
void xvfb_stop(pid_t server);
