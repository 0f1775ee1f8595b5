// Process-wide state that the page utilities read and write; the filters get
// it from the stream library.
#include <cstdint>

uint64_t gImageCoverage = 0;
uint64_t gImageChecksum = 0;
char prntLastError[1024];
char gPPDFile[1024];
