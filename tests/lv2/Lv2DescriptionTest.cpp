// What LV2 hosts read of the bundle, as lilv reads it: identity, features, and every port.
// Sessions store the URI and the symbols, so these are pinned here, not read from the table.
#include <gtest/gtest.h>
#include <lv2/core/lv2.h>

#include <dlfcn.h>

#include <cstring>
#include <limits>
#include <string>

#include "Bits.h"
#include "BuiltLv2Bundle.h"

namespace tolvanexa::lv2test {
namespace {

using hosting::builtLv2Bundle;
using testing_support::bitsOf;

struct PortRow {
    const char* symbol;
    const char* name;
    bool input;
    bool audio;
    float defaultValue, minimum, maximum;  // NaN where lilv finds none
};

// NaN is unequal even to itself, so the ranges are compared by bit pattern through bitsOf, which
// lets kNone match lilv's NaN.
const float kNone = std::numeric_limits<float>::quiet_NaN();

// Rows stand in port index order, because Ports compares row i with port i. Hosts connect by
// index, so two swapped ports fail even with every symbol present.
const PortRow kPorts[] = {
    {"thresh", "Thresh", true, false, 1.0f, 0.0f, 1.0f},
    {"attack", "Attack", true, false, 0.5f, 0.0f, 1.0f},
    {"release", "Release", true, false, 0.5f, 0.0f, 1.0f},
    {"gate", "Gate", true, false, 0.0f, 0.0f, 1.0f},
    {"gain", "Gain", false, false, kNone, -120.0f, 20.0f},
    {"in_l", "In L", true, true, kNone, kNone, kNone},
    {"in_r", "In R", true, true, kNone, kNone, kNone},
    {"out_l", "Out L", false, true, kNone, kNone, kNone},
    {"out_r", "Out R", false, true, kNone, kNone, kNone},
};

// Frees a node lilv hands over.
struct Node {
    // Takes ownership, so it is given only nodes the caller must free; borrowed ones, such as the
    // plug-in's URI, stay outside.
    explicit Node(LilvNode* n) : node(n) {}
    ~Node() { lilv_node_free(node); }
    // A null node, lilv's answer for an absent value, gives text that fails a comparison readably.
    std::string text() const { return node ? lilv_node_as_string(node) : "(none)"; }
    LilvNode* node;
};

// The Node is built in the caller's place, so its lilv node is freed once. As a temporary, it
// lasts until the lilv call using it has returned.
Node uri(const char* text) {
    return Node(lilv_new_uri(builtLv2Bundle().world(), text));
}

TEST(Lv2Description, IdentityAndFeatures) {
    const LilvPlugin* plugin = builtLv2Bundle().plugin();
    EXPECT_STREQ(lilv_node_as_uri(lilv_plugin_get_uri(plugin)), "urn:corvantide:tolvanexa");
    EXPECT_EQ(Node(lilv_plugin_get_name(plugin)).text(), "Tolvanexa");
    EXPECT_EQ(Node(lilv_plugin_get_author_name(plugin)).text(), "corvantide");
    EXPECT_FALSE(lilv_plugin_has_latency(plugin));

    // The caller owns these collections and frees each after its check. A required feature would
    // shut out hosts that lack it.
    LilvNodes* required = lilv_plugin_get_required_features(plugin);
    EXPECT_EQ(lilv_nodes_size(required), 0u);
    lilv_nodes_free(required);
    LilvNodes* optional = lilv_plugin_get_optional_features(plugin);
    EXPECT_TRUE(lilv_nodes_contains(optional, uri(LV2_CORE__hardRTCapable).node));
    lilv_nodes_free(optional);
    LilvNodes* extensions = lilv_plugin_get_extension_data(plugin);
    EXPECT_EQ(lilv_nodes_size(extensions), 0u);  // no state: the ports are all of it
    lilv_nodes_free(extensions);
    // A stable version: minor 0 is for experiments and odd ones for development.
    const Node minor(lilv_world_get(builtLv2Bundle().world(), lilv_plugin_get_uri(plugin),
                                    uri(LV2_CORE__minorVersion).node, nullptr));
    EXPECT_EQ(minor.text(), "2");
}

TEST(Lv2Description, Ports) {
    const LilvPlugin* plugin = builtLv2Bundle().plugin();
    const uint32_t count = lilv_plugin_get_num_ports(plugin);
    // This must stop the test on a mismatch: the arrays below have one slot per row and lilv
    // writes one value per port.
    ASSERT_EQ(count, std::size(kPorts));
    float defaults[std::size(kPorts)], minima[std::size(kPorts)], maxima[std::size(kPorts)];
    // The order is minimum, maximum, default; all are float arrays, so the compiler would not
    // notice a swap.
    lilv_plugin_get_port_ranges_float(plugin, minima, maxima, defaults);
    const Node inputPort = uri(LV2_CORE__InputPort), outputPort = uri(LV2_CORE__OutputPort);
    const Node audioPort = uri(LV2_CORE__AudioPort), controlPort = uri(LV2_CORE__ControlPort);
    const Node optional = uri(LV2_CORE__connectionOptional);
    for (uint32_t i = 0; i < count; ++i) {
        const PortRow& row = kPorts[i];
        SCOPED_TRACE(row.symbol);
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
        EXPECT_STREQ(lilv_node_as_string(lilv_port_get_symbol(plugin, port)), row.symbol);
        EXPECT_EQ(Node(lilv_port_get_name(plugin, port)).text(), row.name);
        // Direction and kind are separate classes on one port: out_l must be both an OutputPort
        // and an AudioPort.
        EXPECT_TRUE(lilv_port_is_a(plugin, port, (row.input ? inputPort : outputPort).node));
        EXPECT_TRUE(lilv_port_is_a(plugin, port, (row.audio ? audioPort : controlPort).node));
        EXPECT_EQ(bitsOf(defaults[i]), bitsOf(row.defaultValue));
        EXPECT_EQ(bitsOf(minima[i]), bitsOf(row.minimum));
        EXPECT_EQ(bitsOf(maxima[i]), bitsOf(row.maximum));
        // Only the meter may be left unconnected.
        EXPECT_EQ(lilv_port_has_property(plugin, port, optional.node),
                  std::strcmp(row.symbol, "gain") == 0);
    }
}

// The binary describes one plug-in, at index 0, of the bundle's URI.
TEST(Lv2Description, DescriptorIndex) {
    // The binary is asked directly here, not through lilv's reading of the bundle. dlopen takes a
    // path, so the file URI is converted first.
    char* library = lilv_file_uri_parse(
        lilv_node_as_uri(lilv_plugin_get_library_uri(builtLv2Bundle().plugin())), nullptr);
    // RTLD_NOW resolves every function at load, so a missing one fails here and not at a later
    // call.
    void* handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
    lilv_free(library);
    ASSERT_NE(handle, nullptr) << dlerror();
    const auto entry = reinterpret_cast<LV2_Descriptor_Function>(dlsym(handle, "lv2_descriptor"));
    ASSERT_NE(entry, nullptr);
    ASSERT_NE(entry(0), nullptr);
    EXPECT_STREQ(entry(0)->URI, "urn:corvantide:tolvanexa");
    // Hosts count up from index 0 until they get null, so this ends the list after one plug-in.
    EXPECT_EQ(entry(1), nullptr);
    EXPECT_EQ(entry(0)->extension_data("http://lv2plug.in/ns/ext/state#interface"), nullptr);
    // Comes last because the descriptors and their strings live in the library.
    dlclose(handle);
}

}  // namespace
}  // namespace tolvanexa::lv2test
