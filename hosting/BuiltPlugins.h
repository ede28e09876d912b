// Where this build put the plug-ins, for the programs that test and measure them in place:
// the tests, the soak, the fuzzers and the peer benchmark. The renderer finds its own.
#pragma once

namespace tolvanexa::hosting {

const char* builtVstModulePath();

}  // namespace tolvanexa::hosting
