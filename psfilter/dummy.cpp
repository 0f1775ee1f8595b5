#include "dummy.h"

#include <cerrno>
#include <cstdio>

pthread_t dummy_thread;
std::atomic<bool> g_bdummyEnd{false};

void Creatpthread(char *argv[])
{
    (void)argv;
    // No keep-alive sender in this build: report it as a failed start, which
    // leaves the job to be written without it.
    dummy_thread = 0;
    fprintf(stderr, "gstopcl::CreateDammyThread Failed, err = %d\n", ENOSYS);
}

void Waitpthread()
{
    g_bdummyEnd = true;
    fprintf(stderr, "End::g_bDammyEnd = %d\n", g_bdummyEnd.load() ? 1 : 0);
    if (dummy_thread)
        pthread_join(dummy_thread, nullptr);
}
