// The instance's way back to its component. Every instance here is a Component Manager
// instance, whose record begins with a copy of its component's record.
#include <AudioUnit/AudioComponent.h>

#include "ComponentRecords.h"

AudioComponent AudioComponentInstanceGetComponent(AudioComponentInstance inInstance) {
    return inInstance ? reinterpret_cast<AudioComponent>(&inInstance->component) : nullptr;
}

OSStatus AudioComponentGetDescription(AudioComponent inComponent,
                                      AudioComponentDescription* outDesc) {
    if (!inComponent || !outDesc)
        return paramErr;
    const ComponentDescription& description =
        reinterpret_cast<const ComponentRecord*>(inComponent)->description;
    *outDesc = {description.componentType, description.componentSubType,
                description.componentManufacturer, description.componentFlags,
                description.componentFlagsMask};
    return noErr;
}
