// The VST 2.x extension of our effect base: names, vendor, category, capability queries and
// the resume that asks the host for MIDI only when the effect says it takes MIDI events.
#pragma once

#include "audioeffect.h"

class VST2SDK_LOCAL AudioEffectX : public AudioEffect {
public:
    AudioEffectX(audioMasterCallback host, VstInt32 programs, VstInt32 params)
        : AudioEffect(host, programs, params) {}

    // Host's non-audio threads: the 2.x requests, then the base's.
    VstIntPtr dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                         float opt) override;

    // Asks canDo("receiveVstMidiEvent"); only an answer of 1 makes it call the host's
    // audioMasterWantMidi.
    void resume() override;

    // The buffers are never null here; true means written (the host then gets 1).
    virtual bool getEffectName(char*) { return false; }
    virtual bool getVendorString(char*) { return false; }
    virtual bool getProductString(char*) { return false; }
    virtual VstInt32 getVendorVersion() { return 0; }
    // 1 yes, -1 no, 0 unknown. The dispatcher answers a null text with 0 without calling this.
    virtual VstInt32 canDo(const char*) { return 0; }
    virtual VstPlugCategory getPlugCategory();
};
