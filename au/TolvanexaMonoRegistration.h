// How hosts find and name the component: the one place its codes and name are written down.
// Hosts register the component with these values, and its saved state carries them.
#pragma once

#include <AudioUnit/AudioUnit.h>
#include <CoreServices/CoreServices.h>

#include "FourCharCode.h"

namespace tolvanexa {

inline constexpr OSType kTolvanexaMonoType = kAudioUnitType_Effect;
inline constexpr OSType kTolvanexaMonoSubType = fourCharCode("Tlvm");
inline constexpr OSType kTolvanexaMonoManufacturer = fourCharCode("Crvt");
inline constexpr char kTolvanexaMonoName[] = "corvantide: Tolvanexa";
inline constexpr char kTolvanexaMonoEntryName[] = "TolvanexaMonoEntry";
// The macOS bundle: its plug-in factory (Info.plist registration), identifier and the
// description hosts show beside the name.
inline constexpr char kTolvanexaMonoFactoryName[] = "TolvanexaMonoFactory";
inline constexpr char kTolvanexaMonoBundleName[] = "TolvanexaMono";
inline constexpr char kTolvanexaMonoBundleIdentifier[] = "com.corvantide.audiounit.TolvanexaMono";
inline constexpr char kTolvanexaMonoInfo[] =
    "Compressor and noise gate, one mono kernel per channel";
// 1.0.0: major in the upper 16 bits, minor in bits 8 to 15, patch in bits 0 to 7.
inline constexpr ComponentResult kTolvanexaMonoVersion = 0x00010000;

inline constexpr ComponentDescription kTolvanexaMonoDescription = {
    kTolvanexaMonoType, kTolvanexaMonoSubType, kTolvanexaMonoManufacturer, 0, 0};

static_assert(kTolvanexaMonoType == 0x61756678, "an effect unit registers as 'aufx'");

}  // namespace tolvanexa
