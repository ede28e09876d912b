/*
 * Answers close, version and can-do requests, looks up an instance's registered description, and
 * turns a caught exception into a result code. The entry template handles open itself and passes
 * the stored object back as This until close deletes it; exceptions thrown here travel up to the
 * template's catch block.
 */
#include "ComponentBase.h"

#include <AudioUnit/AudioComponent.h>

#include <new>

pthread_mutex_t ComponentInitLocker::sComponentOpenMutex = PTHREAD_MUTEX_INITIALIZER;

ComponentDescription ComponentBase::GetComponentDescription() const {
    // Asked through the audio component calls, which answer for an instance however it was
    // opened; GetComponentInfo knows Component Manager instances only.
    AudioComponentDescription description{};
    // The result is ignored because the zeroed struct already is the answer for an unknown
    // component.
    AudioComponentGetDescription(AudioComponentInstanceGetComponent(mComponentInstance),
                                 &description);
    return {description.componentType, description.componentSubType,
            description.componentManufacturer, description.componentFlags,
            description.componentFlagsMask};
}

OSStatus ComponentBase::ComponentEntryDispatch(ComponentParameters* params, ComponentBase* This) {
    if (!params || !This)
        return paramErr;
    switch (params->what) {
        case kComponentCloseSelect:
            // Runs before delete so that virtual calls still reach the derived class, which they
            // no longer do once the base destructor runs.
            This->PreDestructor();
            delete This;
            return noErr;
        case kComponentVersionSelect:
            return This->Version();
        case kComponentCanDoSelect: {
            const auto selector = ComponentArgument<SInt16>(params, 0);
            // Component Manager selectors are negative, with version (-4) lowest and open (-1)
            // highest, so this accepts exactly those four; a derived class must answer for its own
            // positive selectors.
            return selector >= kComponentVersionSelect && selector <= kComponentOpenSelect;
        }
        default:
            return badComponentSelector;
    }
}

OSStatus ComponentResultOfCurrentException() {
    try {
        // Rethrows the exception being handled to sort it by type; with none active this would
        // call std::terminate.
        throw;
    } catch (const std::bad_alloc&) {
        return memFullErr;
    } catch (OSStatus status) {
        return status;
    } catch (OSErr error) {
        // Handlers do not convert between integer types, so a thrown 16-bit OSErr would miss the
        // OSStatus handler above.
        return error;
    } catch (...) {
        return -1;
    }
}
