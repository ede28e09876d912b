/*
 * Hosts one stereo LV2 plug-in through lilv. A single World holds the plug-in descriptions and the
 * URID table, and every peer shares it. Creating a peer looks the plug-in up there, checks the
 * features it requires, sorts its ports by type, applies the caller's control values, then
 * instantiates, connects and activates it. After that, each run points the four main audio ports
 * at the caller's buffers and processes one block, while the other connected ports keep the memory
 * they were given at construction.
 */
#include "Lv2Peer.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/urid/urid.h>

#include <cmath>
#include <cstring>
#include <stdexcept>

namespace tolvanexa::peers {

namespace {

// Every installed plug-in's description, loaded once for the whole program, with the URIs
// this host compares ports against and the URID table it hands every instance.
class World {
public:
    static World& get() {
        // Built on the first call, so that call pays for scanning the installed bundles.
        static World world;
        return world;
    }

    // Declared before the nodes because members initialise in declaration order and each node is
    // made from this world.
    LilvWorld* world;
    LilvNode* audioPort;
    LilvNode* controlPort;
    LilvNode* inputPort;
    LilvNode* outputPort;
    LilvNode* sideChain;
    LilvNode* connectionOptional;
    LV2_URID_Map map{this, &World::mapUri};

    // Ids are positions in the table plus one, since 0 means "no URID" in LV2. The first URI asked
    // for gets 1, the next new one 2, and asking for the first again returns 1. Entries are only
    // appended, so an id given to one instance stays valid for later ones.
    LV2_URID urid(const char* uri) {
        for (size_t i = 0; i < uris.size(); ++i)
            if (uris[i] == uri)
                return LV2_URID(i + 1);
        uris.emplace_back(uri);
        return LV2_URID(uris.size());
    }

private:
    World()
        : world(lilv_world_new()),
          audioPort(lilv_new_uri(world, LV2_CORE__AudioPort)),
          controlPort(lilv_new_uri(world, LV2_CORE__ControlPort)),
          inputPort(lilv_new_uri(world, LV2_CORE__InputPort)),
          outputPort(lilv_new_uri(world, LV2_CORE__OutputPort)),
          sideChain(lilv_new_uri(world, LV2_CORE_PREFIX "isSideChain")),
          connectionOptional(lilv_new_uri(world, LV2_CORE__connectionOptional)) {
        lilv_world_load_all(world);
    }

    // The C callback plug-ins call; the handle is the World that was stored in the map.
    static LV2_URID mapUri(LV2_URID_Map_Handle handle, const char* uri) {
        return static_cast<World*>(handle)->urid(uri);
    }

    std::vector<std::string> uris;
};

}  // namespace

void loadLv2Bundle(const std::string& folder) {
    World& w = World::get();
    // LV2 bundle URIs name a directory and must end in a slash, hence the one added here.
    LilvNode* bundle = lilv_new_file_uri(w.world, nullptr, (folder + "/").c_str());
    lilv_world_load_bundle(w.world, bundle);
    lilv_node_free(bundle);
}

// What an instance is given at instantiation.
struct Lv2Features {
    // Each option holds a pointer to a member, not a value, so this object must stay at one
    // address while a plug-in may read them.
    Lv2Features(double rate, uint32_t block) : sampleRate(float(rate)), maxBlock(int32_t(block)) {
        World& w = World::get();
        const LV2_URID atomInt = w.urid(LV2_ATOM__Int);
        options[0] = {LV2_OPTIONS_INSTANCE, 0,       w.urid(LV2_BUF_SIZE__minBlockLength),
                      sizeof(int32_t),      atomInt, &minBlock};
        options[1] = {LV2_OPTIONS_INSTANCE, 0,       w.urid(LV2_BUF_SIZE__maxBlockLength),
                      sizeof(int32_t),      atomInt, &maxBlock};
        options[2] = {LV2_OPTIONS_INSTANCE, 0,       w.urid(LV2_BUF_SIZE__nominalBlockLength),
                      sizeof(int32_t),      atomInt, &maxBlock};
        options[3] = {
            LV2_OPTIONS_INSTANCE,    0,          w.urid(LV2_PARAMETERS__sampleRate), sizeof(float),
            w.urid(LV2_ATOM__Float), &sampleRate};
        // A zero key with a null value ends the array.
        options[4] = {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr};
    }
    Lv2Features(const Lv2Features&) = delete;  // the list points into the object itself
    Lv2Features& operator=(const Lv2Features&) = delete;

    float sampleRate;
    int32_t minBlock = 1;
    int32_t maxBlock;
    LV2_Options_Option options[5];
    LV2_Feature mapFeature{LV2_URID__map, &World::get().map};
    LV2_Feature optionsFeature{LV2_OPTIONS__options, options};
    LV2_Feature boundedFeature{LV2_BUF_SIZE__boundedBlockLength, nullptr};
    const LV2_Feature* list[4] = {&mapFeature, &optionsFeature, &boundedFeature, nullptr};
};

namespace {

// Compares the plug-in's required features by URI with the offered list. When several are lacking,
// the message names the last one found. The throw waits until the node collection is freed.
void requireFeatures(const LilvPlugin* plugin, const Lv2Features& features) {
    LilvNodes* required = lilv_plugin_get_required_features(plugin);
    std::string lacking;
    LILV_FOREACH(nodes, it, required) {
        const char* uri = lilv_node_as_uri(lilv_nodes_get(required, it));
        bool offered = false;
        for (const LV2_Feature* const* f = features.list; *f; ++f)
            offered = offered || std::strcmp((*f)->URI, uri) == 0;
        if (!offered)
            lacking = uri;
    }
    lilv_nodes_free(required);
    if (!lacking.empty())
        throw std::runtime_error("needs the feature " + lacking);
}

}  // namespace

std::unique_ptr<Lv2Peer> Lv2Peer::create(const std::string& uri, double rate, uint32_t block,
                                         const std::vector<Lv2Control>& controls) {
    World& w = World::get();
    LilvNode* node = lilv_new_uri(w.world, uri.c_str());
    const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(w.world), node);
    // The node was only the search key; the plug-in found belongs to the world.
    lilv_node_free(node);
    if (!plugin)
        return nullptr;
    return std::unique_ptr<Lv2Peer>(new Lv2Peer(plugin, rate, block, controls));
}

Lv2Peer::Lv2Peer(const LilvPlugin* plugin, double rate, uint32_t block,
                 const std::vector<Lv2Control>& controls)
    : features(std::make_unique<Lv2Features>(rate, block)) {
    World& w = World::get();
    requireFeatures(plugin, *features);

    const uint32_t ports = lilv_plugin_get_num_ports(plugin);
    std::vector<float> minimum(ports), maximum(ports), defaults(ports);
    lilv_plugin_get_port_ranges_float(plugin, minimum.data(), maximum.data(), defaults.data());
    // Sized once and never resized, because the control ports are connected to the addresses of
    // its elements.
    controlValues.assign(ports, 0.0f);
    std::vector<void*> connections(ports, nullptr);
    uint32_t inputs = 0, outputs = 0;
    for (uint32_t i = 0; i < ports; ++i) {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
        const bool input = lilv_port_is_a(plugin, port, w.inputPort);
        const bool output = lilv_port_is_a(plugin, port, w.outputPort);
        if (lilv_port_is_a(plugin, port, w.controlPort) && (input || output)) {
            // Ports without a stated range report NaN. An input starts at its default, else its
            // minimum, else 0; an output starts at its minimum or 0.
            const float fallback = std::isnan(minimum[i]) ? 0.0f : minimum[i];
            controlValues[i] = input && !std::isnan(defaults[i]) ? defaults[i] : fallback;
            connections[i] = &controlValues[i];
        } else if (lilv_port_is_a(plugin, port, w.audioPort) && input &&
                   !lilv_port_has_property(plugin, port, w.sideChain) && inputs < 2) {
            // The first two inputs that are not sidechains become left and right in port order.
            // Their connection stays null here, as run() supplies the buffer.
            mainInputs[inputs++] = i;
        } else if (lilv_port_is_a(plugin, port, w.audioPort) && output && outputs < 2) {
            mainOutputs[outputs++] = i;
        } else if (lilv_port_is_a(plugin, port, w.audioPort) && (input || output)) {
            // Growing the outer vector moves the inner ones without moving their samples, so
            // pointers taken earlier stay good. Each buffer holds one full block.
            scratch.emplace_back(block, 0.0f);
            connections[i] = scratch.back().data();
        } else if (!lilv_port_has_property(plugin, port, w.connectionOptional)) {
            throw std::runtime_error("port " + std::to_string(i) + " is of a type not hosted here");
        }
    }
    if (inputs < 2 || outputs < 2)
        throw std::runtime_error("not a stereo plug-in");

    for (const Lv2Control& control : controls) {
        LilvNode* symbol = lilv_new_string(w.world, control.symbol);
        const LilvPort* port = lilv_plugin_get_port_by_symbol(plugin, symbol);
        lilv_node_free(symbol);
        if (!port)
            throw std::runtime_error(std::string("no control named ") + control.symbol);
        // Overwrites the default in the element the port will be connected to. The value is used
        // as given, without clamping to the port's range.
        controlValues[lilv_port_get_index(plugin, port)] = control.value;
    }

    // A constructor that throws never reaches the destructor, so the checks all come while there
    // is no instance to free.
    instance = lilv_plugin_instantiate(plugin, rate, features->list);
    if (!instance)
        throw std::runtime_error("the plug-in refused to instantiate");
    // Null goes to the main ports until the first run(), and to optional ports for good.
    for (uint32_t i = 0; i < ports; ++i)
        lilv_instance_connect_port(instance, i, connections[i]);
    lilv_instance_activate(instance);
}

Lv2Peer::~Lv2Peer() {
    if (instance) {
        lilv_instance_deactivate(instance);
        lilv_instance_free(instance);
    }
}

// Frames must not exceed the block length given at creation, since the scratch buffers are that
// long. Reconnecting on every call lets the caller pass different buffers each time; the cast is
// there because lilv takes a non-const pointer for inputs too.
void Lv2Peer::run(const float* const inputs[2], float* const outputs[2], uint32_t frames) {
    for (int c = 0; c < 2; ++c) {
        lilv_instance_connect_port(instance, mainInputs[c], const_cast<float*>(inputs[c]));
        lilv_instance_connect_port(instance, mainOutputs[c], outputs[c]);
    }
    lilv_instance_run(instance, frames);
}

}  // namespace tolvanexa::peers
