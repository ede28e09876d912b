// Host helper standing in for registration by a bundle's Info.plist (an AudioComponents entry
// naming a factory function): the component's instances are opened through the plug-in
// interface the factory returns, as a host does for AudioComponentInstanceNew.
#pragma once

#include <AudioUnit/AudioComponent.h>

// Host threads, not the render thread. Opening an instance of the returned component (with
// OpenAComponent) calls the factory, then the interface's Open; each Audio Unit call reaches
// the method its Lookup gives for the call's selector (badComponentSelector when none), the
// CanDo request answers whether Lookup gives one, and closing calls Close. The Component
// Manager's Version request is not a plug-in interface call: badComponentSelector. Null for a
// null factory or when out of memory; UnregisterComponent releases the component.
MAC_FRAMEWORK_EXPORT Component RegisterComponentFactory(const ComponentDescription* description,
                                                        AudioComponentFactoryFunction factory);
