// CUPS filter entry of the colour raster filter.
#include "rastertoMarvekColor.h"

int main(int argc, char* argv[])
{
    return RasterToMarvekColorMain(argc, argv);
}
