/* rand() as Windows' msvcrt.dll draws it: a linear congruential step on a per-thread seed that
 * starts at 1, its bits 16 to 30 returned. Preloaded into tolvanexa-render so that the effect's
 * noise seeds are the ones Tolvanexa32.dll draws in a Windows host; the renderer builds its one
 * instance on one thread. */
static unsigned int seed = 1u;

__attribute__((visibility("default"))) int rand(void) {
    seed = seed * 214013u + 2531011u;
    return (int)((seed >> 16) & 0x7fffu);
}
