// The component's only export and its kernel factory.
#include "TolvanexaMono.h"

// Every request of the Component Manager arrives here, on the host thread that makes it.
extern "C" __attribute__((visibility("default"))) ComponentResult TolvanexaMonoEntry(
    ComponentParameters* params, TolvanexaMono* obj) {
    return ComponentEntryPoint<TolvanexaMono>::Dispatch(params, obj);
}

AUKernelBase* TolvanexaMono::NewKernel() {
    return new TolvanexaMonoKernel(this);
}
