#include "printerCanel.h"

#include <cerrno>

pthread_t status_thread;
int err_thread;

int StartCancelMonitor(pthread_t *thread, CANCEL_QUERY_ARG *arg)
{
    // This build has no printer status query over USB or SNMP: the monitor
    // is unavailable and the writer goes on without it.
    (void)thread;
    (void)arg;
    return ENOSYS;
}
