// An LV2 plug-in hosted through lilv with what the dynamics peers ask of a host: URID mapping,
// the block-length and sample-rate options. Control inputs take their defaults unless set by
// symbol, sidechain inputs get silence (every peer's sidechain is off by default), control
// outputs and extra audio outputs go to scratch, optional ports stay unconnected.
#pragma once

#include <lilv/lilv.h>

#include <memory>
#include <string>
#include <vector>

#include "StereoTarget.h"

namespace tolvanexa::peers {

struct Lv2Features;

struct Lv2Control {
    const char* symbol;
    float value;
};

// Adds the plug-ins of one bundle folder to those installed on LV2_PATH; call before the first
// create(). A folder that describes none adds nothing, and its rows show "not installed".
void loadLv2Bundle(const std::string& folder);

class Lv2Peer final : public StereoTarget {
public:
    // Null when no installed plug-in has this URI; throws std::runtime_error when it cannot be
    // hosted here (a feature or port type this host lacks, an unknown control symbol).
    static std::unique_ptr<Lv2Peer> create(const std::string& uri, double rate, uint32_t block,
                                           const std::vector<Lv2Control>& controls);
    ~Lv2Peer() override;
    Lv2Peer(const Lv2Peer&) = delete;
    Lv2Peer& operator=(const Lv2Peer&) = delete;

    void run(const float* const inputs[2], float* const outputs[2], uint32_t frames) override;

private:
    Lv2Peer(const LilvPlugin* plugin, double rate, uint32_t block,
            const std::vector<Lv2Control>& controls);

    std::unique_ptr<Lv2Features> features;  // outlives the instance, which may keep pointers
    LilvInstance* instance = nullptr;
    uint32_t mainInputs[2] = {};
    uint32_t mainOutputs[2] = {};
    std::vector<float> controlValues;         // one per port; only control ports use theirs
    std::vector<std::vector<float>> scratch;  // sidechain silence and unused outputs
};

}  // namespace tolvanexa::peers
