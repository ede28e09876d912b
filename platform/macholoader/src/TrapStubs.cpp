#include "TrapStubs.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace macholoader {

namespace {

// The code takes 10 + 10 + 2 = 22 bytes; the fixed size lets an index alone find a stub.
constexpr size_t kStubSize = 32;

[[noreturn]] void reportMissingImport(const char* message) {
    std::fprintf(stderr, "%s\n", message);
    std::fflush(stderr);
    std::abort();
}

#if defined(__x86_64__)
// movabs rdi, message; movabs rax, reportMissingImport; jmp rax. Reached by the image's call,
// so the stack is aligned for reportMissingImport as for any callee.
void writeStub(uint8_t* at, const char* message) {
    const auto text = reinterpret_cast<uint64_t>(message);
    const auto handler = reinterpret_cast<uint64_t>(&reportMissingImport);
    at[0] = 0x48, at[1] = 0xBF;
    std::memcpy(at + 2, &text, 8);
    at[10] = 0x48, at[11] = 0xB8;
    std::memcpy(at + 12, &handler, 8);
    at[20] = 0xFF, at[21] = 0xE0;
    std::memset(at + 22, 0xCC, kStubSize - 22);  // int3 padding
}
#elif defined(__aarch64__)
// ldr x0, message; ldr x16, reportMissingImport; br x16; brk #0; then the two addresses the
// loads read (pc-relative, in words).
void writeStub(uint8_t* at, const char* message) {
    const uint32_t code[] = {0x58000080, 0x580000B0, 0xD61F0200, 0xD4200000};
    const auto text = reinterpret_cast<uint64_t>(message);
    const auto handler = reinterpret_cast<uint64_t>(&reportMissingImport);
    std::memcpy(at, code, sizeof code);
    std::memcpy(at + 16, &text, 8);
    std::memcpy(at + 24, &handler, 8);
}
#endif

}  // namespace

TrapStubs::~TrapStubs() {
    if (mCode)
        munmap(mCode, mCodeSize);
}

size_t TrapStubs::Add(std::string message) {
    mMessages.push_back(std::move(message));
    return mMessages.size() - 1;
}

bool TrapStubs::Build() {
    if (mMessages.empty())
        return true;
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    mCodeSize = (mMessages.size() * kStubSize + page - 1) / page * page;
    void* code =
        mmap(nullptr, mCodeSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (code == MAP_FAILED)
        return false;
    mCode = code;
    for (size_t i = 0; i < mMessages.size(); ++i)
        writeStub(static_cast<uint8_t*>(mCode) + i * kStubSize, mMessages[i].c_str());
    if (mprotect(mCode, mCodeSize, PROT_READ | PROT_EXEC) != 0)
        return false;
    __builtin___clear_cache(static_cast<char*>(mCode), static_cast<char*>(mCode) + mCodeSize);
    return true;
}

void* TrapStubs::Address(size_t index) const {
    return static_cast<uint8_t*>(mCode) + index * kStubSize;
}

}  // namespace macholoader
