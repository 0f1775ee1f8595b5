// The keep-alive thread of the Alder, Birch and Damson routes.
#pragma once

#include <atomic>
#include <pthread.h>

extern pthread_t dummy_thread;
extern std::atomic<bool> g_bdummyEnd;

void Creatpthread(char *argv[]);
void Waitpthread();
