// Writes the bundle's description at build time from the parameter table and the port layout,
// so the names, defaults and ranges hosts read are those the plug-in runs with.
//   tolvanexa_lv2_turtle <bundle folder> <binary file name>
// writes manifest.ttl and tolvanexa.ttl into the folder; exit 1 when a file cannot be written.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "Parameters.h"
#include "TolvanexaLv2Ports.h"

namespace {

using namespace tolvanexa;
using namespace tolvanexa::lv2;

const char* const kPrefixes =
    "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
    "@prefix foaf: <http://xmlns.com/foaf/0.1/> .\n"
    "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
    "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
    "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n\n";

// A Turtle decimal or double that reads back as exactly this float.
std::string number(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", double(value));
    std::string written = text;
    if (written.find_first_of(".e") == std::string::npos)
        written += ".0";
    return written;
}

std::string quoted(const std::string& text) {
    std::string result = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            result += '\\';
        result += c;
    }
    return result + "\"";
}

std::string portHead(uint32_t index, const char* kind, bool input, const char* symbol,
                     const char* name) {
    std::ostringstream port;
    port << "[\n        a lv2:" << (input ? "InputPort" : "OutputPort") << ", lv2:" << kind
         << " ;\n        lv2:index " << index << " ;\n        lv2:symbol " << quoted(symbol)
         << " ;\n        lv2:name " << quoted(name);
    return port.str();
}

std::string pluginDescription() {
    std::ostringstream ttl;
    ttl << kPrefixes << "<" << kPluginUri << ">\n"
        << "    a lv2:Plugin, lv2:CompressorPlugin, lv2:GatePlugin, doap:Project ;\n"
        << "    doap:name \"Tolvanexa\" ;\n"
        // The maker as hosts read it (lilv's author): DOAP names it the maintainer.
        << "    doap:maintainer [ foaf:name \"corvantide\" ] ;\n"
        << "    rdfs:comment \"A compressor combined with a noise gate, with linked stereo "
           "detection.\" ;\n"
        // Minor version 0 marks an experimental plug-in and an odd one a development version:
        // 2.0 is the first release of this form.
        << "    lv2:minorVersion 2 ;\n    lv2:microVersion 0 ;\n"
        << "    lv2:optionalFeature lv2:hardRTCapable ;\n"
        << "    lv2:port ";
    for (int i = 0; i < kNumberOfParameters; ++i) {
        const ParameterDescription& p = kParameterTable[i];
        ttl << portHead(uint32_t(i), "ControlPort", true, p.option, p.name) << " ;\n"
            << "        lv2:default " << number(p.defaultValue) << " ;\n"
            << "        lv2:minimum " << number(p.minValue) << " ;\n"
            << "        lv2:maximum " << number(p.maxValue) << " ;\n"
            << "        rdfs:comment " << quoted(p.meaning) << "\n    ] , ";
    }
    ttl << portHead(kGainPort, "ControlPort", false, kGainSymbol, kGainName) << " ;\n"
        << "        lv2:minimum " << number(kGainMinimumDb) << " ;\n"
        << "        lv2:maximum " << number(kGainMaximumDb) << " ;\n"
        << "        units:unit units:db ;\n"
        << "        lv2:portProperty lv2:connectionOptional ;\n"
        << "        rdfs:comment \"Gain of each block: the output peak over the input peak, in "
           "dB, of the channel with the lowest gain; 0 when the input is silent.\"\n    ]";
    for (const AudioPortDescription& audio : kAudioPorts)
        ttl << " , " << portHead(audio.index, "AudioPort", audio.input, audio.symbol, audio.name)
            << "\n    ]";
    ttl << " .\n";
    return ttl.str();
}

std::string manifest(const std::string& binary) {
    return std::string(kPrefixes) + "<" + kPluginUri + ">\n    a lv2:Plugin ;\n    lv2:binary <" +
           binary + "> ;\n    rdfs:seeAlso <tolvanexa.ttl> .\n";
}

bool write(const std::string& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    file.close();
    if (!file) {
        std::fprintf(stderr, "tolvanexa_lv2_turtle: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: tolvanexa_lv2_turtle <bundle folder> <binary file name>\n");
        return 1;
    }
    const std::string folder = std::string(argv[1]) + "/";
    const bool written = write(folder + "manifest.ttl", manifest(argv[2])) &&
                         write(folder + "tolvanexa.ttl", pluginDescription());
    return written ? 0 : 1;
}
