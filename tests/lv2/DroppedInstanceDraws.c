/* Preloaded into tolvanexa-render for the ecasound test: ecasound instantiates and activates a
   plug-in once and drops it before it makes the instance that runs, and activate() draws the
   noise seeds, two rand() calls. Making the same two draws when it loads starts the renderer's
   own instance at the rand() state ecasound's second instance found. */
#include <stdlib.h>

__attribute__((constructor)) static void drawAsTheDroppedInstance(void) {
    rand();
    rand();
}
