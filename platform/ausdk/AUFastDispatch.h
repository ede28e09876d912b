// The functions a host may call directly instead of going through the entry.
#pragma once

#include <AudioUnit/AudioUnit.h>

// The function for kAudioUnitGetParameterSelect, kAudioUnitSetParameterSelect or
// kAudioUnitRenderSelect; null for any other selector.
void* AUFastDispatchFunction(UInt32 selector);
