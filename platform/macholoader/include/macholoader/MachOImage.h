// Loads a macOS bundle or dynamic library into this Linux process and runs it: the x86_64 slice
// in an x86_64 process, the arm64 slice in an aarch64 one. The calling conventions of each
// pair agree but for variadic arguments and long double on arm64, so the image's code runs as it
// is once its segments are mapped, its pointers fixed up and its imports bound to stand-ins.
// libSystem imports go to glibc (through shims where macOS differs), framework imports to the
// MacFrameworks stand-in library, the unwinder's to a private copy of libunwind that reads the
// image's own unwind tables. An import nothing provides is bound to a stub that names it and
// aborts when called; a weak one to null.
//
// Open and Close load code and allocate: never on an audio thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace macholoader {

struct LoadOptions {
    // Asked first for every import: the install name of the library the image imports it
    // from and the symbol's C name (without the Mach-O leading underscore). Null falls back to
    // the loader's own resolution.
    std::function<void*(std::string_view library, std::string_view symbol)> resolveImport;
    // The stand-in framework library; empty means the one this build made.
    std::string frameworksLibrary;
};

class Image {
public:
    // Opens a bundle folder (Contents/MacOS/<CFBundleExecutable>) or a Mach-O file. Returns
    // null with the reason in error when the file cannot be loaded; never crashes on a bad
    // file.
    static std::unique_ptr<Image> Open(const std::string& path, const LoadOptions& options,
                                       std::string& error);
    static std::unique_ptr<Image> Open(const std::string& path, std::string& error) {
        return Open(path, LoadOptions{}, error);
    }

    // Runs the image's terminators and unmaps it.
    ~Image();
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    // The address of an exported symbol by its C name, or null.
    void* Symbol(std::string_view name) const;
    // The mapped image: its mach header.
    const void* Base() const;

    struct State;

private:
    explicit Image(std::unique_ptr<State> state);
    std::unique_ptr<State> mState;
};

}  // namespace macholoader
