/*
 * Keeps components and their instances as heap records and delivers requests to a component's
 * entry function. Registering stores a description and an entry; opening copies that record into a
 * new instance and sends the open request, during which the component can set its storage. Each
 * later request hands that storage back to the entry, until closing sends a last request and frees
 * the instance. Nothing here takes a lock, so callers must order opening, use, closing and
 * unregistering themselves.
 */
#include <CoreServices/ComponentRequest.h>
#include <dlfcn.h>

#include <cstdlib>
#include <new>

#include "ComponentRecords.h"

namespace {

// Storage is read at each call, so it is null in the open request and holds the component's object
// once that has been set.
ComponentResult callEntry(ComponentInstance instance, ComponentParameters* request) {
    return instance->component.entry(request, instance->storage);
}

ComponentResult sendWithoutArguments(ComponentInstance instance, SInt16 selector) {
    ComponentRequest<0> request(selector, instance);
    return callEntry(instance, request.parameters());
}

}  // namespace

Component RegisterComponent(ComponentDescription* cd, ComponentRoutineUPP componentEntryPoint,
                            SInt16, Handle, Handle, Handle) {
    if (!componentEntryPoint)
        return nullptr;
    // The braces zero the record, so library and factory start as null and a null cd leaves an
    // all-zero description.
    auto* record = new (std::nothrow) ComponentRecord{};
    if (!record)
        return nullptr;
    if (cd)
        record->description = *cd;
    record->entry = componentEntryPoint;
    return record;
}

Component RegisterComponentLibrary(const char* libraryPath, const char* entryPointName,
                                   const ComponentDescription* description,
                                   const char** errorText) {
    const auto fail = [errorText](const char* text) -> Component {
        if (errorText)
            *errorText = text ? text : "cannot register the component";
        return nullptr;
    };
    if (!libraryPath || !entryPointName)
        return fail("no library path or entry name");
    // RTLD_NOW makes unresolved functions fail here rather than at a later call. RTLD_LOCAL keeps
    // the library's symbols from resolving references in libraries loaded afterwards.
    void* library = dlopen(libraryPath, RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return fail(dlerror());
    void* entry = dlsym(library, entryPointName);
    if (!entry) {
        // Fetched before dlclose, which can itself change the pending error.
        const char* text = dlerror();
        dlclose(library);
        return fail(text);
    }
    ComponentDescription copy = description ? *description : ComponentDescription{};
    Component component = RegisterComponent(&copy, reinterpret_cast<ComponentRoutineUPP>(entry), 0,
                                            nullptr, nullptr, nullptr);
    if (!component) {
        dlclose(library);
        return fail("out of memory");
    }
    // Set only after registration succeeded; from here on UnregisterComponent owns the handle.
    component->library = library;
    return component;
}

OSErr UnregisterComponent(Component aComponent) {
    if (!aComponent)
        return paramErr;
    if (aComponent->library)
        dlclose(aComponent->library);
    delete aComponent;
    return noErr;
}

OSErr GetComponentInfo(Component aComponent, ComponentDescription* cd, Handle, Handle, Handle) {
    if (!aComponent)
        return paramErr;
    if (cd)
        *cd = aComponent->description;
    return noErr;
}

OSErr OpenAComponent(Component aComponent, ComponentInstance* ci) {
    if (!ci)
        return paramErr;
    *ci = nullptr;
    if (!aComponent)
        return paramErr;
    // malloc, not new: a host that fails operator new on purpose reaches the component's own
    // allocations, not ours.
    auto* instance =
        static_cast<ComponentInstanceRecord*>(std::calloc(1, sizeof(ComponentInstanceRecord)));
    if (!instance)
        return memFullErr;
    // The instance works from its own copy of the record, but the entry pointer still needs the
    // library to stay loaded.
    instance->component = *aComponent;
    instance->storage = nullptr;
    // The instance travels in params[0], so the component can call SetComponentInstanceStorage on
    // it before the caller has received it.
    ComponentRequest<0> open(kComponentOpenSelect, instance);
    const ComponentResult result = callEntry(instance, open.parameters());
    if (result != noErr) {
        // Carries whatever storage the component set before failing, so it can free a partly built
        // object.
        sendWithoutArguments(instance, kComponentCloseSelect);
        std::free(instance);
        return OSErr(result);
    }
    *ci = instance;
    return noErr;
}

// Drops the error code: null is the only sign of failure.
ComponentInstance OpenComponent(Component aComponent) {
    ComponentInstance instance = nullptr;
    OpenAComponent(aComponent, &instance);
    return instance;
}

// The result is cut to its low 16 bits: badComponentInstance, 0x80008001, comes back as 0x8001,
// which is -32767.
OSErr CloseComponent(ComponentInstance aComponentInstance) {
    if (!aComponentInstance)
        return OSErr(badComponentInstance);
    const ComponentResult result = sendWithoutArguments(aComponentInstance, kComponentCloseSelect);
    std::free(aComponentInstance);
    return OSErr(result);
}

ComponentResult GetComponentVersion(ComponentInstance ci) {
    if (!ci)
        return badComponentInstance;
    return sendWithoutArguments(ci, kComponentVersionSelect);
}

ComponentResult ComponentFunctionImplemented(ComponentInstance ci, SInt16 ftnNumber) {
    if (!ci)
        return badComponentInstance;
    // The selector asked about takes the first two bytes of params[1]; the rest of the slot is
    // zero.
    ComponentRequest<1> request(kComponentCanDoSelect, ci, ftnNumber);
    return callEntry(ci, request.parameters());
}

void SetComponentInstanceStorage(ComponentInstance aComponentInstance, Handle theStorage) {
    if (aComponentInstance)
        aComponentInstance->storage = theStorage;
}

Handle GetComponentInstanceStorage(ComponentInstance aComponentInstance) {
    return aComponentInstance ? aComponentInstance->storage : nullptr;
}

ComponentResult CallComponentDispatch(ComponentParameters* cp) {
    if (!cp)
        return paramErr;
    auto instance = reinterpret_cast<ComponentInstance>(cp->params[0]);
    if (!instance)
        return badComponentInstance;
    return callEntry(instance, cp);
}
