// Base of every component: the instance it serves, the Component Manager requests it answers
// itself, and the entry-point template that creates instances and turns exceptions into
// results.
#pragma once

#include <CoreServices/CoreServices.h>
#include <pthread.h>

#include <cstring>
#include <memory>

class ComponentBase {
public:
    explicit ComponentBase(ComponentInstance inInstance) : mComponentInstance(inInstance) {}
    virtual ~ComponentBase() = default;
    ComponentBase(const ComponentBase&) = delete;
    ComponentBase& operator=(const ComponentBase&) = delete;

    // Open request's thread, under the open mutex, right after construction.
    virtual void PostConstructor() {}
    // Close request's thread, right before deletion.
    virtual void PreDestructor() {}
    // Any non-render thread.
    virtual OSStatus Version() { return 1; }

    ComponentInstance GetComponentInstance() const { return mComponentInstance; }
    // The description the component was registered with (zeros if unknown).
    ComponentDescription GetComponentDescription() const;

    // Close, version and can-do requests. Null storage answers paramErr.
    static OSStatus ComponentEntryDispatch(ComponentParameters* params, ComponentBase* This);

protected:
    ComponentInstance mComponentInstance;
};

// Argument `index` (0-based, instance not counted) of an x86_64 request: the first sizeof(T)
// bytes of slot index + 1.
template <typename T>
T ComponentArgument(const ComponentParameters* params, size_t index) {
    static_assert(sizeof(T) <= sizeof(long), "one slot holds one argument");
    T value;
    std::memcpy(&value, &params->params[0] + index + 1, sizeof(T));
    return value;
}

// Call inside a catch block: the result code for the exception being handled.
OSStatus ComponentResultOfCurrentException();

// Serialises instance creation across the process.
class ComponentInitLocker {
public:
    ComponentInitLocker() { pthread_mutex_lock(&sComponentOpenMutex); }
    ~ComponentInitLocker() { pthread_mutex_unlock(&sComponentOpenMutex); }
    ComponentInitLocker(const ComponentInitLocker&) = delete;
    ComponentInitLocker& operator=(const ComponentInitLocker&) = delete;

    static pthread_mutex_t sComponentOpenMutex;
};

template <class Class>
class ComponentEntryPoint {
public:
    // The component's entry: any host thread, one request at a time per instance.
    static OSStatus Dispatch(ComponentParameters* params, Class* obj) {
        if (!params)
            return paramErr;
        try {
            if (params->what == kComponentOpenSelect) {
                auto instance = reinterpret_cast<ComponentInstance>(params->params[0]);
                return instance ? Open(instance) : OSStatus(paramErr);  // nowhere to store it
            }
            return Class::ComponentEntryDispatch(params, obj);
        } catch (...) {
            return ComponentResultOfCurrentException();
        }
    }

    // Open request's thread, under a ComponentInitLocker: a new, post-constructed object
    // serving instance, owned by the caller.
    static std::unique_ptr<Class> Create(ComponentInstance instance) {
        std::unique_ptr<Class> object(new Class(instance));
        object->PostConstructor();
        return object;
    }

private:
    static OSStatus Open(ComponentInstance instance) {
        ComponentInitLocker lock;
        std::unique_ptr<Class> object = Create(instance);
        SetComponentInstanceStorage(instance, reinterpret_cast<Handle>(object.get()));
        object.release();  // owned by the instance from now on; deleted by the close request
        return noErr;
    }
};
