// What a Component and a ComponentInstance point at.
#pragma once

#include <AudioUnit/AudioComponent.h>
#include <CoreServices/Components.h>

struct ComponentRecord {
    ComponentDescription description;
    ComponentRoutineUPP entry;
    void* library;  // dlopen handle of RegisterComponentLibrary, else null
    AudioComponentFactoryFunction factory;  // RegisterComponentFactory's, else null
};

// Begins with a copy of its component's record, so an instance may stand where a Component is
// expected (GetComponentInfo).
struct ComponentInstanceRecord {
    ComponentRecord component;
    Handle storage;
};
