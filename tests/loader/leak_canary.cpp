// Leaks one block on purpose. Run under the same sanitizer options as the
// loader tests, it proves that LeakSanitizer really runs under CTest: if it
// were disabled (for instance by a ptrace restriction), this would pass
// silently and so would every real leak.
#include <cstdlib>

void *volatile lostBlock;

int main()
{
    lostBlock = std::malloc(42);
    lostBlock = nullptr;
    return 0;
}
