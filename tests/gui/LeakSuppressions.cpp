// Allocations the font configuration library keeps for the whole process (Qt asks it for fonts once
// and never frees the cache): not leaks of ours, so the leak checker of the sanitizer build skips them.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
