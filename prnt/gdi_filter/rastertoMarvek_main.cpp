// CUPS filter entry of the monochrome raster filter.
#include "rastertoMarvek.h"

int main(int argc, char* argv[])
{
    return RasterToMarvekMain(argc, argv);
}
