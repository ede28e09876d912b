// Our LV2 bundle loaded as a host loads it, through lilv: the description read from its Turtle
// files, then instances made by its binary's descriptor and driven through lilv's calls. The
// tests and the real-time checks use it, so they see exactly what an LV2 host sees.
#pragma once

#include <lilv/lilv.h>

#include <cstdint>
#include <string>

#include "LoadError.h"

namespace tolvanexa::hosting {

class Lv2Bundle {
public:
    // Host thread. Loads this bundle alone, not the ones on LV2_PATH. Throws LoadError when the
    // folder describes no plug-in of the given URI.
    Lv2Bundle(const std::string& folder, const std::string& uri);
    ~Lv2Bundle();  // free every instance first
    Lv2Bundle(const Lv2Bundle&) = delete;
    Lv2Bundle& operator=(const Lv2Bundle&) = delete;

    LilvWorld* world() const { return lilvWorld; }
    const LilvPlugin* plugin() const { return lilvPlugin; }
    const std::string& folder() const { return bundleFolder; }

private:
    std::string bundleFolder;
    LilvWorld* lilvWorld;
    const LilvPlugin* lilvPlugin = nullptr;
};

class Lv2Instance {
public:
    // Host thread: instantiates with no host feature, as the plainest hosts do. Throws
    // LoadError when the plug-in refuses.
    Lv2Instance(const Lv2Bundle& bundle, double sampleRate);
    ~Lv2Instance();  // deactivates if active, then frees
    Lv2Instance(const Lv2Instance&) = delete;
    Lv2Instance& operator=(const Lv2Instance&) = delete;

    void connect(uint32_t port, void* data) { lilv_instance_connect_port(instance, port, data); }
    void activate();
    void deactivate();
    // Audio thread.
    void run(uint32_t frames) { lilv_instance_run(instance, frames); }

private:
    LilvInstance* instance;
    bool active = false;
};

}  // namespace tolvanexa::hosting
