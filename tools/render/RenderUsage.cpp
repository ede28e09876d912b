/*
 * Builds the whole help text as one string. The effect's settings are generated from the parameter
 * table, the same one the option parser takes their names and ranges from, so those entries follow
 * it. The other option texts are fixed and have to be edited along with the parser. The caller
 * supplies the program name, which appears in the usage line and in each example.
 */
#include <cstdio>
#include <sstream>
#include <string>

#include "Parameters.h"
#include "RenderOptions.h"

namespace tolvanexa::render {

namespace {

// "  --thresh   V        Thresh, 0 to 1, default 1." and what the value means, wrapped under
// the column where the other options' texts start.
std::string parameterUsage(const ParameterDescription& parameter) {
    // Offset of the text from the start of the line: two spaces, two dashes, eight for the option,
    // a space, V and eight spaces make 2 + 2 + 8 + 1 + 1 + 8 = 22. The format of head has to give
    // the same sum, or wrapped lines no longer line up.
    constexpr std::size_t kTextColumn = 22;
    constexpr std::size_t kLineWidth = 80;
    char head[96];
    // %-8s pads a short option but doesn't cut a long one, so a name over eight characters would
    // push its text to the right. The whole head has to fit in 95 characters.
    std::snprintf(head, sizeof head, "  --%-8s V        %s, %g to %g, default %g.",
                  parameter.option, parameter.name, double(parameter.minValue),
                  double(parameter.maxValue), double(parameter.defaultValue));
    // Finished lines collect in text, while line is the one being filled. It starts as head, so
    // the meaning continues right after the default.
    std::string text;
    std::string line = head;
    // Splitting on whitespace turns runs of spaces and line breaks in the meaning into single
    // spaces.
    std::istringstream words(parameter.meaning);
    for (std::string word; words >> word;) {
        // The 1 is the space before the word; the newline isn't counted. A line of 74 characters
        // takes a five-letter word to reach exactly 80, while a six-letter one wraps. Words are
        // never split, so one longer than the room after the indent would run past the width.
        if (line.size() + 1 + word.size() > kLineWidth) {
            text += line + "\n";
            // One short of the column because the append below puts a space before each word: 21 +
            // 1 = 22.
            line.assign(kTextColumn - 1, ' ');
        }
        line += ' ' + word;
    }
    // The last line is still in line here, even when the meaning is empty and head is all there
    // is.
    return text + line + "\n";
}

}  // namespace

std::string renderUsage(const std::string& programName) {
    std::string parameters;
    for (const ParameterDescription& parameter : kParameterTable)
        parameters += parameterUsage(parameter);
    // Adjacent literals merge by themselves, but a + needs a std::string on one side. Limits,
    // format names and defaults are typed out in this text: changing the 65536 in parseBlockSize,
    // a list given to checkedChoice, the gain limits or the default block size of 512 means
    // changing it here as well. Lines are wrapped by hand, with option texts at the column
    // parameterUsage uses.
    return "Usage: " + programName + " [options] INPUT OUTPUT\n" +
           "Runs the Tolvanexa compressor and gate on an audio file, the way a host does.\n"
           "\n"
           "Effect settings (normalised as hosts show them):\n" +
           parameters +
           "  The gate closes quickly only with Release well below Attack (e.g. Release\n"
           "  0.25 at the default Attack 0.5); otherwise it hardly closes at all.\n"
           "  --preset FILE       load settings from a .fxp preset, or with --au from an\n"
           "                      .aupreset (options above override); starting points\n"
           "                      are in the source tree's presets/: drums.fxp,\n"
           "                      vocal.fxp, gentle-bus.fxp\n"
           "  --save-preset FILE  write the settings as .fxp (any form) or .aupreset (--au);\n"
           "                      needs no INPUT, so it also converts presets\n"
           "\n"
           "Plug-in:\n"
           "  --plugin LIB.so     VST library to host (default: the one built with this\n"
           "                      program)\n"
           "  --au [LIB.so]       host the Audio Unit form instead (any channel count); a\n"
           "                      macOS bundle (BUNDLE.component) runs here too\n"
           "  --block N           frames per processing call, 1 to 65536 (default 512)\n"
           "  --double            use the 64-bit processing path (VST form)\n"
           "\n"
           "Files (WAV, AIFF, FLAC, Ogg Vorbis, Opus, MP3):\n"
           "  --format F          wav|aiff|flac|ogg|opus|mp3 (default: from OUTPUT's\n"
           "                      extension, one of these or .aif, .aifc, .oga; without\n"
           "                      one, the input's); Opus takes 8, 12, 16, 24 or 48 kHz,\n"
           "                      MP3 8 to 48 kHz and 1 or 2 channels\n"
           "  --bits B            16|24|32|float|double (default: the input's); float and\n"
           "                      double keep samples beyond full scale, which 16, 24 and\n"
           "                      32 clip (the summary counts them, a warning says so)\n"
           "  --quality Q         Ogg, Opus and MP3: 0 (smallest file) to 1 (best sound)\n"
           "                      (default: the codec's own)\n"
           "  --gain DB           change the level after the effect by DB decibels, -100\n"
           "                      to 40; the summary and the file get the changed level\n"
           "                      (e.g. --gain -6 keeps lifted transients in a 16-bit file)\n"
           "  --plot FILE.png     draw input level, output level and gain reduction\n"
           "  --force             replace existing output files (never the input)\n"
           "  --demo-input FILE   write the built-in demo signal (drum hits over a noise\n"
           "                      floor) as a WAV file\n"
           "  -q, --quiet         no progress bar and no summary\n"
           "  -h, --help          this text\n"
           "\n"
           "The VST form is stereo: a mono input is fed to both channels and the output is\n"
           "stereo. Outputs appear only when the whole render succeeded.\n"
           "\n"
           "Examples:\n"
           "  " +
           programName +
           " drums.wav drums-gated.wav --gate 0.4 --release 0.25\n"
           "  " +
           programName +
           " mix.flac mix-comp.flac --thresh 0.4 --attack 0.2 --plot mix.png\n"
           "  " +
           programName +
           " voice.wav voice.ogg --preset vocal.fxp --release 0.7\n"
           "  " +
           programName +
           " --thresh 0.3 --gate 0.2 --save-preset tight.fxp\n"
           "  " +
           programName +
           " --au surround.wav surround-out.wav --thresh 0.5\n"
           "\n"
           "Exit codes:\n"
           "  0  done\n"
           "  1  render failed midway (read, write or plot error); no output left behind\n"
           "  2  bad command line: unknown option, value unparsable or out of range, or an\n"
           "     output extension that names no format written here\n"
           "  3  input missing or unreadable, unsupported format or channel count\n"
           "  4  output exists (use --force), is the input, or cannot be written so\n"
           "  5  plug-in missing, not loadable or refusing the setup\n"
           "  6  preset unreadable, malformed or for another plug-in\n"
           "  On SIGINT, SIGTERM or any other signal that ends it, the program removes its\n"
           "  partial output and ends by that signal (a shell shows 130 or 143); a signal\n"
           "  ignored when it started (nohup, a script's background job) stays ignored.\n"
           "  SIGKILL cannot be caught: it leaves a hidden .OUTPUT.partial-XXXXXX beside\n"
           "  the output, to delete by hand.\n";
}

}  // namespace tolvanexa::render
