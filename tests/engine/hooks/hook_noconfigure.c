/* A frame hook module with only "Process": accepted when it gets no arguments. It counts its calls. */
#include <stdint.h>

static int Calls;

void Process(void *ctx, void *pict, int pix_fmt, int width, int height, int64_t pts) {
    (void)ctx;
    (void)pict;
    (void)pix_fmt;
    (void)width;
    (void)height;
    (void)pts;
    ++Calls;
}

int ProcessCalls(void) { return Calls; }
