/*
 * Turns a module choice into a registered component and undoes the registration when the owning
 * object dies. A text such as an environment value is split into a form and a path, and Register
 * follows the form: a library is registered by path, while a bundle is opened through the Mach-O
 * loader, if built in, and its entry or factory is registered. Failures come back as null plus a
 * message; only a malformed environment value throws.
 */
#include "AuModule.h"

#include <AudioUnit/AudioComponentRegistration.h>
#include <dlfcn.h>

#include <cstdlib>
#include <stdexcept>

#include "macholoader/BundleInfo.h"

#include "TolvanexaMonoRegistration.h"

namespace tolvanexa::hosting {

namespace {

struct FormPrefix {
    AuModuleForm form;
    const char* prefix;
};
constexpr FormPrefix kForms[] = {{AuModuleForm::Library, "library:"},
                                 {AuModuleForm::BundleEntry, "bundle-entry:"},
                                 {AuModuleForm::BundleFactory, "bundle-factory:"}};

// Casts an address from a symbol lookup to a function type. A null address stays null, so callers
// can test the result.
template <typename Function>
Function symbolAs(void* address) {
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(address));
}

}  // namespace

// "library:a.so" is longer than the 8-character prefix and starts with it, so the form is Library
// and the path "a.so". A prefix with no path after it is refused, and choice is left untouched on
// failure.
bool ParseAuModuleChoice(const std::string& text, AuModuleChoice& choice) {
    for (const FormPrefix& f : kForms) {
        const std::string prefix = f.prefix;
        if (text.size() > prefix.size() && text.compare(0, prefix.size(), prefix) == 0) {
            choice = {f.form, text.substr(prefix.size())};
            return true;
        }
    }
    return false;
}

AuModuleChoice AuModuleChoiceFromEnvironment(const std::string& defaultLibrary) {
    const char* text = std::getenv(kAuModuleVariable);
    // An empty variable counts as unset. The default is a bare path, taken as it is without a
    // prefix.
    if (!text || !*text)
        return {AuModuleForm::Library, defaultLibrary};
    AuModuleChoice choice;
    if (!ParseAuModuleChoice(text, choice))
        throw std::runtime_error(std::string(kAuModuleVariable) + "=" + text +
                                 " is not library:PATH, bundle-entry:PATH or bundle-factory:PATH");
    return choice;
}

const char* AuModuleFormName(AuModuleForm form) {
    switch (form) {
        case AuModuleForm::BundleEntry:
            return "the bundle's Component Manager entry";
        case AuModuleForm::BundleFactory:
            return "the bundle's factory";
        default:
            return "the library";
    }
}

// The early returns destroy a module whose mComponent is still null, so its destructor unregisters
// nothing.
std::unique_ptr<AuModule> AuModule::Register(const AuModuleChoice& choice, std::string& error,
                                             const macholoader::LoadOptions& options) {
    std::unique_ptr<AuModule> module(new AuModule);
    module->mChoice = choice;
    ComponentDescription description = kTolvanexaMonoDescription;
    if (choice.form == AuModuleForm::Library) {
        const char* failure = nullptr;
        module->mComponent = RegisterComponentLibrary(choice.path.c_str(), kTolvanexaMonoEntryName,
                                                      &description, &failure);
        if (!module->mComponent) {
            error = "cannot register " + choice.path + ": " + (failure ? failure : "?");
            return nullptr;
        }
        // The library is loaded already: this finds it and its entry.
        if (void* library = dlopen(choice.path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD)) {
            module->mEntry = symbolAs<ComponentRoutineUPP>(dlsym(library, kTolvanexaMonoEntryName));
            // Gives back only the reference taken by the dlopen above; mEntry relies on the
            // registration to keep the library loaded.
            dlclose(library);
        }
        return module;
    }
#if TOLVANEXA_WITH_MACHO_LOADER
    // The module keeps the image because the entry or factory registered below is code inside it.
    module->mImage = macholoader::Image::Open(choice.path, options, error);
    if (!module->mImage)
        return nullptr;
    // Holds the name being looked up, so that the failure message below can quote it for either
    // form.
    std::string symbol = kTolvanexaMonoEntryName;
    if (choice.form == AuModuleForm::BundleEntry) {
        module->mEntry = symbolAs<ComponentRoutineUPP>(module->mImage->Symbol(symbol));
        if (module->mEntry)
            module->mComponent =
                RegisterComponent(&description, module->mEntry, 0, nullptr, nullptr, nullptr);
    } else {
        // As a Mac host finds it: by the name the bundle's Info.plist gives its factory.
        symbol = macholoader::BundleInfoString(choice.path, "factoryFunction");
        if (symbol.empty()) {
            error = choice.path + ": Contents/Info.plist names no factoryFunction";
            return nullptr;
        }
        if (const auto factory =
                symbolAs<AudioComponentFactoryFunction>(module->mImage->Symbol(symbol)))
            module->mComponent = RegisterComponentFactory(&description, factory);
    }
    // Null here means either that the symbol was not found or that the registration was refused.
    if (!module->mComponent) {
        error = choice.path + ": no " + symbol + " to register";
        return nullptr;
    }
    return module;
#else
    (void)options;
    error = "this build has no Mach-O loader (it needs the macOS toolchain)";
    return nullptr;
#endif
}

// The body runs before the members are destroyed, so the component is unregistered while mImage
// still holds its code.
AuModule::~AuModule() {
    if (mComponent)
        UnregisterComponent(mComponent);
}

}  // namespace tolvanexa::hosting
