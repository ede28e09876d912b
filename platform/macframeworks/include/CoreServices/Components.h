// Component Manager: registered components, their instances and the request block through
// which every call reaches a component's entry function.
#pragma once

#include <stddef.h>

#include <MacTypes.h>

typedef SInt32 ComponentResult;
typedef struct ComponentRecord* Component;
typedef struct ComponentInstanceRecord* ComponentInstance;

struct ComponentDescription {
    OSType componentType;
    OSType componentSubType;
    OSType componentManufacturer;
    UInt32 componentFlags;
    UInt32 componentFlagsMask;
};
typedef struct ComponentDescription ComponentDescription;

// params[0] holds the instance; on x86_64 argument i of a request sits in params[i + 1], one
// 8-byte slot each, a value of type T in the slot's first sizeof(T) bytes.
#pragma pack(push, 2)
struct ComponentParameters {
    UInt8 flags;
    UInt8 paramSize;
    SInt16 what;
    UInt32 padding;
    long params[1];
};
#pragma pack(pop)
typedef struct ComponentParameters ComponentParameters;

#ifdef __cplusplus
static_assert(offsetof(ComponentParameters, flags) == 0, "flags");
static_assert(offsetof(ComponentParameters, paramSize) == 1, "paramSize");
static_assert(offsetof(ComponentParameters, what) == 2, "what");
static_assert(offsetof(ComponentParameters, padding) == 4, "padding");
static_assert(offsetof(ComponentParameters, params) == 8, "params");
static_assert(sizeof(ComponentParameters) == 16, "one slot");
#endif

enum {
    kComponentOpenSelect = -1,
    kComponentCloseSelect = -2,
    kComponentCanDoSelect = -3,
    kComponentVersionSelect = -4,
};

enum {
    badComponentInstance = (SInt32)0x80008001,
    badComponentSelector = (SInt32)0x80008002,
};

// Registration by resource ('thng', an extended component resource): registration flags,
// the per-platform flag and the platform of a code entry.
enum {
    componentDoAutoVersion = 1 << 0,
    componentWantsUnregister = 1 << 1,
    componentAutoVersionIncludeFlags = 1 << 2,
    componentHasMultiplePlatforms = 1 << 3,
    componentLoadResident = 1 << 4,
};
enum { cmpThreadSafeOnMac = 0x10000000 };
enum {
    platformPowerPCNativeEntryPoint = 5,
    platformIA32NativeEntryPoint = 6,
    platformPowerPC64NativeEntryPoint = 7,
    platformX86_64NativeEntryPoint = 8,
    platformArm64NativeEntryPoint = 9,
};

typedef ComponentResult (*ComponentRoutineProcPtr)(ComponentParameters* cp,
                                                   Handle componentStorage);
typedef ComponentRoutineProcPtr ComponentRoutineUPP;

// All calls below: host threads other than the render thread (they allocate or load code).

// Registers an entry function under a description. Null for a null entry.
MAC_FRAMEWORK_EXPORT Component RegisterComponent(ComponentDescription* cd,
                                                 ComponentRoutineUPP componentEntryPoint,
                                                 SInt16 global, Handle componentName,
                                                 Handle componentInfo, Handle componentIcon);

// Host helper standing in for a bundle's registration: loads the shared library at
// libraryPath, looks up the exported entry named entryPointName and registers it under
// description. Returns null on failure and, if errorText is given, points it at a message
// valid until the next failing call on this thread. UnregisterComponent unloads the library
// again; close every instance first.
MAC_FRAMEWORK_EXPORT Component RegisterComponentLibrary(const char* libraryPath,
                                                        const char* entryPointName,
                                                        const ComponentDescription* description,
                                                        const char** errorText);

MAC_FRAMEWORK_EXPORT OSErr UnregisterComponent(Component aComponent);

// Accepts a Component or a ComponentInstance (which names its component). Null outputs are
// skipped; the three handles are never filled.
MAC_FRAMEWORK_EXPORT OSErr GetComponentInfo(Component aComponent, ComponentDescription* cd,
                                            Handle componentName, Handle componentInfo,
                                            Handle componentIcon);

// Sends the open request. A failed open is followed by a close request, as components expect,
// and answers the open's result with *ci set to null.
MAC_FRAMEWORK_EXPORT OSErr OpenAComponent(Component aComponent, ComponentInstance* ci);
MAC_FRAMEWORK_EXPORT ComponentInstance OpenComponent(Component aComponent);
// Sends the close request and frees the instance, whatever the component answers.
MAC_FRAMEWORK_EXPORT OSErr CloseComponent(ComponentInstance aComponentInstance);
MAC_FRAMEWORK_EXPORT ComponentResult GetComponentVersion(ComponentInstance ci);
MAC_FRAMEWORK_EXPORT ComponentResult ComponentFunctionImplemented(ComponentInstance ci,
                                                                  SInt16 ftnNumber);

// Called by a component while it opens, so that later requests carry its object.
MAC_FRAMEWORK_EXPORT void SetComponentInstanceStorage(ComponentInstance aComponentInstance,
                                                      Handle theStorage);
MAC_FRAMEWORK_EXPORT Handle GetComponentInstanceStorage(ComponentInstance aComponentInstance);

// Sends a filled request block to the instance in params[0]; badComponentInstance for null.
MAC_FRAMEWORK_EXPORT ComponentResult CallComponentDispatch(ComponentParameters* cp);
