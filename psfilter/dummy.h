// The keep-alive thread of the Alder, Birch and Damson routes.
#pragma once

#include <atomic>
#include <pthread.h>

#include "keepalive_stop.h"

extern pthread_t dummy_thread;

// Starts the keep-alive thread for the printer of DEVICE_URI (or, without
// it, the queue's device on the local CUPS server).
void Creatpthread(char *argv[]);
// Ends the thread and joins it; returns within a fraction of a second.
void Waitpthread();

// The thread body; `uri` is the device URI.
void *dummy_send_tread(void *uri);
