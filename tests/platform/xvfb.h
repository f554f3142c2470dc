// An Xvfb server of the test's own, on a display number no other server holds.
#pragma once

#include <sys/types.h>

// Starts Xvfb (a screen of 1280 x 1024 unless told, 24 bits) and returns its display number, or
// -1 when Xvfb is not installed or will not start. Xvfb's own choice of a number (-displayfd) takes no lock, so
// servers started at the same moment by parallel tests could both take one; each test instead
// asks for numbers of its own, and moves to the next when another server holds one.
int xvfb_start(pid_t* server, int width = 1280, int height = 1024);
// Stops a server that xvfb_start started.
void xvfb_stop(pid_t server);
