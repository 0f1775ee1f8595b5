// The cancel monitor: watches the printer for a cancelled job while line mode
// writes it.
#pragma once

#include <pthread.h>

struct CANCEL_QUERY_ARG {
    char uri[512];
    int jobid;
    char jobowner[512];
};
static_assert(sizeof(CANCEL_QUERY_ARG) == 1028);

extern pthread_t status_thread;
extern int err_thread;

// Starts the monitor on `arg` (which must outlive it) and stores its handle in
// `thread`.  Returns 0, or an error number when the monitor could not start.
int StartCancelMonitor(pthread_t *thread, CANCEL_QUERY_ARG *arg);
