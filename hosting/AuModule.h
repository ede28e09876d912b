// Registers TolvanexaMono with the Component Manager stand-in from any of its builds: the
// Linux library (dlopen, its entry), or the macOS bundle run through the Mach-O loader, by its
// Component Manager entry or by its factory's plug-in interface. Hosts then open instances with
// OpenAComponent and drive them with the same calls whichever way it was loaded.
#pragma once

#include <CoreServices/CoreServices.h>

#include <memory>
#include <string>

#include "macholoader/MachOImage.h"

namespace tolvanexa::hosting {

enum class AuModuleForm { Library, BundleEntry, BundleFactory };

struct AuModuleChoice {
    AuModuleForm form = AuModuleForm::Library;
    std::string path;
};

// The environment variable that names the module for test programs: "library:PATH",
// "bundle-entry:PATH" or "bundle-factory:PATH".
inline constexpr char kAuModuleVariable[] = "TOLVANEXA_AU_MODULE";

// Parses a choice as kAuModuleVariable spells it; false for anything else.
bool ParseAuModuleChoice(const std::string& text, AuModuleChoice& choice);
// kAuModuleVariable's choice, or the library at defaultLibrary when it is unset. Throws
// std::runtime_error when it is set but malformed.
AuModuleChoice AuModuleChoiceFromEnvironment(const std::string& defaultLibrary);
const char* AuModuleFormName(AuModuleForm form);

class AuModule {
public:
    // Host thread. Null with the reason in error when the module cannot be loaded or lacks
    // its entry. options reach the Mach-O loader (bundle forms only). The factory form finds
    // the factory by the name the bundle's Info.plist gives it, as a Mac host does.
    static std::unique_ptr<AuModule> Register(const AuModuleChoice& choice, std::string& error,
                                              const macholoader::LoadOptions& options = {});
    // Unregisters and unloads: close every instance first.
    ~AuModule();
    AuModule(const AuModule&) = delete;
    AuModule& operator=(const AuModule&) = delete;

    Component component() const { return mComponent; }
    // The Component Manager entry of the library or bundle, null for the factory form.
    ComponentRoutineUPP entry() const { return mEntry; }
    const AuModuleChoice& choice() const { return mChoice; }

private:
    AuModule() = default;

    AuModuleChoice mChoice;
    Component mComponent = nullptr;
    ComponentRoutineUPP mEntry = nullptr;
    // Shared, not unique: its deleter is made only where the loader is built in.
    std::shared_ptr<macholoader::Image> mImage;
};

}  // namespace tolvanexa::hosting
