/* The interface of frame hook modules: shared objects that the engine loads with the "vhook" option
 * and runs on every decoded video picture. A module exports three C functions:
 *
 *   int  Configure(void **Context, int ArgCount, char *Args[]);
 *        Args[0] is the module's own file name, Args[1..] the words that followed it; they are
 *        valid during the call only, so copy what you keep. Store your state in
 *        *Context. Return 0 on success; anything else refuses the hook. A module without Configure
 *        is accepted only when it gets no arguments.
 *   void Process(void *Context, TFramePicture *Picture, int PixelFormat, int Width, int Height,
 *                int64_t Pts);
 *        Change the picture in place. PixelFormat is the library's pixel format number
 *        (0 = planar YUV 4:2:0, 3 = packed 24-bit BGR); Pts in microseconds. Required.
 *   void Release(void *Context);
 *        Free what Configure made. Optional.
 *
 * A module file is loaded once per process and stays loaded; several hooks may use the same file. */
#ifndef TESSERA_FRAME_HOOK_API_H
#define TESSERA_FRAME_HOOK_API_H
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Four plane pointers and four line sizes (bytes per row) of one picture. */
typedef struct TFramePicture {
    uint8_t *data[4];
    int linesize[4];
} TFramePicture;

typedef int (*TFrameHookConfigure)(void **Context, int ArgCount, char *Args[]);
typedef void (*TFrameHookProcess)(void *Context, TFramePicture *Picture, int PixelFormat, int Width,
                                  int Height, int64_t Pts);
typedef void (*TFrameHookRelease)(void *Context);

#ifdef __cplusplus
}
#endif
#endif
