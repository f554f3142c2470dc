// The host's realisation of the recorder's workers (record/workers.h): a pool of threads.
#pragma once

// Installs a pool for the recordings of this process, sized from the cores the process may
// run on: up to three threads beside the program's own (four in all), none on one core.
// Called once by the host's entry, before the program runs; the threads live until exit.
void host_workers_install();
