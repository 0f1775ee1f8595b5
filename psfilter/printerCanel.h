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
// `thread`.  An empty URI is taken from DEVICE_URI.  Returns 0, or an error
// number when the monitor did not start.
int StartCancelMonitor(pthread_t *thread, CANCEL_QUERY_ARG *arg);

// Ends the monitor when it runs and joins it; returns at once (within a
// fraction of a second) whatever it was doing.
void StopCancelMonitor();

// The monitor has ended on its own (cancellation seen, or nothing to watch).
bool CancelMonitorEnded();

// The thread body.
void *Printer_cancle_query_tread(void *arg);
