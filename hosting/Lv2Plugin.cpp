/*
 * Finds one plug-in by URI in a single LV2 bundle and manages an instance of it through lilv. The
 * bundle object owns the lilv world, which in turn owns the plug-in description.
 */
#include "Lv2Plugin.h"

namespace tolvanexa::hosting {

// Lilv expects a bundle URI to end in a slash, so "/x/a.lv2" becomes "/x/a.lv2/".
Lv2Bundle::Lv2Bundle(const std::string& folder, const std::string& uri)
    : bundleFolder(folder.empty() || folder.back() == '/' ? folder : folder + "/"),
      lilvWorld(lilv_world_new()) {
    LilvNode* bundle = lilv_new_file_uri(lilvWorld, nullptr, bundleFolder.c_str());
    lilv_world_load_bundle(lilvWorld, bundle);
    lilv_node_free(bundle);
    LilvNode* plugin = lilv_new_uri(lilvWorld, uri.c_str());
    lilvPlugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(lilvWorld), plugin);
    lilv_node_free(plugin);
    if (!lilvPlugin) {
        // Freed here because the destructor does not run when the constructor throws.
        lilv_world_free(lilvWorld);
        throw LoadError(bundleFolder, "describes no plug-in " + uri);
    }
}

Lv2Bundle::~Lv2Bundle() {
    lilv_world_free(lilvWorld);
}

Lv2Instance::Lv2Instance(const Lv2Bundle& bundle, double sampleRate)
    : instance(lilv_plugin_instantiate(bundle.plugin(), sampleRate, nullptr)) {
    if (!instance)
        throw LoadError(bundle.folder(), "refused to instantiate");
}

// LV2 wants an active instance deactivated before cleanup; the active flag makes this harmless if
// the caller has already done so.
Lv2Instance::~Lv2Instance() {
    deactivate();
    lilv_instance_free(instance);
}

void Lv2Instance::activate() {
    lilv_instance_activate(instance);
    active = true;
}

void Lv2Instance::deactivate() {
    if (active)
        lilv_instance_deactivate(instance);
    active = false;
}

}  // namespace tolvanexa::hosting
