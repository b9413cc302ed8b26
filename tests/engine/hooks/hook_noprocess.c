/* A frame hook module without "Process": the host must refuse it. */
int Configure(void **ctxp, int argc, char *argv[]) {
    (void)argc;
    (void)argv;
    *ctxp = 0;
    return 0;
}
