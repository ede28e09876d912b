// The loader against bundles built for macOS: each export of the fixture exercises one thing
// the loader must get right, through both kinds of fixups lld writes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "FixturePaths.h"
#include "macholoader/MachOImage.h"

namespace {

using macholoader::Image;

// The callers pass the type the fixture's export really has, since the cast checks nothing. A
// missing export is recorded here but does not stop the caller, and the image must outlive the
// pointer returned.
template <typename F>
F* function(const Image& image, const char* name) {
    void* address = image.Symbol(name);
    EXPECT_NE(address, nullptr) << name;
    return reinterpret_cast<F*>(address);
}

// Fixture.bundle uses rebase and bind opcodes; FixtureChained.bundle chained fixups.
class LoadedFixture : public testing::TestWithParam<const char*> {
protected:
    // Each test gets its own load. A fatal failure here makes gtest skip the test body, so the
    // bodies use mImage without checking it.
    void SetUp() override {
        std::string error;
        mImage = Image::Open(FixturePath(GetParam()), error);
        ASSERT_NE(mImage, nullptr) << error;
    }
    std::unique_ptr<Image> mImage;
};

TEST_P(LoadedFixture, RunsInitialisersAndFixesUpPointers) {
    EXPECT_EQ(function<int()>(*mImage, "FixtureInitialised")(), 42);
    // Two indexes are read, so one pointer that happens to be right is not enough.
    EXPECT_STREQ(function<const char*(int)>(*mImage, "FixtureName")(0), "alpha");
    EXPECT_STREQ(function<const char*(int)>(*mImage, "FixtureName")(2), "gamma");
    EXPECT_EQ(function<int(int, int)>(*mImage, "FixtureApply")(0, 21), 42);
    EXPECT_EQ(function<int(int, int)>(*mImage, "FixtureApply")(1, 7), 49);
}

TEST_P(LoadedFixture, CatchesItsOwnExceptions) {
    // The expected result is the length of the thrown text, 8 for "thrown 7" and 12 for "thrown
    // 12345", so the message has to survive the throw.
    auto catchOne = function<int(int)>(*mImage, "FixtureCatch");
    EXPECT_EQ(catchOne(-1), 0);
    EXPECT_EQ(catchOne(7), int(std::strlen("thrown 7")));
    EXPECT_EQ(catchOne(12345), int(std::strlen("thrown 12345")));
    // Each frame left runs its destructor.
    auto unwind = function<int(int)>(*mImage, "FixtureUnwindFrames");
    // The count includes the outermost frame: depth 0 expects 1 and depth 40 expects 41.
    for (int depth : {0, 1, 5, 40})
        EXPECT_EQ(unwind(depth), depth + 1) << "depth " << depth;
}

TEST_P(LoadedFixture, SystemCallsBehaveAsOnMacOS) {
    EXPECT_EQ(function<int()>(*mImage, "FixtureErrnoOfMissingFile")(), ENOENT);

    char text[64] = {};
    EXPECT_EQ(
        function<int(int, char*, size_t)>(*mImage, "FixtureStrerror")(ENOENT, text, sizeof text), 0)
        << "the XSI strerror_r answers 0";
    // The text expected is the host's own wording, so no message is spelled out here.
    EXPECT_STREQ(text, std::strerror(ENOENT));

    EXPECT_GE(function<int(const char*)>(*mImage, "FixtureWriteStderr")("fixture on stderr\n"), 0);

    // The host draws its number first. FixtureRand is given the same seed, 99, and must arrive at
    // the same number.
    srand(99);
    const int expected = rand();
    EXPECT_EQ(function<int(unsigned)>(*mImage, "FixtureRand")(99), expected);
}

// Each member of the printf family reads every argument where the image's calling convention
// puts it (Apple's arm64 stacks the variadic ones and passes va_list as a pointer to them) and
// writes where it was asked to.
TEST_P(LoadedFixture, PrintfFamilyReadsEveryArgument) {
    auto print = function<int(int, char*, size_t, FILE*, int)>(*mImage, "FixturePrint");
    // Floating-point, integer and string arguments are mixed, and -1234567890123 does not fit in
    // 32 bits, so an argument read from the wrong place or at the wrong width changes the text.
    // The whole is 44 characters long.
    const std::string expected = "3.142|   42|x|y|-1234567890123|2.5|beef|-0.2";
    // Forms 0 to 5 write into text, 6 to 9 into the temporary file, and 10 and 11 to stdout.
    enum { kIntoFile = 6, kToStdout = 10, kForms = 12 };  // the fixture's forms
    for (int form = 0; form < kForms; ++form) {
        SCOPED_TRACE("form " + std::to_string(form));
        char text[128] = {};
        std::unique_ptr<FILE, int (*)(FILE*)> file(std::tmpfile(), &std::fclose);
        ASSERT_NE(file, nullptr);
        // The capture has to begin before the call and is ended after it under the same condition.
        if (form >= kToStdout)
            testing::internal::CaptureStdout();
        const int count = print(form, text, sizeof text, file.get(), fileno(file.get()));
        std::string written = text;
        if (form >= kToStdout) {
            written = testing::internal::GetCapturedStdout();
        } else if (form >= kIntoFile) {
            // C wants a repositioning call between writing a stream and reading it back. The count
            // from fread sets the string's length, as fread adds no terminator.
            std::rewind(file.get());
            written.assign(text, std::fread(text, 1, sizeof text, file.get()));
        }
        EXPECT_EQ(count, int(expected.size()));
        EXPECT_EQ(written, expected);
    }
}

// On arm64 the image's long double is double, which glibc's long double functions do not take.
TEST_P(LoadedFixture, LongDoubleFunctionsTakeTheImagesFormat) {
    // The inputs and results, such as 1.5 giving 12.25, are exact in binary, so they can be
    // compared without a tolerance.
    auto longDouble = function<double(double)>(*mImage, "FixtureLongDouble");
    for (double value : {1.5, -0.375, 1000.0})
        EXPECT_EQ(longDouble(value), value * 8 + 0.25) << value;
}

TEST_P(LoadedFixture, InlineCharacterClassesReadTheTable) {
    auto classes = function<int(int)>(*mImage, "FixtureClasses");
    // The result is a mask: 1 for a digit, 2 for a letter, 4 for white space. 'Q' adds 8 and 16,
    // which 'a' lacks, making 26.
    struct Case {
        int c, expected;
    } cases[] = {{'7', 1}, {'a', 2}, {'Q', 2 | 8 | 16}, {' ', 4}, {'\n', 4}, {'-', 0}, {200, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(classes(c.c), c.expected) << "character " << c.c;
}

TEST_P(LoadedFixture, LocksOnceAndConditionsWork) {
    // call_once ran once (1) and the timed wait timed out (10).
    EXPECT_EQ(function<int()>(*mImage, "FixtureLocks")(), 11);
    // The second call would show a lock left held by the first.
    EXPECT_EQ(function<int()>(*mImage, "FixtureLocks")(), 11);
}

TEST_P(LoadedFixture, PthreadObjectsKeepTheirMacOSLayouts) {
    EXPECT_EQ(function<int()>(*mImage, "FixturePthreads")(), 1 | 2 | 4);
}

TEST_P(LoadedFixture, AllocatesThroughTheHostsMalloc) {
    void* p = function<void*(size_t)>(*mImage, "FixtureAllocate")(100);
    ASSERT_NE(p, nullptr);
    std::free(p);  // the same heap
    EXPECT_EQ(function<int()>(*mImage, "FixtureNewDelete")(), 7);
}

TEST_P(LoadedFixture, WeakImportsThatNothingProvidesAreNull) {
    // A missing import that is not weak differs: it lets the image load and ends the process when
    // called, as ACalledMissingImportNamesItself checks.
    EXPECT_EQ(function<int()>(*mImage, "FixtureWeakMissingIsNull")(), 1);
}

TEST_P(LoadedFixture, UnknownSymbolsAreNull) {
    EXPECT_EQ(mImage->Symbol("NoSuchExport"), nullptr);
    EXPECT_EQ(mImage->Symbol(""), nullptr);
    EXPECT_EQ(mImage->Symbol("Fixture"), nullptr) << "a prefix of exports is no export";
}

// FixturePath turns these names into paths. A bundle added here needs all the exports the tests
// above call.
INSTANTIATE_TEST_SUITE_P(Fixups, LoadedFixture, testing::Values("Fixture", "FixtureChained"));

TEST(MachOImage, RunsExitHandlersAtUnload) {
    // Declared outside the block because the image writes through this pointer while it is being
    // destroyed at the closing brace.
    int flag = 0;
    {
        std::string error;
        auto image = Image::Open(FixturePath("Fixture"), error);
        ASSERT_NE(image, nullptr) << error;
        function<void(int*)>(*image, "FixtureFlagAtUnload")(&flag);
        EXPECT_EQ(flag, 0);
    }
    EXPECT_EQ(flag, 1);
}

TEST(MachOImage, TwoLoadsAreIndependent) {
    std::string error;
    auto first = Image::Open(FixturePath("Fixture"), error);
    auto second = Image::Open(FixturePath("Fixture"), error);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first->Symbol("FixtureCatch"), second->Symbol("FixtureCatch"));
    // Throwing in the second image after the first is gone shows that unloading one leaves the
    // other's exception handling in place.
    first.reset();
    EXPECT_EQ(function<int(int)>(*second, "FixtureCatch")(3), int(std::strlen("thrown 3")));
}

TEST(MachOImage, RoutesImportsThroughTheHostsResolver) {
    // Static, so that the lambdas reach it without capturing; a lambda with captures could not
    // become the plain function pointer returned below.
    static int mallocCalls = 0;
    macholoader::LoadOptions options;
    options.resolveImport = [](std::string_view library, std::string_view symbol) -> void* {
        if (library == "/usr/lib/libSystem.B.dylib" && symbol == "malloc")
            return reinterpret_cast<void*>(+[](size_t size) {
                ++mallocCalls;
                return std::malloc(size);
            });
        // Null declines every other import, and the image must load and run all the same.
        return nullptr;
    };
    std::string error;
    auto image = Image::Open(FixturePath("Fixture"), options, error);
    ASSERT_NE(image, nullptr) << error;
    // Loading may already have called malloc, so only the difference counts: at least one call for
    // each of the next two lines.
    const int before = mallocCalls;
    function<int()>(*image, "FixtureNewDelete")();  // the image's own operator new
    std::free(function<void*(size_t)>(*image, "FixtureAllocate")(8));
    EXPECT_GE(mallocCalls - before, 2);
}

TEST(MachOImage, OpensABundleFolder) {
    // An array rather than a pointer to a literal, as mkdtemp writes the final name over the Xs.
    char folder[] = "/tmp/macholoader-bundle-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string root = std::string(folder) + "/Thing.component";
    // Parents come first, because mkdir makes one level at a time.
    for (const std::string& dir : {root, root + "/Contents", root + "/Contents/MacOS"})
        ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    // The executable's name differs from the folder's, so it can only be found through the plist.
    // The temporary stream closes at the end of the statement, before Open reads the file.
    std::ofstream(root + "/Contents/Info.plist")
        << "<plist><dict><key>CFBundleExecutable</key>\n  <string>Inner</string></dict></plist>";
    {
        std::ifstream in(FixturePath("Fixture"), std::ios::binary);
        std::ofstream(root + "/Contents/MacOS/Inner", std::ios::binary) << in.rdbuf();
    }
    std::string error;
    auto image = Image::Open(root, error);
    ASSERT_NE(image, nullptr) << error;
    EXPECT_EQ(function<int()>(*image, "FixtureInitialised")(), 42);
    image.reset();
    std::remove((root + "/Contents/MacOS/Inner").c_str());
    std::remove((root + "/Contents/Info.plist").c_str());
    // Deepest first, because rmdir removes only empty directories.
    for (const std::string& dir :
         {root + "/Contents/MacOS", root + "/Contents", root, std::string(folder)})
        rmdir(dir.c_str());
}

TEST(MachOImage, RefusesThreadLocalVariables) {
    std::string error;
    EXPECT_EQ(Image::Open(FixturePath("ThreadLocal"), error), nullptr);
    EXPECT_NE(error.find("thread-local"), std::string::npos) << error;
}

TEST(MachOImageDeathTest, ACalledMissingImportNamesItself) {
    std::string error;
    auto image = Image::Open(FixturePath("Fixture"), error);
    ASSERT_NE(image, nullptr) << error;
    auto call = function<int()>(*image, "FixtureCallMissing");
    // The call runs in a child process whose stderr must match this regular expression, hence the
    // escaped parentheses.
    EXPECT_DEATH(call(),
                 "the image called _tolvanexa_fixture_missing \\(from "
                 "/usr/lib/libTolvanexaFixtureMissing.dylib\\)");
}

}  // namespace
