// The component's factory for hosts that register it from the bundle's Info.plist.
#include <AudioUnit/AudioUnit.h>

#include "AUPlugInDispatch.h"
#include "TolvanexaMono.h"

// Host thread loading the component: a fresh plug-in interface, or null when out of memory.
extern "C" __attribute__((visibility("default"))) AudioComponentPlugInInterface*
TolvanexaMonoFactory(const AudioComponentDescription* /*inDesc*/) {
    return AUPlugInFactory<TolvanexaMono>::Create();
}
