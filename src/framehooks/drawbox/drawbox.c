/* drawbox: an example frame hook module. It fills a rectangle of every picture with one colour.
 *
 *   vhook "drawbox.so x=16 y=16 w=64 h=48 color=0xFF0000"
 *
 * Arguments (all optional): x, y: top left corner; w, h: size (default 32x32); color: 0xRRGGBB
 * (default white). Pictures in planar YUV 4:2:0 (0) and packed BGR (3) are drawn on; other pixel
 * formats pass unchanged. The box is clipped to the picture. */
#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include "FrameHookApi.h"

typedef struct DrawBox {
    int x, y, w, h;
    unsigned char r, g, b;
    unsigned char yy, u, v;
} DrawBox;

static int ParseArg(DrawBox *box, const char *arg) {
    const char *eq = strchr(arg, '=');
    char *end = NULL;
    long value;
    if (!eq || eq == arg || !eq[1]) return -1;
    value = strtol(eq + 1, &end, 0);
    if (*end || value < 0 || value > 0xFFFFFF) return -1;
    if (!strncmp(arg, "x=", 2)) box->x = (int)value;
    else if (!strncmp(arg, "y=", 2)) box->y = (int)value;
    else if (!strncmp(arg, "w=", 2)) box->w = (int)value;
    else if (!strncmp(arg, "h=", 2)) box->h = (int)value;
    else if (!strncmp(arg, "color=", 6)) {
        box->r = (unsigned char)(value >> 16);
        box->g = (unsigned char)(value >> 8);
        box->b = (unsigned char)value;
    } else return -1;
    return 0;
}

int Configure(void **ctxp, int argc, char *argv[]) {
    DrawBox *box = calloc(1, sizeof *box);
    int i;
    if (!box) return -1;
    box->w = box->h = 32;
    box->r = box->g = box->b = 255;
    for (i = 1; i < argc; i++)
        if (ParseArg(box, argv[i]) != 0) {
            free(box);
            return -1; /* the host reports "Failed to Configure" */
        }
    /* BT.601 limited range */
    box->yy = (unsigned char)((66 * box->r + 129 * box->g + 25 * box->b + 128) / 256 + 16);
    box->u = (unsigned char)((-38 * box->r - 74 * box->g + 112 * box->b + 128) / 256 + 128);
    box->v = (unsigned char)((112 * box->r - 94 * box->g - 18 * box->b + 128) / 256 + 128);
    *ctxp = box;
    return 0;
}

static void Fill(uint8_t *plane, int linesize, int x0, int y0, int x1, int y1, int bpp, const unsigned char *px) {
    int x, y, k;
    for (y = y0; y < y1; y++) {
        uint8_t *row = plane + (ptrdiff_t)y * linesize;
        for (x = x0; x < x1; x++)
            for (k = 0; k < bpp; k++) row[x * bpp + k] = px[k];
    }
}

void Process(void *ctx, TFramePicture *pict, int pix_fmt, int width, int height, int64_t pts) {
    DrawBox *box = ctx;
    int x0, y0, x1, y1;
    (void)pts;
    if (!box) return;
    x0 = box->x < width ? box->x : width;
    y0 = box->y < height ? box->y : height;
    x1 = box->x + box->w < width ? box->x + box->w : width;
    y1 = box->y + box->h < height ? box->y + box->h : height;
    if (x0 >= x1 || y0 >= y1) return;
    if (pix_fmt == 0) { /* yuv420p */
        Fill(pict->data[0], pict->linesize[0], x0, y0, x1, y1, 1, &box->yy);
        Fill(pict->data[1], pict->linesize[1], x0 / 2, y0 / 2, (x1 + 1) / 2, (y1 + 1) / 2, 1, &box->u);
        Fill(pict->data[2], pict->linesize[2], x0 / 2, y0 / 2, (x1 + 1) / 2, (y1 + 1) / 2, 1, &box->v);
    } else if (pix_fmt == 3) { /* bgr24 */
        unsigned char bgr[3];
        bgr[0] = box->b;
        bgr[1] = box->g;
        bgr[2] = box->r;
        Fill(pict->data[0], pict->linesize[0], x0, y0, x1, y1, 3, bgr);
    }
}

void Release(void *ctx) { free(ctx); }
