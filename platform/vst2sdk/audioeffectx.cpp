/*
 * Answers the host's VST 2.x requests from the effect's virtual methods, hands the remaining
 * opcodes to the base class, and on resume asks for MIDI if the effect takes it.
 */
#include "audioeffectx.h"

VstIntPtr AudioEffectX::dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                   float opt) {
    char* text = static_cast<char*>(ptr);
    switch (opcode) {
        // The index is not looked at: each parameter gets the same yes.
        case effCanBeAutomated:
            return 1;
        case effGetPlugCategory:
            return getPlugCategory();
        case effGetEffectName:
            return text && getEffectName(text) ? 1 : 0;
        case effGetVendorString:
            return text && getVendorString(text) ? 1 : 0;
        case effGetProductString:
            return text && getProductString(text) ? 1 : 0;
        case effGetVendorVersion:
            return getVendorVersion();
        case effCanDo:
            return text ? canDo(text) : 0;
        case effGetTailSize:
            return 0;
        case effGetVstVersion:
            return kVstVersion;
        default:  // program lists, pin properties, speaker arrangements, bypass, precision: 0
            // All five arguments go on unchanged; the cases above use only the opcode and ptr.
            return AudioEffect::dispatcher(opcode, index, value, ptr, opt);
    }
}

void AudioEffectX::resume() {
    if (canDo("receiveVstMidiEvent") == 1 && audioMaster)
        audioMaster(getAeffect(), audioMasterWantMidi, 0, 1, nullptr, 0.0f);
}

VstPlugCategory AudioEffectX::getPlugCategory() {
    // Worked out from the flags at each call, so an effect that sets its synth flag late is still
    // reported as a synth.
    return (getAeffect()->flags & effFlagsIsSynth) ? kPlugCategSynth : kPlugCategUnknown;
}
