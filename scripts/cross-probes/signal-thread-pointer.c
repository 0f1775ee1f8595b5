/* Does a signal leave the thread that handled it on its own thread pointer?
 * The first thread takes a signal while a second thread exists; afterwards
 * it must still be itself to pthread_self() and pthread_join() must work.
 * Exit 0: yes. Exit 1: the emulator handed it another thread's pointer.
 * Built and run by scripts/cross-test.sh under the target's qemu-user. */
#include <pthread.h>
#include <signal.h>
#include <stdatomic.h>
#include <stdio.h>
#include <unistd.h>

static atomic_int stage;
static pthread_t first;

static void Handler(int sig)
{
    (void)sig;
}

static void* Second(void* arg)
{
    (void)arg;
    while (atomic_load(&stage) != 1)
        sched_yield();
    pthread_kill(first, SIGUSR1);
    while (atomic_load(&stage) != 2)
        sched_yield();
    return NULL;
}

/* pthread_self() is declared const, so the compiler may reuse an earlier
 * value; a call through a volatile pointer reads the thread pointer anew. */
static pthread_t (*volatile selfNow)(void) = pthread_self;

int main(void)
{
    struct sigaction sa = {0};
    sa.sa_handler = Handler;
    sigaction(SIGUSR1, &sa, NULL);
    /* Held back until sigsuspend(), so it cannot come before the wait. */
    sigset_t usr1, waiting;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &usr1, &waiting);
    sigdelset(&waiting, SIGUSR1);
    first = pthread_self();
    pthread_t second;
    if (pthread_create(&second, NULL, Second, NULL) != 0)
        return 2;
    atomic_store(&stage, 1);
    sigsuspend(&waiting);
    int same = pthread_equal(selfNow(), first);
    atomic_store(&stage, 2);
    int rc = pthread_join(second, NULL);
    printf("after a signal the first thread is %s; pthread_join: %d\n", same ? "itself" : "the second thread", rc);
    return same && rc == 0 ? 0 : 1;
}
