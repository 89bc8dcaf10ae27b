// Leaks one block on purpose. Its tests expect the leak checker to report it,
// so a checker that is silently off (an option, a ptrace limit, a missing
// runtime) fails the build's tests instead of passing every soak.
#include <cstdio>
#include <cstdlib>

void* volatile g_block;

int main() {
    g_block = std::malloc(4242);
    g_block = nullptr;
    std::puts("leak canary: 4242 bytes leaked");
    return 0;
}
