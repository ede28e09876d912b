/*
 * Connects the C record a host holds to a C++ effect object. The constructor fills the record with
 * static trampolines and stores the object's own address in it; a host call enters a trampoline,
 * which recovers the instance and calls a virtual method. Dispatcher requests are checked and
 * unpacked there before they reach the virtuals, whose defaults here do nothing or answer with
 * empty values. The close request ends the instance, and the record with it, so it must be the
 * host's last call.
 */
#include "audioeffect.h"

#include <cmath>
#include <cstdint>
#include <cstring>

void vstCopyText(char* destination, const char* source, VstInt32 n) {
    VstInt32 i = 0;
    // Both loops share i: the first stops at the source's NUL or at n, the second fills from there
    // through index n. With "ab" and n = 4 that is a, b and three NULs.
    for (; i < n && source[i] != '\0'; ++i)
        destination[i] = source[i];
    for (; i <= n; ++i)
        destination[i] = '\0';
}

AudioEffect::AudioEffect(audioMasterCallback host, VstInt32 programs, VstInt32 params)
    : audioMaster(host) {
    // Leaves every field not set below at zero, among them the host's own pointers, initialDelay
    // and the reserved tail.
    std::memset(&cEffect, 0, sizeof cEffect);
    cEffect.magic = kEffectMagic;
    cEffect.dispatcher = dispatchTrampoline;
    cEffect.process = accumulateTrampoline;
    cEffect.setParameter = setParameterTrampoline;
    cEffect.getParameter = getParameterTrampoline;
    cEffect.numPrograms = programs;
    cEffect.numParams = params;
    cEffect.numInputs = 1;
    cEffect.numOutputs = 2;
    cEffect.flags = effFlagsCanReplacing;
    cEffect.ioRatio = 1.0f;
    // The record lives inside this object and points back to it, so the object may not be moved or
    // copied while a host holds the record.
    cEffect.object = this;
    cEffect.uniqueID = CCONST('N', 'o', 'E', 'f');
    cEffect.version = 1;
    cEffect.processReplacing = replacingTrampoline;
    // The entry is filled in whether or not the effect supports doubles;
    // effFlagsCanDoubleReplacing is what announces support, and a subclass sets it itself.
    cEffect.processDoubleReplacing = doubleReplacingTrampoline;
}

AudioEffect::~AudioEffect() = default;

// Touches only the given bit: setting 0x1000 in flags of 0x10 gives 0x1010, and clearing it gives
// 0x10 again.
void AudioEffect::setFlag(VstInt32 flag, bool state) {
    if (state)
        cEffect.flags |= flag;
    else
        cEffect.flags &= ~flag;
}

void AudioEffect::processDoubleReplacing(double**, double**, VstInt32) {}
void AudioEffect::setParameter(VstInt32, float) {}
float AudioEffect::getParameter(VstInt32) {
    return 0.0f;
}
void AudioEffect::setProgramName(const char*) {}
// The text defaults write an empty string, so the host never reads whatever its buffer held
// before.
void AudioEffect::getProgramName(char* name) {
    *name = '\0';
}
void AudioEffect::getParameterLabel(VstInt32, char* label) {
    *label = '\0';
}
void AudioEffect::getParameterDisplay(VstInt32, char* text) {
    *text = '\0';
}
void AudioEffect::getParameterName(VstInt32, char* text) {
    *text = '\0';
}
// Zero bytes means there is no chunk; the host's data pointer is left as it was.
VstInt32 AudioEffect::getChunk(void**, bool) {
    return 0;
}
VstInt32 AudioEffect::setChunk(void*, VstInt32, bool) {
    return 0;
}

void AudioEffect::setSampleRate(float newSampleRate) {
    // Only a faulty host sends a rate of 0, a negative or a non-finite one; no effect can
    // run at it, so the last valid rate stays.
    if (std::isfinite(newSampleRate) && newSampleRate > 0.0f)
        sampleRate = newSampleRate;
}

void AudioEffect::setBlockSize(VstInt32 newBlockSize) {
    if (newBlockSize > 0)
        blockSize = newBlockSize;
}

// Parameter indexes are passed on as they came, so an override has to check their range itself.
VstIntPtr AudioEffect::dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                  float opt) {
    char* text = static_cast<char*>(ptr);
    switch (opcode) {
        case effOpen:
            open();
            return 0;
        case effClose:  // the trampoline then destroys the instance
            close();
            return 1;
        case effSetProgram:
            // Checked at full pointer width before narrowing, so a large value cannot wrap into a
            // valid program. With numPrograms 0 no request passes.
            if (value >= 0 && value < cEffect.numPrograms)
                setProgram(VstInt32(value));
            return 0;
        case effGetProgram:
            return getProgram();
        case effSetProgramName:
            if (text)
                setProgramName(text);
            return 0;
        case effGetProgramName:
            if (text)
                getProgramName(text);
            return 0;
        case effGetParamLabel:
            if (text)
                getParameterLabel(index, text);
            return 0;
        case effGetParamDisplay:
            if (text)
                getParameterDisplay(index, text);
            return 0;
        case effGetParamName:
            if (text)
                getParameterName(index, text);
            return 0;
        case effSetSampleRate:
            setSampleRate(opt);
            return 0;
        case effSetBlockSize:
            // The round trip rejects sizes that do not fit in 32 bits: 0x100000001 would narrow to
            // 1, differs from it and is ignored.
            if (value > 0 && VstIntPtr(VstInt32(value)) == value)
                setBlockSize(VstInt32(value));
            return 0;
        case effMainsChanged:
            if (value == 0)
                suspend();
            else
                resume();
            return 0;
        case effIdentify:
            return CCONST('N', 'v', 'E', 'f');
        case effGetChunk:
            // Here ptr is the place where the chunk's address is to be stored; a nonzero index
            // asks for a single preset instead of the whole bank.
            return ptr ? getChunk(static_cast<void**>(ptr), index != 0) : 0;
        case effSetChunk:
            // For this request ptr is the data itself and value its size in bytes.
            return ptr ? setChunk(ptr, VstInt32(value), index != 0) : 0;
        default:  // editor requests among them: there is no editor, ptr stays untouched
            return 0;
    }
}

// The record's entries: each finds the instance through `object`.

VstIntPtr VSTCALLBACK AudioEffect::dispatchTrampoline(AEffect* effect, VstInt32 opcode,
                                                      VstInt32 index, VstIntPtr value, void* ptr,
                                                      float opt) {
    if (!effect || !effect->object)
        return 0;
    AudioEffect* instance = static_cast<AudioEffect*>(effect->object);
    // The virtual dispatcher runs first, so close() still sees the complete derived object. After
    // the delete neither instance nor effect may be touched, hence the constant result.
    if (opcode == effClose) {
        instance->dispatcher(opcode, index, value, ptr, opt);
        delete instance;  // the record goes with it
        return 1;
    }
    return instance->dispatcher(opcode, index, value, ptr, opt);
}

// Adds nothing to the outputs, but keeps the slot callable for a host that still uses it.
void VSTCALLBACK AudioEffect::accumulateTrampoline(AEffect*, float**, float**, VstInt32) {}

// Unlike the dispatcher's trampoline, the entries from here on check nothing: the host must pass a
// live record.
void VSTCALLBACK AudioEffect::replacingTrampoline(AEffect* effect, float** inputs, float** outputs,
                                                  VstInt32 sampleFrames) {
    static_cast<AudioEffect*>(effect->object)->processReplacing(inputs, outputs, sampleFrames);
}

void VSTCALLBACK AudioEffect::doubleReplacingTrampoline(AEffect* effect, double** inputs,
                                                        double** outputs, VstInt32 sampleFrames) {
    static_cast<AudioEffect*>(effect->object)
        ->processDoubleReplacing(inputs, outputs, sampleFrames);
}

void VSTCALLBACK AudioEffect::setParameterTrampoline(AEffect* effect, VstInt32 index, float value) {
    static_cast<AudioEffect*>(effect->object)->setParameter(index, value);
}

float VSTCALLBACK AudioEffect::getParameterTrampoline(AEffect* effect, VstInt32 index) {
    return static_cast<AudioEffect*>(effect->object)->getParameter(index);
}

void AudioEffect::float2string(float value, char* text, VstInt32 maxLen) {
    double v = double(value);
    if (std::isnan(v)) {
        vstCopyText(text, "NaN", maxLen);
        return;
    }
    char out[48];
    int length = 0;
    if (v < 0.0) {
        out[length++] = '-';
        v = -v;
    }
    // A magnitude whose integer digits and point do not fit in maxLen reads "Huge!" (below
    // 1e15 the integer part is exact in 64 bits).
    if (!(v < 1e15)) {
        // Infinity ends up here too, and so do large negative values, which lose their sign in the
        // text.
        vstCopyText(text, "Huge!", maxLen);
        return;
    }
    const double integral = std::floor(v);
    // Below 1e15 there are at most 15 digits, so 16 places suffice.
    char reversed[16];
    int count = 0;
    // The count == 0 test forces one pass, so a value below 1 still gets its "0" before the point.
    for (uint64_t whole = uint64_t(integral); count == 0 || whole != 0; whole /= 10)
        reversed[count++] = char('0' + int(whole % 10));
    // Sign, digits and point must fit: for maxLen 8, 1234567 reads "1234567." but 12345678 would
    // need 9 characters.
    if (length + count + 1 > maxLen) {
        vstCopyText(text, "Huge!", maxLen);
        return;
    }
    while (count > 0)
        out[length++] = reversed[--count];
    out[length++] = '.';

    // The decimals: the fraction scaled by 10^decimals, taken from the last digit upward by
    // remainder and truncation, so the text is cut off, never rounded up.
    int decimals = int(maxLen) - length;
    // Keeps the text within out: sign, 15 digits, point and 16 decimals make 33 characters plus
    // the NUL.
    if (decimals > 16)
        decimals = 16;
    // For 0.5 and maxLen 8, "0." leaves 6 decimals and scaled is 500000; the loop writes five
    // zeros from the right, then the 5.
    double scaled = (v - integral) * std::pow(10.0, double(decimals));
    for (int i = decimals - 1; i >= 0; --i) {
        out[length + i] = char('0' + int(std::fmod(scaled, 10.0)));
        scaled /= 10.0;
    }
    length += decimals;
    out[length] = '\0';
    vstCopyText(text, out, maxLen);
}
