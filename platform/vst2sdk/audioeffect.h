// Our own VST 2.4 effect base: owns the AEffect record handed to the host, routes the host's
// dispatcher requests to virtual operations and answers everything an effect leaves alone.
// Written from the binary interface alone; the class names are the customary ones, so every
// symbol stays hidden inside the plug-in module (a host may carry classes of the same name).
#pragma once

#include "aeffectx.h"

#if defined(__GNUC__) && !defined(_WIN32)
#define VST2SDK_LOCAL __attribute__((visibility("hidden")))
#else
#define VST2SDK_LOCAL
#endif

// Bounded text copy into a host buffer: the text up to n characters, NUL bytes after it up to
// n characters, then a NUL at index n. Writes exactly n + 1 bytes; a longer text is cut.
VST2SDK_LOCAL void vstCopyText(char* destination, const char* source, VstInt32 n);

class VST2SDK_LOCAL AudioEffect {
public:
    // Any thread the host creates effects on. The record is zeroed, then filled: magic, the
    // trampolines, the counts given here, ioRatio 1, object = this, version 1, id 'NoEf' and
    // the replacing flag; 44100 Hz, 1024 frames, program 0.
    AudioEffect(audioMasterCallback host, VstInt32 programs, VstInt32 params);
    virtual ~AudioEffect();

    AudioEffect(const AudioEffect&) = delete;
    AudioEffect& operator=(const AudioEffect&) = delete;

    AEffect* getAeffect() { return &cEffect; }

    // Host's non-audio threads: every request through the record's dispatcher lands here.
    virtual VstIntPtr dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                 float opt);

    // Audio thread. The float entry is mandatory; the double one does nothing unless overridden.
    virtual void processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) = 0;
    virtual void processDoubleReplacing(double** inputs, double** outputs, VstInt32 sampleFrames);

    // Any thread; must not block (the audio thread reads parameters concurrently).
    virtual void setParameter(VstInt32 index, float value);
    virtual float getParameter(VstInt32 index);

    virtual void open() {}
    virtual void close() {}
    virtual void setProgram(VstInt32 program) { curProgram = program; }
    virtual VstInt32 getProgram() { return curProgram; }
    // The text pointers below are never null: the dispatcher answers a null buffer itself.
    virtual void setProgramName(const char* name);
    virtual void getProgramName(char* name);
    virtual void getParameterLabel(VstInt32 index, char* label);
    virtual void getParameterDisplay(VstInt32 index, char* text);
    virtual void getParameterName(VstInt32 index, char* text);
    // Keeps the last valid rate: a rate that is zero, negative or not finite never gets stored.
    virtual void setSampleRate(float newSampleRate);
    virtual void setBlockSize(VstInt32 newBlockSize);
    virtual void suspend() {}
    virtual void resume() {}
    // data is never null here; the block handed out stays the plug-in's.
    virtual VstInt32 getChunk(void** data, bool isPreset);
    virtual VstInt32 setChunk(void* data, VstInt32 byteSize, bool isPreset);

    float getSampleRate() const { return sampleRate; }
    VstInt32 getBlockSize() const { return blockSize; }

protected:
    void setUniqueID(VstInt32 id) { cEffect.uniqueID = id; }
    void setNumInputs(VstInt32 count) { cEffect.numInputs = count; }
    void setNumOutputs(VstInt32 count) { cEffect.numOutputs = count; }
    void canProcessReplacing(bool state) { setFlag(effFlagsCanReplacing, state); }
    void canDoubleReplacing(bool state) { setFlag(effFlagsCanDoubleReplacing, state); }
    void programsAreChunks(bool state) { setFlag(effFlagsProgramChunks, state); }

    // The value as text of at most maxLen characters, by the bounded copy (maxLen + 1 bytes):
    // the integer digits, a point, then decimals up to the length, cut off rather than rounded
    // (0.5 reads 0.500000 and the float nearest 0.7 reads 0.699999 for maxLen 8).
    static void float2string(float value, char* text, VstInt32 maxLen);

    audioMasterCallback audioMaster;

private:
    void setFlag(VstInt32 flag, bool state);

    static VstIntPtr VSTCALLBACK dispatchTrampoline(AEffect* effect, VstInt32 opcode,
                                                    VstInt32 index, VstIntPtr value, void* ptr,
                                                    float opt);
    static void VSTCALLBACK accumulateTrampoline(AEffect* effect, float** inputs, float** outputs,
                                                 VstInt32 sampleFrames);
    static void VSTCALLBACK replacingTrampoline(AEffect* effect, float** inputs, float** outputs,
                                                VstInt32 sampleFrames);
    static void VSTCALLBACK doubleReplacingTrampoline(AEffect* effect, double** inputs,
                                                      double** outputs, VstInt32 sampleFrames);
    static void VSTCALLBACK setParameterTrampoline(AEffect* effect, VstInt32 index, float value);
    static float VSTCALLBACK getParameterTrampoline(AEffect* effect, VstInt32 index);

    AEffect cEffect;
    VstInt32 curProgram = 0;
    float sampleRate = 44100.0f;
    VstInt32 blockSize = 1024;
};
