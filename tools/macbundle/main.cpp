// Writes the metadata of the macOS component bundle into a bundle folder:
//   tolvanexa-bundle-metadata VERSION BUNDLE_DIR INSTALL_NOTES_FILE
// BUNDLE_DIR/Contents/{Info.plist, PkgInfo, Resources/TolvanexaMono.rsrc}, then the notes.
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>

#include "BundleMetadata.h"
#include "TolvanexaMonoRegistration.h"

namespace {

// Replaces an existing file and writes the bytes unchanged, binary mode sparing them newline
// translation.
void writeFile(const std::string& path, const void* bytes, size_t size) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        throw std::runtime_error("cannot create " + path);
    const bool written = std::fwrite(bytes, 1, size, file) == size;
    // Closing comes first in the condition so the file is closed even after a short write. Its
    // result matters too, because buffered bytes may fail only when flushed.
    if (std::fclose(file) != 0 || !written)
        throw std::runtime_error("cannot write " + path);
}

void writeText(const std::string& path, const std::string& text) {
    writeFile(path, text.data(), text.size());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s VERSION BUNDLE_DIR INSTALL_NOTES_FILE\n", argv[0]);
        return 2;
    }
    using namespace tolvanexa::macbundle;
    try {
        const std::string version = argv[1];
        // The Contents and Resources folders must already exist, as fopen creates no directories.
        const std::string contents = std::string(argv[2]) + "/Contents";
        const Bytes resources = componentResourceFile();
        // The text is built before writeFile opens anything, so a malformed or mismatched version
        // throws with no file written.
        writeText(contents + "/Info.plist", infoPlist(version));
        writeText(contents + "/PkgInfo", pkgInfo());
        writeFile(contents + "/Resources/" + tolvanexa::kTolvanexaMonoBundleName + ".rsrc",
                  resources.data(), resources.size());
        writeText(argv[3], installNotes(version));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s\n", argv[0], error.what());
        return 1;
    }
    return 0;
}
