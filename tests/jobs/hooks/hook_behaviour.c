/* A frame hook module for the worker tests: "crash N" dereferences a null pointer on the N-th
 * picture (a segmentation fault), "sleep MS" waits MS milliseconds on every picture (a slow
 * conversion to pause, stop or kill), "pid FILE" adds the converting process's id to FILE as a line
 * (which process converted which task). */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "FrameHookApi.h"

typedef struct {
    int Crash;   /* picture number to crash on, 0 never */
    int SleepMs;
    int Count;
} TBehaviour;

int Configure(void **Context, int ArgCount, char *Args[]) {
    TBehaviour *b = calloc(1, sizeof *b);
    if (!b) return -1;
    for (int i = 1; i + 1 < ArgCount; i += 2) {
        if (strcmp(Args[i], "crash") == 0) b->Crash = atoi(Args[i + 1]);
        if (strcmp(Args[i], "sleep") == 0) b->SleepMs = atoi(Args[i + 1]);
        if (strcmp(Args[i], "pid") == 0) {
            FILE *f = fopen(Args[i + 1], "a");
            if (!f) {
                free(b);
                return -1;
            }
            fprintf(f, "%ld\n", (long)getpid());
            fclose(f);
        }
    }
    *Context = b;
    return 0;
}

void Process(void *Context, TFramePicture *Picture, int PixelFormat, int Width, int Height, int64_t Pts) {
    (void)Picture, (void)PixelFormat, (void)Width, (void)Height, (void)Pts;
    TBehaviour *b = Context;
    ++b->Count;
    if (b->Crash > 0 && b->Count == b->Crash) {
        volatile int *nowhere = NULL;
        *nowhere = 1;
    }
    if (b->SleepMs > 0) {
        struct timespec t = {b->SleepMs / 1000, (long)(b->SleepMs % 1000) * 1000000L};
        nanosleep(&t, NULL);
    }
}

void Release(void *Context) { free(Context); }
