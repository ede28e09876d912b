// The module's only exports: VSTPluginMain and main, one function under two names. Loading and
// unloading the module do no work of ours.
#include "Tolvanexa.h"

#if defined(_WIN32)
#define TOLVANEXA_EXPORT  // exported by name through Tolvanexa.def
#else
#define TOLVANEXA_EXPORT __attribute__((visibility("default")))
#endif

// Whatever thread the host loads effects on. Null when there is no host callback, when the host
// answers 0 to audioMasterVersion (nothing is created then) or when no instance can be built.
extern "C" TOLVANEXA_EXPORT AEffect* VSTCALLBACK VSTPluginMain(audioMasterCallback audioMaster) {
    if (!audioMaster)
        return nullptr;
    if (audioMaster(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f) == 0)
        return nullptr;
    AudioEffect* effect = createEffectInstance(audioMaster);
    return effect ? effect->getAeffect() : nullptr;
}

#if !defined(_WIN32)
// The legacy name, at the same address. C++ reserves the name main for the program's entry, so
// the alias gets it as its assembler name; Windows builds alias it in the .def file instead.
// clang-format off
extern "C" TOLVANEXA_EXPORT AEffect* VSTCALLBACK legacyMain(audioMasterCallback)
    __asm__("main") __attribute__((alias("VSTPluginMain")));
// clang-format on
#endif
