// A test host: loads the built effect by path (dlopen or LoadLibrary) and speaks to it through
// the VST 2.4 binary interface alone. The expected audio comes from the straightforward loop run
// on a reference state that draws the same noise seeds, so the built module, whichever loop its
// processor picks, is held to it bit for bit. Plain C++, so it also runs under Wine.
//
// Usage: tolvanexa_vst_host <path to Tolvanexa.so, Tolvanexa32.dll or Tolvanexa64.dll>
//        tolvanexa_vst_host --golden
//        tolvanexa_vst_host --save-session|--open-session <module> <chunk file> <render file>
// The second form holds this program's own build of the loops to the committed golden digests:
// run under Wine, it pins the sound of the Windows build, which the DLL is held to bit for bit.
// The third saves a session with one build of the effect and opens it with another (see
// runSession).
// Prints every failed check with its file and line, then "N passed, M failed".

#include <cinttypes>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "Bits.h"
#include "BlockControls.h"
#include "GoldenCases.h"
#include "Parameters.h"
#include "SegmentedNoise.h"
#include "StateChunk.h"
#include "StereoEngine.h"
#include "aeffectx.h"
#include "reference/ReferenceLoops.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

using tolvanexa::kAttack;
using tolvanexa::kGate;
using tolvanexa::kNumberOfParameters;
using tolvanexa::kRelease;
using tolvanexa::kThresh;

namespace {

using testing_support::bitsOf;

// ---- the check helper -----------------------------------------------------------------------

int passedCount = 0;
// The exit code rests on this count. Failures reach it through report(), and main adds one itself
// when no module could be loaded and checked.
int failedCount = 0;

// The checks end here, whichever macro they start from. The result is handed back so a caller can
// stop when later steps depend on it, as in "if (!CHECK(e != nullptr)) return;". The text is built
// by the caller before the call, so it costs the same whether the check passes or fails.
bool report(bool ok, const char* file, int line, const std::string& what) {
    if (ok) {
        ++passedCount;
    } else {
        ++failedCount;
        std::printf("%s:%d: check failed: %s\n", file, line, what.c_str());
    }
    return ok;
}

#if defined(__MINGW32__)
// MinGW's plain printf checking follows the Microsoft runtime's format rules, which reject
// specifiers such as %zu and %lld. The 1 and 2 say that the pattern is the first argument and the
// values to check against it start at the second.
#define HOST_PRINTF_FORMAT __attribute__((format(gnu_printf, 1, 2)))
#else
#define HOST_PRINTF_FORMAT __attribute__((format(printf, 1, 2)))
#endif

// Declared apart from its definition because GCC takes an attribute in this position on a
// declaration but not on a function definition.
std::string format(const char* pattern, ...) HOST_PRINTF_FORMAT;
std::string format(const char* pattern, ...) {
    // vsnprintf cuts the text at 511 characters and always ends it with a NUL, so a long value
    // shortens a message but cannot overrun the buffer. Text of unknown length is better appended
    // to the returned string, as checkGoldenDigests does.
    char text[512];
    va_list arguments;
    va_start(arguments, pattern);
    std::vsnprintf(text, sizeof text, pattern, arguments);
    va_end(arguments);
    return text;
}

// Both sides are widened to long long, so sizes, flags, opcodes and pointer-sized results share
// one check. The value is printed in decimal and in hex because IDs and flag words are easier to
// read in hex.
bool checkInt(long long got, long long want, const char* expr, const char* file, int line) {
    return report(got == want, file, line,
                  format("%s: got %lld (0x%llx), expected %lld (0x%llx)", expr, got,
                         (unsigned long long)got, want, (unsigned long long)want));
}

bool checkFloat(float got, float want, const char* expr, const char* file, int line) {
    return report(bitsOf(got) == bitsOf(want), file, line,
                  format("%s: got %.9g (0x%08" PRIx32 "), expected %.9g (0x%08" PRIx32 ")", expr,
                         double(got), bitsOf(got), double(want), bitsOf(want)));
}

bool checkText(const std::string& got, const std::string& want, const char* expr, const char* file,
               int line) {
    return report(got == want, file, line,
                  format("%s: got \"%s\", expected \"%s\"", expr, got.c_str(), want.c_str()));
}

// These are macros so that the file, the line and the expression's own text come from the place of
// the check. Each evaluates its arguments once, so a call with side effects can stand inside one,
// and each yields the bool from report(). The bool(...) lets a pointer be tested directly.
#define CHECK(cond) report(bool(cond), __FILE__, __LINE__, #cond)
#define CHECK_INT(got, want) checkInt((long long)(got), (long long)(want), #got, __FILE__, __LINE__)
#define CHECK_FLOAT(got, want) checkFloat((got), (want), #got, __FILE__, __LINE__)
#define CHECK_TEXT(got, want) checkText((got), (want), #got, __FILE__, __LINE__)

// ---- the host side ----------------------------------------------------------------------------

VstIntPtr versionAnswer = kVstVersion;  // what audioMasterVersion gets
// It grows with each call the effect makes for the whole run, so a check that counts or searches
// the calls has to clear it first.
std::vector<VstInt32> hostCalls;        // opcodes the effect sent, in order
bool versionAskedWithNullEffect = true;

// The effect's only way back to the host. It may be called while an entry point is still running,
// before any AEffect has been returned, so it relies on globals alone. Requests other than the
// version get 0, the usual answer of a host that doesn't support them.
VstIntPtr VSTCALLBACK hostCallback(AEffect* effect, VstInt32 opcode, VstInt32, VstIntPtr, void*,
                                   float) {
    hostCalls.push_back(opcode);
    if (opcode == audioMasterVersion) {
        // Once one version request arrives with an effect pointer this stays false, whatever later
        // requests do, until checkEntryPoints sets it to true again.
        versionAskedWithNullEffect = versionAskedWithNullEffect && effect == nullptr;
        return versionAnswer;
    }
    return 0;
}

// The two exported entry points, each null when the module lacks the symbol. The library handle is
// not kept and the module is never unloaded, so these pointers stay valid until the program ends.
struct Module {
    VstPluginMainProc vstPluginMain = nullptr;
    VstPluginMainProc legacyMain = nullptr;
};

// dlsym returns a void* and GetProcAddress a generic function pointer, hence the template. Copying
// the bytes avoids a cast from an object pointer to a function pointer, which C++ supports only
// conditionally. A symbol that was not found stays a null entry.
template <class Symbol>
VstPluginMainProc asEntry(Symbol symbol) {
    VstPluginMainProc entry = nullptr;
    static_assert(sizeof symbol == sizeof entry, "entry pointer size");
    std::memcpy(&entry, &symbol, sizeof entry);
    return entry;
}

// Returns false only when the library itself can't be loaded. A missing entry point still gives
// true with a null member, so callers test vstPluginMain before they use it.
bool loadModule(const char* path, Module& module) {
#if defined(_WIN32)
    std::string windowsPath = path;
    // LoadLibrary wants backslashes in a path, while a build script or a shell under Wine may well
    // pass forward slashes.
    for (char& c : windowsPath)
        if (c == '/')
            c = '\\';
    HMODULE handle = LoadLibraryA(windowsPath.c_str());
    if (!handle) {
        std::printf("cannot load %s (error %lu)\n", windowsPath.c_str(), GetLastError());
        return false;
    }
    module.vstPluginMain = asEntry(GetProcAddress(handle, "VSTPluginMain"));
    module.legacyMain = asEntry(GetProcAddress(handle, "main"));
    // Passes when the lookup finds nothing: the module must not export this name.
    CHECK(GetProcAddress(handle, "createEffectInstance") == nullptr);
#else
    // RTLD_NOW resolves the module's function references at once, so a missing one is reported
    // here by dlerror and does not end the program in the middle of a check. RTLD_LOCAL keeps the
    // module's symbols from serving libraries loaded later.
    void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        std::printf("cannot load %s: %s\n", path, dlerror());
        return false;
    }
    module.vstPluginMain = asEntry(dlsym(handle, "VSTPluginMain"));
    // A lookup through the handle searches the module and its dependencies, so it does not return
    // this test program's own main.
    module.legacyMain = asEntry(dlsym(handle, "main"));
    CHECK(dlsym(handle, "createEffectInstance") == nullptr);
#endif
    return true;
}

// Goes through the function pointer in the AEffect, as a host does. The defaults stand for
// arguments an opcode ignores; opt is the one that carries a sample rate.
VstIntPtr call(AEffect* e, VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0,
               void* ptr = nullptr, float opt = 0.0f) {
    return e->dispatcher(e, opcode, index, value, ptr, opt);
}

// The buffer is cleared first, so an opcode that writes nothing reads as an empty string. This
// looks at the text only; checkBoundedText is the one that checks how many bytes were written.
std::string textOf(AEffect* e, VstInt32 opcode, VstInt32 index = 0) {
    char buffer[256];
    std::memset(buffer, 0, sizeof buffer);
    call(e, opcode, index, 0, buffer);
    return buffer;
}

// Must be the last call on e, since closing ends the effect's life. The effect is expected to
// answer 1.
void closeEffect(AEffect* e) {
    CHECK_INT(call(e, effClose), 1);
}

// ---- the reference engine ---------------------------------------------------------------------

struct Reference {
    // What the effect under test should be holding at this moment. Whatever a check changes in the
    // effect, by parameter, chunk or sample rate, it must change here too, or the next PROCESS
    // reports a difference that is the test's own doing.
    tolvanexa::StereoEngineState state;
    tolvanexa::ParameterArray parameters = tolvanexa::kParameterDefaults;
    float sampleRate = 44100.0f;

    // Derived afresh from the current values on each call, so a changed parameter or rate takes
    // effect at the next block and not within one.
    tolvanexa::BlockControls controls() const {
        return tolvanexa::deriveBlockControls(parameters, double(sampleRate));
    }
};

// Both the effect and the reference seed their noise from rand(): seeding it the same way
// before each gives them the same states.
AEffect* createSeeded(const Module& module, unsigned seed, Reference& reference) {
    // The order matters: seed, create, then rewind rand() with the same seed for the reference.
    // Nothing else may draw from rand() in between, and the module has to share this program's
    // rand() state. The effect may come back null, which the caller checks; the reference is
    // filled in either way.
    std::srand(seed);
    AEffect* e = module.vstPluginMain(hostCallback);
    std::srand(seed);
    reference.state = tolvanexa::makeStereoEngineState();
    return e;
}

// Gives both sides the same four values in index order. Nothing is clamped on either side, so a
// value outside 0 to 1 reaches both as it stands.
void setParameters(AEffect* e, Reference& reference, float thresh, float attack, float release,
                   float gate) {
    const float values[kNumberOfParameters] = {thresh, attack, release, gate};
    for (int i = 0; i < kNumberOfParameters; ++i) {
        e->setParameter(e, i, values[i]);
        reference.parameters[i] = values[i];
    }
}

// A test signal of segments at very different levels (silence, denormal range, quiet, loud),
// so the gate opens and closes and both averaging stages see window changes.
testing_support::SegmentedNoise testSignal(uint32_t seed) {
    // A segment lasts 200 to 3199 calls of next(), not frames. processAndCompare makes 9 calls for
    // 5 stereo frames, so the shortest segment covers about 111 frames there, and
    // renderSessionBlock with 2 calls a frame gets 100.
    return {seed, {0.0, 1e-30, 0.0005, 0.02, 0.3, 0.9, 0.004}, 200, 3000};
}

#if defined(_WIN32) && (defined(__i386__) || defined(__x86_64__))
// Windows starts every thread with the x87 unit rounding to double precision, and programs built
// with Microsoft's compiler keep it so; this program's MinGW startup sets full precision. The
// effect is called as such a host calls it, the reference at full precision.
class WindowsHostX87Precision {
public:
    // Bits 8 and 9 of the x87 control word select the precision, and the value 2 there means
    // double. The usual startup word 0x037F becomes 0x027F: masking gives 0x007F and the OR adds
    // 0x0200, leaving rounding and exception masks alone. The memory clobber keeps the compiler
    // from moving buffer reads and writes across the switch.
    WindowsHostX87Precision() {
        __asm__ volatile("fnstcw %0" : "=m"(own));
        const uint16_t doublePrecision = uint16_t((own & ~0x0300u) | 0x0200u);
        __asm__ volatile("fldcw %0" : : "m"(doublePrecision) : "memory");
    }
    // Puts the earlier precision back at the end of the scope, so that the reference loops of the
    // next block run at full precision again.
    ~WindowsHostX87Precision() { __asm__ volatile("fldcw %0" : : "m"(own) : "memory"); }

private:
    // The control word as it was found, which is also the exact value restored.
    uint16_t own;
};
#else
// Elsewhere hosts leave the x87 unit as programs start.
struct WindowsHostX87Precision {
    // The written-out empty constructor lets a const object be declared without an initializer,
    // and keeps compilers from calling that object unused.
    WindowsHostX87Precision() {}
};
#endif

// Chooses the sample type for a block, and with it both the effect's entry and the matching
// reference loop.
enum class Entry { Float, Double };

// Runs one block through the effect and the reference and compares the outputs bit for bit.
// In place: the outputs are the input buffers.
void processAndCompare(AEffect* e, Reference& reference, testing_support::SegmentedNoise& signal,
                       Entry entry, bool inPlace, int frames, const char* file, int line) {
    // The count must not be negative here, since the conversion would turn it into a huge size;
    // checkProcessing calls the effect directly for that case. With 0 frames the vectors are empty
    // and the block shows only that both sides accept it and go on afterwards in step.
    const size_t n = size_t(frames);
    std::vector<double> sourceL(n), sourceR(n);
    for (size_t i = 0; i < n; ++i) {
        sourceL[i] = signal.next();
        // Frames 0, 5, 10 and so on carry the left sample negated on the right, so the two
        // channels cancel exactly there. The others get an independent draw.
        sourceR[i] = i % 5 == 0 ? -sourceL[i] : signal.next();
    }
    const std::string where =
        format("%s block of %d frames%s", entry == Entry::Float ? "float" : "double", frames,
               inPlace ? " in place" : "");
    // Taken once for the block, so parameters and rate must be set on the reference before PROCESS
    // is called.
    const tolvanexa::BlockControls controls = reference.controls();
    if (entry == Entry::Float) {
        // The signal never exceeds 0.9 in size, so the 7.0 already in the output buffers makes a
        // frame the effect failed to write stand out as a mismatch.
        std::vector<float> inL(n), inR(n), outL(n, 7.0f), outR(n, 7.0f);
        for (size_t i = 0; i < n; ++i) {
            // Narrowed to float before either side runs, so the effect and the reference start
            // from identical inputs.
            inL[i] = float(sourceL[i]);
            inR[i] = float(sourceR[i]);
        }
        std::vector<float> wantL(n), wantR(n);
        const float* refIn[2] = {inL.data(), inR.data()};
        float* refOut[2] = {wantL.data(), wantR.data()};
        // The reference has to run before the effect: in an in-place block the effect overwrites
        // inL and inR, which the reference reads.
        tolvanexa::reference::kFrameLoops.stereo(reference.state, controls, refIn, refOut, frames);
        float* in[2] = {inL.data(), inR.data()};
        float* out[2] = {outL.data(), outR.data()};
        {
            // The braces limit the changed precision to the effect's own call; it is restored
            // before the comparison.
            const WindowsHostX87Precision hostPrecision;
            e->processReplacing(e, in, inPlace ? in : out, frames);
        }
        const std::vector<float>& gotL = inPlace ? inL : outL;
        const std::vector<float>& gotR = inPlace ? inR : outR;
        for (size_t i = 0; i < n; ++i) {
            // Stops at the first differing frame. The engine carries state from frame to frame, so
            // later differences would mostly follow from this one and bury it.
            if (bitsOf(gotL[i]) != bitsOf(wantL[i]) || bitsOf(gotR[i]) != bitsOf(wantR[i])) {
                report(false, file, line,
                       format("%s: frame %zu: got %08" PRIx32 " %08" PRIx32 ", expected %08" PRIx32
                              " %08" PRIx32,
                              where.c_str(), i, bitsOf(gotL[i]), bitsOf(gotR[i]), bitsOf(wantL[i]),
                              bitsOf(wantR[i])));
                return;
            }
        }
    } else {
        std::vector<double> inL(sourceL), inR(sourceR), outL(n, 7.0), outR(n, 7.0);
        std::vector<double> wantL(n), wantR(n);
        const double* refIn[2] = {inL.data(), inR.data()};
        double* refOut[2] = {wantL.data(), wantR.data()};
        // Advances the same state as the float path, so a check that alternates between the two
        // entries also shows that the effect keeps one engine behind both.
        tolvanexa::reference::kFrameLoops.stereoDouble(reference.state, controls, refIn, refOut,
                                                       frames);
        double* in[2] = {inL.data(), inR.data()};
        double* out[2] = {outL.data(), outR.data()};
        {
            const WindowsHostX87Precision hostPrecision;
            e->processDoubleReplacing(e, in, inPlace ? in : out, frames);
        }
        const std::vector<double>& gotL = inPlace ? inL : outL;
        const std::vector<double>& gotR = inPlace ? inR : outR;
        for (size_t i = 0; i < n; ++i) {
            if (bitsOf(gotL[i]) != bitsOf(wantL[i]) || bitsOf(gotR[i]) != bitsOf(wantR[i])) {
                report(false, file, line,
                       format("%s: frame %zu: got %016" PRIx64 " %016" PRIx64
                              ", expected %016" PRIx64 " %016" PRIx64,
                              where.c_str(), i, bitsOf(gotL[i]), bitsOf(gotR[i]), bitsOf(wantL[i]),
                              bitsOf(wantR[i])));
                return;
            }
        }
    }
    // A block that agrees counts as one passed check, whatever its length.
    report(true, file, line, where);
}

// Passes on the caller's file and line, so a failure names the block in the check and not the
// comparison code.
#define PROCESS(e, ref, signal, entry, inPlace, frames) \
    processAndCompare(e, ref, signal, entry, inPlace, frames, __FILE__, __LINE__)

// ---- the checks -------------------------------------------------------------------------------

void checkEntryPoints(const Module& module) {
    CHECK(module.vstPluginMain != nullptr);
    CHECK(module.legacyMain != nullptr);
    CHECK(module.vstPluginMain == module.legacyMain);  // one function under two names

    // Version check: a host answering 0 gets null from either name; the entry asked with a
    // null effect.
    versionAnswer = 0;
    // Effects created earlier may have left calls here; the count of 2 below needs an empty list.
    hostCalls.clear();
    versionAskedWithNullEffect = true;
    CHECK(module.vstPluginMain(hostCallback) == nullptr);
    CHECK(module.legacyMain(hostCallback) == nullptr);
    // One request for each entry point and nothing else: an effect that is refused must not go on
    // to talk to the host.
    CHECK_INT(hostCalls.size(), 2);
    // A failed check does not end the function, so the emptiness test has to guard the access to
    // the first element.
    CHECK(!hostCalls.empty() && hostCalls[0] == audioMasterVersion);
    CHECK(versionAskedWithNullEffect);
    // Without this restore the entry points would go on returning null and each later check would
    // fail to create its effect.
    versionAnswer = kVstVersion;

    // With no callback there is no host to ask for its version, and the entry has to return null
    // without calling through the pointer.
    CHECK(module.vstPluginMain(nullptr) == nullptr);
    CHECK(module.legacyMain(nullptr) == nullptr);

    // Both names give the same effect.
    AEffect* a = module.vstPluginMain(hostCallback);
    AEffect* b = module.legacyMain(hostCallback);
    CHECK(a != nullptr && b != nullptr && a != b);
    // Compared only when both exist, while each is closed by its own test below, so that one
    // failed creation neither crashes the check nor leaves the other effect open.
    if (a && b) {
        CHECK_INT(b->uniqueID, a->uniqueID);
        CHECK_INT(b->flags, a->flags);
        CHECK_INT(b->numParams, a->numParams);
        CHECK_TEXT(textOf(b, effGetEffectName), textOf(a, effGetEffectName));
    }
    if (a)
        closeEffect(a);
    if (b)
        closeEffect(b);
}

void checkIdentity(const Module& module) {
    AEffect* e = module.vstPluginMain(hostCallback);
    if (!CHECK(e != nullptr))
        return;
    // The identity fields are compared with written-out numbers, not with names from the effect's
    // headers, so a constant changed there cannot move both sides of the check together.
    CHECK_INT(e->magic, 0x56737450);
    CHECK_INT(e->numPrograms, 0);
    CHECK_INT(e->numParams, 4);
    CHECK_INT(e->numInputs, 2);
    CHECK_INT(e->numOutputs, 2);
    CHECK_INT(e->flags, 0x1030);
    CHECK_INT(e->initialDelay, 0);
    // Hosts use this ID to find the plug-in again when they open a saved session, so it has to
    // stay the same from build to build.
    CHECK_INT(e->uniqueID, 0x71726D34);
    CHECK_INT(e->version, 1);
    CHECK_FLOAT(e->ioRatio, 1.0f);
    CHECK_INT(e->resvd1, 0);
    CHECK_INT(e->resvd2, 0);
    CHECK(e->user == nullptr);
    CHECK(e->object != nullptr);
    CHECK(e->dispatcher && e->process && e->setParameter && e->getParameter &&
          e->processReplacing && e->processDoubleReplacing);
    // The bytes reserved at the end of the structure must be zero; one nonzero byte turns the flag
    // false for good.
    bool futureZero = true;
    for (char c : e->future)
        futureZero = futureZero && c == 0;
    CHECK(futureZero);

    CHECK_INT(call(e, effGetPlugCategory), kPlugCategEffect);
    CHECK_INT(call(e, effGetVendorVersion), 1000);
    CHECK_INT(call(e, effGetVstVersion), 2400);
    CHECK_INT(call(e, effGetTailSize), 0);
    CHECK_INT(call(e, effIdentify), 0x4E764566);
    CHECK_INT(call(e, effGetProgram), 0);
    // With no programs, choosing number 3 is answered with 0 and the current program is still 0
    // afterwards.
    CHECK_INT(call(e, effSetProgram, 0, 3), 0);
    CHECK_INT(call(e, effGetProgram), 0);
    CHECK_INT(call(e, effOpen), 0);
    CHECK_INT(call(e, effString2Parameter, 0, 0, nullptr), 0);
    // Answers 0 to the request for 64-bit processing, yet the effect does not depend on this mode:
    // checkProcessing switches between the float and double entries from block to block without
    // ever setting it.
    CHECK_INT(call(e, effSetProcessPrecision, 0, kVstProcessPrecision64), 0);
    CHECK_INT(call(e, effSetBypass, 0, 1), 0);
    for (VstInt32 i = 0; i < kNumberOfParameters; ++i)
        CHECK_INT(call(e, effCanBeAutomated, i), 1);

    // No editor: 0 and the pointer left as it was.
    void* rect = &rect;
    // The pointer holds its own address, a value the effect would hardly write, so any store into
    // it shows in the next check.
    CHECK_INT(call(e, effEditGetRect, 0, 0, &rect), 0);
    CHECK(rect == &rect);
    CHECK_INT(call(e, effEditOpen, 0, 0, nullptr), 0);
    CHECK_INT(call(e, effEditIdle), 0);
    CHECK_INT(call(e, effEditClose), 0);

    // The deprecated accumulating entry does nothing.
    float samples[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    // Inputs and outputs are the same memory, so an entry that did add its output would change it:
    // passing 0.25 through would leave 0.5.
    float* in[2] = {samples, samples + 2};
    float* out[2] = {samples, samples + 2};
    e->process(e, in, out, 2);
    CHECK_FLOAT(samples[0], 0.25f);
    CHECK_FLOAT(samples[3], 1.0f);
    closeEffect(e);
}

// Fills a buffer with a sentinel, runs the request and checks that exactly n + 1 bytes were
// written: the text, NULs up to index n, and nothing after.
void checkBoundedText(AEffect* e, VstInt32 opcode, VstInt32 index, const char* want, size_t n,
                      VstIntPtr wantResult, const char* file, int line) {
    // For "Thresh" with n = 8, bytes 0 to 5 must be the text, 6 to 8 NUL and 9 to 159 still 0xA5.
    // The expected text may be at most n characters long and n + 1 must fit the buffer; the
    // largest n used is 64. The filler is not an ASCII character, so it can't be mistaken for
    // text.
    unsigned char buffer[160];
    std::memset(buffer, 0xA5, sizeof buffer);
    const VstIntPtr result = call(e, opcode, index, 0, buffer);
    const size_t length = std::strlen(want);
    bool ok = result == wantResult && std::memcmp(buffer, want, length) == 0;
    for (size_t i = length; i <= n; ++i)
        ok = ok && buffer[i] == 0;
    for (size_t i = n + 1; i < sizeof buffer; ++i)
        ok = ok && buffer[i] == 0xA5;
    // Counts up to the first filler byte. It serves the failure message and plays no part in the
    // verdict.
    size_t written = 0;
    while (written < sizeof buffer && buffer[written] != 0xA5)
        ++written;
    report(ok, file, line,
           format("opcode %d index %d: result %ld, %zu bytes written \"%.*s\", expected %ld, "
                  "\"%s\" in %zu bytes",
                  int(opcode), int(index), long(result), written, int(n), (const char*)buffer,
                  long(wantResult), want, n + 1));
}

#define CHECK_BOUNDED(e, opcode, index, want, n, result) \
    checkBoundedText(e, opcode, index, want, n, result, __FILE__, __LINE__)

// The result of the call is ignored; only the 64 filler bytes are looked at. A text request that
// writes even a lone NUL into the buffer fails it.
bool bufferUntouched(AEffect* e, VstInt32 opcode, VstInt32 index) {
    unsigned char buffer[64];
    std::memset(buffer, 0xA5, sizeof buffer);
    call(e, opcode, index, 0, buffer);
    for (unsigned char c : buffer)
        if (c != 0xA5)
            return false;
    return true;
}

void checkTexts(const Module& module) {
    AEffect* e = module.vstPluginMain(hostCallback);
    if (!CHECK(e != nullptr))
        return;
    // The effect, vendor and product strings answer 1, while the program and parameter texts
    // answer 0. Each opcode has its own length limit, given as the number before the result.
    CHECK_BOUNDED(e, effGetEffectName, 0, "Tolvanexa", 32, 1);
    CHECK_BOUNDED(e, effGetVendorString, 0, "corvantide", 64, 1);
    CHECK_BOUNDED(e, effGetProductString, 0, "corvantide Tolvanexa", 64, 1);
    CHECK_BOUNDED(e, effGetProgramName, 0, "Default", 24, 0);
    // Listed in index order, which is also the order of the four values in a chunk and in
    // setParameters.
    const char* names[kNumberOfParameters] = {"Thresh", "Attack", "Release", "Gate"};
    const char* displays[kNumberOfParameters] = {"1.000000", "0.500000", "0.500000", "0.000000"};
    for (VstInt32 i = 0; i < kNumberOfParameters; ++i) {
        CHECK_BOUNDED(e, effGetParamName, i, names[i], 8, 0);
        CHECK_BOUNDED(e, effGetParamLabel, i, "", 8, 0);
        CHECK_BOUNDED(e, effGetParamDisplay, i, displays[i], 8, 0);
    }
    // 4 is the first index past the end. The negative ones matter because the index is signed: a
    // test against the upper limit alone would let them through to memory before the table.
    for (VstInt32 index : {4, -1, 1000, std::numeric_limits<VstInt32>::min()}) {
        CHECK(bufferUntouched(e, effGetParamName, index));
        CHECK(bufferUntouched(e, effGetParamLabel, index));
        CHECK(bufferUntouched(e, effGetParamDisplay, index));
    }
    // With no programs to list, even index 0 has no name and the buffer must stay as it was.
    CHECK(bufferUntouched(e, effGetProgramNameIndexed, 0));
    CHECK_INT(call(e, effGetProgramNameIndexed, 0, 0, nullptr), 0);

    // Program names: cut at 24 characters.
    char longName[] = "abcdefghijklmnopqrstuvwxyz0123";  // 30 characters
    CHECK_INT(call(e, effSetProgramName, 0, 0, longName), 0);
    // The 24 characters kept are a to x, and the terminating NUL lands at index 24, so a caller's
    // buffer needs 25 bytes.
    CHECK_BOUNDED(e, effGetProgramName, 0, "abcdefghijklmnopqrstuvwx", 24, 0);
    char shortName[] = "Live";
    call(e, effSetProgramName, 0, 0, shortName);
    CHECK_BOUNDED(e, effGetProgramName, 0, "Live", 24, 0);

    // Null buffers are answered with 0 and change nothing.
    for (VstInt32 opcode :
         {effGetParamName, effGetParamLabel, effGetParamDisplay, effGetProgramName,
          effSetProgramName, effGetEffectName, effGetVendorString, effGetProductString, effCanDo,
          effGetChunk, effSetChunk, effGetProgramNameIndexed})
        CHECK_INT(call(e, opcode, 0, 16, nullptr), 0);
    // The loop above passed 16 as the value, which is a valid chunk size, so the null pointer
    // alone has to stop effSetChunk. The name and the parameter still read as before, which shows
    // that nothing was stored.
    CHECK_TEXT(textOf(e, effGetProgramName), "Live");
    CHECK_FLOAT(e->getParameter(e, kThresh), 1.0f);
    closeEffect(e);
}

std::string display(AEffect* e, VstInt32 index) {
    return textOf(e, effGetParamDisplay, index);
}

void checkParameters(const Module& module) {
    AEffect* e = module.vstPluginMain(hostCallback);
    if (!CHECK(e != nullptr))
        return;
    CHECK_FLOAT(e->getParameter(e, kThresh), 1.0f);
    CHECK_FLOAT(e->getParameter(e, kAttack), 0.5f);
    CHECK_FLOAT(e->getParameter(e, kRelease), 0.5f);
    CHECK_FLOAT(e->getParameter(e, kGate), 0.0f);
    // Reading outside 0 to 3 gives 0.0 and must not touch memory beyond the four values.
    CHECK_FLOAT(e->getParameter(e, 4), 0.0f);
    CHECK_FLOAT(e->getParameter(e, -1), 0.0f);
    CHECK_FLOAT(e->getParameter(e, std::numeric_limits<VstInt32>::min()), 0.0f);

    // Outside 0..3 nothing is stored anywhere.
    for (VstInt32 index :
         {-1, 4, 5, std::numeric_limits<VstInt32>::max(), std::numeric_limits<VstInt32>::min()})
        e->setParameter(e, index, 0.25f);
    // All four are read back, because a stray write would most likely land in a neighbour.
    CHECK_FLOAT(e->getParameter(e, kThresh), 1.0f);
    CHECK_FLOAT(e->getParameter(e, kAttack), 0.5f);
    CHECK_FLOAT(e->getParameter(e, kRelease), 0.5f);
    CHECK_FLOAT(e->getParameter(e, kGate), 0.0f);
    CHECK_FLOAT(e->getParameter(e, 4), 0.0f);

    // Stored exactly as given, no clamp; displays truncate to six decimals.
    e->setParameter(e, kRelease, 1.5f);
    CHECK_FLOAT(e->getParameter(e, kRelease), 1.5f);
    CHECK_TEXT(display(e, kRelease), "1.500000");
    // The float nearest to 0.7 is about 0.69999999, so cutting after six decimals gives 0.699999
    // where rounding would give 0.700000.
    e->setParameter(e, kAttack, 0.7f);
    CHECK_FLOAT(e->getParameter(e, kAttack), 0.7f);
    CHECK_TEXT(display(e, kAttack), "0.699999");
    e->setParameter(e, kThresh, 0.5f);
    CHECK_TEXT(display(e, kThresh), "0.500000");
    e->setParameter(e, kThresh, 0.123456789f);
    CHECK_TEXT(display(e, kThresh), "0.123456");
    // Six decimals would make "-0.250000", nine characters; the display holds eight, so the last
    // zero is dropped. 12.75 below loses its last digit in the same way.
    e->setParameter(e, kGate, -0.25f);
    CHECK_FLOAT(e->getParameter(e, kGate), -0.25f);
    CHECK_TEXT(display(e, kGate), "-0.25000");
    e->setParameter(e, kGate, 1.0f);
    CHECK_TEXT(display(e, kGate), "1.000000");
    e->setParameter(e, kGate, 12.75f);
    CHECK_TEXT(display(e, kGate), "12.75000");
    const float nan = std::numeric_limits<float>::quiet_NaN();
    e->setParameter(e, kGate, nan);
    // A NaN never equals itself as a number, so the bits are compared to show that it was stored
    // unchanged.
    CHECK_INT(bitsOf(e->getParameter(e, kGate)), bitsOf(nan));
    CHECK_BOUNDED(e, effGetParamDisplay, kGate, "NaN", 8, 0);
    // Written out, 1e30 has 31 digits before the point, and cutting that to eight would show a
    // wrong number. A fixed word takes its place.
    e->setParameter(e, kGate, 1e30f);
    CHECK_BOUNDED(e, effGetParamDisplay, kGate, "Huge!", 8, 0);
    closeEffect(e);
}

void checkCanDo(const Module& module) {
    AEffect* e = module.vstPluginMain(hostCallback);
    if (!CHECK(e != nullptr))
        return;
    auto canDo = [e](const char* text) {
        // The dispatcher takes a pointer to non-const memory, so the literal is copied with its
        // terminating NUL into a writable buffer.
        std::vector<char> copy(text, text + std::strlen(text) + 1);
        return call(e, effCanDo, 0, 0, copy.data());
    };
    CHECK_INT(canDo("plugAsChannelInsert"), 1);
    CHECK_INT(canDo("plugAsSend"), 1);
    CHECK_INT(canDo("x2in2out"), 1);
    // The match is exact: a different case, a trailing space or an empty string counts as unknown
    // and gets -1. A null pointer is a separate case and gets 0.
    CHECK_INT(canDo("X2in2out"), -1);
    CHECK_INT(canDo("x2in2out "), -1);
    CHECK_INT(canDo(""), -1);
    CHECK_INT(canDo("receiveVstMidiEvent"), -1);
    CHECK_INT(canDo("receiveVstEvents"), -1);
    CHECK_INT(call(e, effCanDo, 0, 0, nullptr), 0);

    // Resume asks the effect, which takes no MIDI: the host is never asked for it.
    hostCalls.clear();
    CHECK_INT(call(e, effMainsChanged, 0, 1), 0);
    CHECK_INT(call(e, effMainsChanged, 0, 0), 0);
    bool askedForMidi = false;
    for (VstInt32 opcode : hostCalls)
        askedForMidi = askedForMidi || opcode == audioMasterWantMidi;
    CHECK(!askedForMidi);
    closeEffect(e);
}

// Returns a copy, because the block belongs to the effect and is good only until the next
// getChunk. Through size the caller gets the effect's raw answer, even when that is 0 or negative
// and the returned vector is empty.
std::vector<unsigned char> chunkOf(AEffect* e, VstInt32 preset, VstIntPtr* size = nullptr) {
    void* block = nullptr;
    const VstIntPtr n = call(e, effGetChunk, preset, 0, &block);
    if (size)
        *size = n;
    if (!block || n <= 0)
        return {};
    const unsigned char* bytes = static_cast<const unsigned char*>(block);
    return std::vector<unsigned char>(bytes, bytes + n);
}

// Each byte becomes two digits and a space, so equal texts mean equal bytes and a failure message
// shows both blocks side by side. Sixteen bytes take 48 characters, well within the limit of
// format().
std::string hex(const std::vector<unsigned char>& bytes) {
    std::string text;
    for (unsigned char b : bytes)
        text += format("%02X ", b);
    return text;
}

// Variadic because the commas between the bytes would otherwise split them into separate macro
// arguments. The do-while makes it one statement, so it can follow an if without braces.
#define CHECK_BYTES(got, ...)                                      \
    do {                                                           \
        const std::vector<unsigned char> want_ = {__VA_ARGS__};    \
        checkText(hex(got), hex(want_), #got, __FILE__, __LINE__); \
    } while (0)

// Builds test input with the project's own encoder. The layout itself is checked elsewhere against
// literal bytes, since an encoder cannot show its own mistakes.
std::vector<unsigned char> chunkFromFloats(float thresh, float attack, float release, float gate) {
    const tolvanexa::StateChunk chunk =
        tolvanexa::encodeStateChunk({thresh, attack, release, gate});
    return {chunk.begin(), chunk.end()};
}

void checkChunk(const Module& module) {
    AEffect* e = module.vstPluginMain(hostCallback);
    if (!CHECK(e != nullptr))
        return;
    VstIntPtr size = 0;
    // The expected bytes are written out, not taken from encodeStateChunk, so a layout change made
    // in the shared code still fails here. Sessions already saved depend on this layout.
    CHECK_BYTES(chunkOf(e, 0, &size), 0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x3F, 0x00, 0x00,
                0x00, 0x3F, 0x00, 0x00, 0x00, 0x00);
    CHECK_INT(size, 16);
    // Index 1 asks for a single program and index 0 for the whole bank; with no programs both give
    // the same block.
    CHECK_BYTES(chunkOf(e, 1, &size), 0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x3F, 0x00, 0x00,
                0x00, 0x3F, 0x00, 0x00, 0x00, 0x00);
    CHECK_INT(size, 16);

    // A value setParameter stored out of range goes out as it is and comes back clamped.
    e->setParameter(e, kThresh, 1.5f);
    std::vector<unsigned char> saved = chunkOf(e, 0);
    CHECK_BYTES(saved, 0x00, 0x00, 0xC0, 0x3F, 0x00, 0x00, 0x00, 0x3F, 0x00, 0x00, 0x00, 0x3F, 0x00,
                0x00, 0x00, 0x00);
    // The clamp belongs to loading, not saving: the same block that went out with 1.5 comes back
    // as 1.0.
    CHECK_INT(call(e, effSetChunk, 0, VstIntPtr(saved.size()), saved.data()), 0);
    CHECK_FLOAT(e->getParameter(e, kThresh), 1.0f);

    // The block stays valid and unchanged until the next getChunk.
    void* first = nullptr;
    call(e, effGetChunk, 0, 0, &first);
    e->setParameter(e, kAttack, 0.25f);
    // Attack is the second float, bytes 4 to 7 of the block. At 0.5 its last two bytes are 00 3F,
    // and at the new 0.25 they would be 80 3E, so a block that followed the parameter would fail
    // both checks.
    CHECK_INT(static_cast<unsigned char*>(first)[6], 0x00);
    CHECK_INT(static_cast<unsigned char*>(first)[7], 0x3F);

    char name[] = "Kept";
    call(e, effSetProgramName, 0, 0, name);
    std::vector<unsigned char> block = chunkFromFloats(-0.25f, 2.0f, 0.3f, 1.0f);
    // Loading under index 1 must act like index 0: -0.25 rises to 0, 2.0 drops to 1, and 0.3 is
    // kept to the last bit.
    CHECK_INT(call(e, effSetChunk, 1, 16, block.data()), 0);
    CHECK_FLOAT(e->getParameter(e, kThresh), 0.0f);
    CHECK_FLOAT(e->getParameter(e, kAttack), 1.0f);
    CHECK_FLOAT(e->getParameter(e, kRelease), 0.3f);
    CHECK_FLOAT(e->getParameter(e, kGate), 1.0f);
    // The chunk holds the four values and no name, so loading one must leave the program name
    // alone.
    CHECK_TEXT(textOf(e, effGetProgramName), "Kept");

    // A NaN is stored as read; a longer block is read for its first 16 bytes.
    float nan;
    // A quiet NaN with extra bits set. A load that swapped it for a standard NaN, or clamped it to
    // 0 or 1, would change these bits.
    const uint32_t nanBits = 0x7FC01234u;
    std::memcpy(&nan, &nanBits, sizeof nan);
    block = chunkFromFloats(0.125f, nan, 0.0f, 0.75f);
    // Appends four filler bytes that the effect has to ignore.
    block.resize(20, 0xEE);
    CHECK_INT(call(e, effSetChunk, 0, 20, block.data()), 0);
    CHECK_FLOAT(e->getParameter(e, kThresh), 0.125f);
    CHECK_INT(bitsOf(e->getParameter(e, kAttack)), nanBits);
    CHECK_FLOAT(e->getParameter(e, kGate), 0.75f);

    // Short and null blocks change nothing.
    block = chunkFromFloats(0.9f, 0.9f, 0.9f, 0.9f);
    // 15 is one byte short of a full block. The -16 below catches a size test done on an unsigned
    // copy, where a negative size would look very large and pass.
    CHECK_INT(call(e, effSetChunk, 0, 15, block.data()), 0);
    CHECK_INT(call(e, effSetChunk, 0, 0, block.data()), 0);
    CHECK_INT(call(e, effSetChunk, 0, -16, block.data()), 0);
    CHECK_INT(call(e, effSetChunk, 0, 16, nullptr), 0);
    // Still the values from the 20-byte block; any 0.9 here would mean that a refused block was
    // stored in part.
    CHECK_FLOAT(e->getParameter(e, kThresh), 0.125f);
    CHECK_FLOAT(e->getParameter(e, kGate), 0.75f);
    CHECK_INT(call(e, effGetChunk, 0, 0, nullptr), 0);
    closeEffect(e);
}

// One effect, one reference and one signal run through the whole function, and each block starts
// from the state the last one left. Blocks can't be reordered or removed without changing what the
// later ones test, and when several fail the first is the one to look at.
void checkProcessing(const Module& module) {
    Reference reference;
    AEffect* e = createSeeded(module, 12345u, reference);
    if (!CHECK(e != nullptr))
        return;
    testing_support::SegmentedNoise signal = testSignal(0x1234567u);

    // Defaults first, then a setting where the compressor and the gate both act.
    PROCESS(e, reference, signal, Entry::Float, false, 0);
    PROCESS(e, reference, signal, Entry::Float, false, 1);
    PROCESS(e, reference, signal, Entry::Double, false, 1);
    PROCESS(e, reference, signal, Entry::Float, true, 999);
    // Changed between blocks, with the engine already running, so this also covers new settings
    // meeting old state.
    setParameters(e, reference, 0.3f, 0.6f, 0.2f, 0.4f);
    PROCESS(e, reference, signal, Entry::Float, false, 7);
    PROCESS(e, reference, signal, Entry::Double, false, 0);
    PROCESS(e, reference, signal, Entry::Double, false, 513);
    // Lengths such as 513 and 4097 lie one past a power of two, where a loop that works in
    // fixed-size chunks would have a single frame left over.
    PROCESS(e, reference, signal, Entry::Double, true, 4097);
    PROCESS(e, reference, signal, Entry::Float, false, 65536);
    PROCESS(e, reference, signal, Entry::Double, false, 3);
    PROCESS(e, reference, signal, Entry::Float, true, 12001);

    // A negative count writes nothing through either entry and leaves the state alone.
    {
        // Each channel is one float inside f, with the outputs in the second half. Processing even
        // a single frame would most likely replace a 3.0 there.
        float f[4] = {3.0f, 3.0f, 3.0f, 3.0f};
        float* fin[2] = {f, f + 1};
        float* fout[2] = {f + 2, f + 3};
        e->processReplacing(e, fin, fout, -5);
        double d[4] = {3.0, 3.0, 3.0, 3.0};
        double* din[2] = {d, d + 1};
        double* dout[2] = {d + 2, d + 3};
        e->processDoubleReplacing(e, din, dout, -1);
        CHECK_FLOAT(f[2], 3.0f);
        CHECK_FLOAT(f[3], 3.0f);
        CHECK(d[2] == 3.0 && d[3] == 3.0);
    }
    // The reference was not run for the negative counts, so this block agrees only if the effect's
    // state did not move either.
    PROCESS(e, reference, signal, Entry::Float, false, 301);

    // A new rate, a stop and a start: the engine continues where it was.
    CHECK_INT(call(e, effSetSampleRate, 0, 0, nullptr, 96000.0f), 0);
    // Of the calls in this group only the rate has a counterpart in the reference. Stopping,
    // starting and a new block size must leave the sound as it is, so they are not mirrored.
    reference.sampleRate = 96000.0f;
    CHECK_INT(call(e, effMainsChanged, 0, 0), 0);
    CHECK_INT(call(e, effSetBlockSize, 0, 512), 0);
    CHECK_INT(call(e, effMainsChanged, 0, 1), 0);
    PROCESS(e, reference, signal, Entry::Float, false, 20000);
    PROCESS(e, reference, signal, Entry::Double, false, 20000);

    // Rates that are zero, negative or not finite are ignored: the last valid rate holds.
    for (float bad :
         {0.0f, -0.0f, -44100.0f, std::numeric_limits<float>::quiet_NaN(),
          std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()}) {
        // The reference keeps its 96000 throughout the loop. An effect that took any of these
        // rates would derive other controls and drift away from it in the block that follows.
        call(e, effSetSampleRate, 0, 0, nullptr, bad);
        PROCESS(e, reference, signal, Entry::Float, false, 2500);
    }
    call(e, effSetSampleRate, 0, 0, nullptr, 22050.0f);
    reference.sampleRate = 22050.0f;
    PROCESS(e, reference, signal, Entry::Double, true, 30000);

    // A restored chunk changes the four values only; the engine runs on.
    std::vector<unsigned char> block = chunkFromFloats(0.0f, 1.5f, 0.1f, 0.7f);
    // The block holds 1.5 for Attack, which the effect clamps on loading. The reference is set by
    // hand below and so gets the clamped 1.0.
    call(e, effSetChunk, 0, 16, block.data());
    reference.parameters[kThresh] = 0.0f;
    reference.parameters[kAttack] = 1.0f;
    reference.parameters[kRelease] = 0.1f;
    reference.parameters[kGate] = 0.7f;
    PROCESS(e, reference, signal, Entry::Float, false, 40000);
    PROCESS(e, reference, signal, Entry::Double, false, 1);
    PROCESS(e, reference, signal, Entry::Float, true, 1);
    closeEffect(e);
}

void checkTwoInstances(const Module& module) {
    // Each instance has its own reference, seed, settings, rate and signal, and their blocks are
    // interleaved. Anything the two shared by mistake, such as a static buffer or a common noise
    // state, would upset one of the comparisons.
    Reference refA, refB;
    AEffect* a = createSeeded(module, 777u, refA);
    AEffect* b = createSeeded(module, 4242u, refB);
    if (!CHECK(a != nullptr && b != nullptr && a != b && a->object != b->object))
        return;
    setParameters(a, refA, 0.0f, 0.5f, 0.5f, 0.0f);
    setParameters(b, refB, 0.6f, 0.3f, 0.1f, 0.5f);
    call(b, effSetSampleRate, 0, 0, nullptr, 48000.0f);
    refB.sampleRate = 48000.0f;
    testing_support::SegmentedNoise signalA = testSignal(99u), signalB = testSignal(100u);
    PROCESS(a, refA, signalA, Entry::Float, false, 5000);
    PROCESS(b, refB, signalB, Entry::Float, false, 3000);
    PROCESS(a, refA, signalA, Entry::Double, false, 1500);
    PROCESS(b, refB, signalB, Entry::Double, true, 2500);
    char name[] = "B only";
    call(b, effSetProgramName, 0, 0, name);
    CHECK_TEXT(textOf(a, effGetProgramName), "Default");
    CHECK_FLOAT(a->getParameter(a, kThresh), 0.0f);
    // Closing one instance must leave the other whole: b's values, name and sound are checked
    // again afterwards.
    closeEffect(a);

    CHECK_FLOAT(b->getParameter(b, kThresh), 0.6f);
    CHECK_FLOAT(b->getParameter(b, kGate), 0.5f);
    CHECK_TEXT(textOf(b, effGetProgramName), "B only");
    PROCESS(b, refB, signalB, Entry::Float, false, 8000);
    PROCESS(b, refB, signalB, Entry::Double, false, 8000);
    closeEffect(b);
}

// ---- a session across builds ------------------------------------------------------------------
// One build of the effect saves a session: a setting made through setParameter, its chunk, and a
// render after it. Another build, in another host, opens it: a fresh instance restores the chunk
// and renders the same signal. Each writes its render's bytes; the two files must be the same.

// Attack and Release 0.1 take pow(0.9, 8) and pow(0.9, 12), whose last bits C runtimes differ in.
const float kSessionSetting[kNumberOfParameters] = {0.35f, 0.1f, 0.1f, 0.45f};
// Both builds seed rand() alike; msvcrt draws the same sequence at either width.
constexpr unsigned kSessionNoiseSeed = 31u;

// Opened in binary mode, since Windows would otherwise turn each 0x0A byte into two. The file is
// closed even after a short write, and the result of fclose counts because buffered data may fail
// to reach the disk only then.
bool writeFile(const char* path, const std::vector<unsigned char>& bytes) {
    FILE* file = std::fopen(path, "wb");
    if (!file)
        return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

// A file that can't be opened gives an empty vector and no message; runSession notices through its
// check for 16 bytes.
std::vector<unsigned char> readFile(const char* path) {
    std::vector<unsigned char> bytes;
    if (FILE* file = std::fopen(path, "rb")) {
        unsigned char buffer[256];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
            bytes.insert(bytes.end(), buffer, buffer + n);
        std::fclose(file);
    }
    return bytes;
}

// Processes in place and appends the raw bytes of each frame, left then right. No reference is
// involved: the result is meant to be compared with the file another build writes.
template <class Sample>
void renderSessionBlock(AEffect* e, testing_support::SegmentedNoise& signal, int frames,
                        std::vector<unsigned char>& bytes) {
    const size_t n = size_t(frames);
    std::vector<Sample> left(n), right(n);
    for (size_t i = 0; i < n; ++i) {
        // Two separate statements fix the order of the draws. As arguments of a single call their
        // order would be up to the compiler, and two builds could then render different signals.
        left[i] = Sample(signal.next());
        right[i] = Sample(signal.next());
    }
    Sample* channels[2] = {left.data(), right.data()};
    {
        const WindowsHostX87Precision hostPrecision;
        // The branch is chosen at compile time because channels has the type of just one of the
        // two entries; with an ordinary if the other call would not compile.
        if constexpr (sizeof(Sample) == sizeof(float))
            e->processReplacing(e, channels, channels, frames);
        else
            e->processDoubleReplacing(e, channels, channels, frames);
    }
    for (size_t i = 0; i < n; ++i)
        for (const Sample* sample : {&left[i], &right[i]}) {
            const unsigned char* first = reinterpret_cast<const unsigned char*>(sample);
            bytes.insert(bytes.end(), first, first + sizeof(Sample));
        }
}

// --save-session writes the chunk to chunkPath, --open-session restores it from there; either
// then renders into renderPath.
void runSession(const Module& module, bool save, const char* chunkPath, const char* renderPath) {
    // Must come before the effect is created, since the effect draws its noise seeds from rand()
    // at that point.
    std::srand(kSessionNoiseSeed);
    AEffect* e = module.vstPluginMain(hostCallback);
    if (!CHECK(e != nullptr))
        return;
    if (save) {
        for (VstInt32 i = 0; i < kNumberOfParameters; ++i)
            e->setParameter(e, i, kSessionSetting[i]);
        CHECK(writeFile(chunkPath, chunkOf(e, 0)));
    } else {
        std::vector<unsigned char> chunk = readFile(chunkPath);
        CHECK_INT(chunk.size(), 16);
        CHECK_INT(call(e, effSetChunk, 0, VstIntPtr(chunk.size()), chunk.data()), 0);
        // Saving again right after loading must give the same bytes. That holds because the
        // session's values lie within 0 to 1, so the clamp leaves them alone.
        CHECK_TEXT(hex(chunkOf(e, 0)), hex(chunk));
    }
    // From here on saving and opening take the same steps, so the two renders can differ only
    // through the build or through how the settings arrived.
    CHECK_INT(call(e, effSetSampleRate, 0, 0, nullptr, 48000.0f), 0);
    CHECK_INT(call(e, effMainsChanged, 0, 1), 0);
    testing_support::SegmentedNoise signal = testSignal(0x5E55u);
    std::vector<unsigned char> render;
    // Float, double and float again, so the state also crosses from one entry to the other. The
    // file gets 48000, 96000 and 48000 bytes, 192000 together: 6000 frames of two samples at 4, 8
    // and 4 bytes.
    renderSessionBlock<float>(e, signal, 6000, render);
    renderSessionBlock<double>(e, signal, 6000, render);
    renderSessionBlock<float>(e, signal, 6000, render);
    CHECK(writeFile(renderPath, render));
    closeEffect(e);
}

// Needs no plug-in module, because it tests the loops linked into this program.
void checkGoldenDigests() {
    for (const golden::Loop& loop : golden::loops()) {
        // Loops this processor cannot run are named and skipped, and count neither as passed nor
        // as failed.
        if (!loop.runsHere()) {
            std::printf("golden: this processor does not run the %s loops\n", loop.name);
            continue;
        }
        const golden::Comparison comparison = golden::compareWithTable(loop);
        // One check for each set of loops, however many cases differ. The list of differences is
        // joined on outside format(), whose 512-byte buffer could cut it short.
        report(comparison.differing == 0, __FILE__, __LINE__,
               format("golden: the %s loops differ from tests/core/GoldenDigests.inc in %d of "
                      "%d cases:\n",
                      loop.name, comparison.differing, int(comparison.digests.size())) +
                   comparison.differences + golden::whatToDo(loop));
    }
}

}  // namespace

// The exit code is 0 when no check failed, 1 when one did and 2 for a wrong command line. A single
// argument other than --golden is taken as the path of a module.
int main(int argc, char** argv) {
    const bool golden = argc == 2 && std::strcmp(argv[1], "--golden") == 0;
    const bool saving = argc == 5 && std::strcmp(argv[1], "--save-session") == 0;
    const bool opening = argc == 5 && std::strcmp(argv[1], "--open-session") == 0;
    if (argc != 2 && !saving && !opening) {
        std::printf(
            "usage: %s <plug-in module> | --golden |\n"
            "       --save-session|--open-session <module> <chunk file> <render file>\n",
            argc > 0 ? argv[0] : "tolvanexa_vst_host");
        return 2;
    }
    Module module;
    if (golden) {
        checkGoldenDigests();
    } else if (saving || opening) {
        // The && keeps this order: vstPluginMain is looked at only after a successful load, and
        // the session runs only when it is there. loadModule prints its own message and does not
        // report a failed check, so the else branch has to count the failure.
        if (loadModule(argv[2], module) && CHECK(module.vstPluginMain != nullptr))
            runSession(module, saving, argv[3], argv[4]);
        else
            ++failedCount;
    } else if (loadModule(argv[1], module) && CHECK(module.vstPluginMain != nullptr)) {
        // The checks share nothing but the module and the host's globals: each creates and closes
        // its own effects, and checkEntryPoints puts the version answer back before it returns.
        checkEntryPoints(module);
        checkIdentity(module);
        checkTexts(module);
        checkParameters(module);
        checkCanDo(module);
        checkChunk(module);
        checkProcessing(module);
        checkTwoInstances(module);
    } else {
        // Without this a module that can't be loaded would end with no failures counted and an
        // exit code of 0.
        ++failedCount;
    }
    std::printf("%d passed, %d failed\n", passedCount, failedCount);
    return failedCount == 0 ? 0 : 1;
}
