// Audio components: the description of a component, the instance's way back to it, and the
// plug-in interface that a bundle's factory function returns (registration by Info.plist).
#pragma once

#include <CoreServices/Components.h>

struct AudioComponentDescription {
    OSType componentType;
    OSType componentSubType;
    OSType componentManufacturer;
    UInt32 componentFlags;
    UInt32 componentFlagsMask;
};
typedef struct AudioComponentDescription AudioComponentDescription;

typedef struct OpaqueAudioComponent* AudioComponent;
typedef ComponentInstance AudioComponentInstance;

// A plug-in method: the interface object first, then the C function's arguments after the unit.
typedef OSStatus (*AudioComponentMethod)(void* self, ...);

struct AudioComponentPlugInInterface {
    // Host thread opening the instance. The interface object is the instance's storage.
    OSStatus (*Open)(void* self, AudioComponentInstance mInstance);
    // Host thread closing the instance; frees the interface object.
    OSStatus (*Close)(void* self);
    // The method for an Audio Unit selector, null if the unit does not answer it.
    AudioComponentMethod (*Lookup)(SInt16 selector);
    void* reserved;
};
typedef struct AudioComponentPlugInInterface AudioComponentPlugInInterface;

typedef AudioComponentPlugInInterface* (*AudioComponentFactoryFunction)(
    const AudioComponentDescription* inDesc);

// Valid however the instance was opened (Component Manager or plug-in interface). Any thread.
MAC_FRAMEWORK_EXPORT AudioComponent
AudioComponentInstanceGetComponent(AudioComponentInstance inInstance);
// paramErr for a null component or output.
MAC_FRAMEWORK_EXPORT OSStatus AudioComponentGetDescription(AudioComponent inComponent,
                                                           AudioComponentDescription* outDesc);
