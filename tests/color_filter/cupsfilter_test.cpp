// The colour sample through the real CUPS chain with the shipped colour PPDs
// and the built filter: the stream decodes, and its planes are what the
// colour library makes of the raster CUPS gave the filter.
#include <gtest/gtest.h>

#include <cups/raster.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <span>
#include <sstream>
#include <string>

#include "gdi_decode.h"
#include "pipeline_test_util.h"

using namespace pipeline_test;

namespace {

// A file that cannot be opened gives an empty string rather than an error, so a missing output
// shows up later, as a failed decode or an absent PAGE line.
std::string Slurp(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Owns one temporary directory, which holds the log, the printer stream and the raster of a single
// case. The destructor deletes it, so a Chain must not be copied: the first copy to go would take
// the files from the other.
struct Chain {
    std::string dir;
    Chain()
    {
        // mkdtemp writes the final name over the X's, so this has to be a writable array, not a
        // pointer to a literal.
        char tmpl[] = "/tmp/marvek-colour-chain-XXXXXX";
        dir = mkdtemp(tmpl);
    }
    ~Chain()
    {
        std::string cmd = "rm -rf '" + dir + "'";
        if (std::system(cmd.c_str()) != 0)
            ADD_FAILURE() << "could not remove " << dir;
    }
    // Runs the chain down to `finalType` ("" for the printer stream).
    int Run(const std::string& ppd, const std::string& options, const std::string& out,
            const std::string& finalType = "")
    {
        std::string cmd = std::string(MARVEK_CUPSFILTER_CHAIN) + " -B '" + MARVEK_BUILD_DIR + "' -p '" + ppd +
                          "' -E MARVEK_VIREOLIB='" + VIREOLIB_PATH + "' -t colour -L '" + dir + "/log'";
        if (!options.empty())
            cmd += " -o '" + options + "'";
        if (!finalType.empty())
            cmd += " -m " + finalType;
        // MARVEK_COLOUR_SAMPLE is joined to its neighbours at compile time and so must be a string
        // literal. Descriptor 4 is the CUPS side channel; closing it keeps the chain from
        // inheriting whatever the test process has open there.
        cmd += " '" MARVEK_COLOUR_SAMPLE "' '" + out + "' 4>&-";
        return std::system(cmd.c_str());
    }
};

// The page CUPS rasterised, as the filter lays it out on a w x h page.
bool ReadRasterPage(const std::string& path, uint32_t w, uint32_t h, Image& im)
{
    int fd = open(path.c_str(), O_RDONLY);
    cups_raster_t* r = cupsRasterOpen(fd, CUPS_RASTER_READ);
    cups_page_header2_t hd;
    bool ok = cupsRasterReadHeader2(r, &hd);
    if (ok) {
        const bool rgb = hd.cupsColorSpace == CUPS_CSPACE_RGB;
        im.width = w;
        im.height = h;
        im.colorType = rgb ? HAZEL_RGB : HAZEL_GREY;
        const size_t lineBytes = im.bytesPerLine();
        // Lines the raster does not reach keep 0xFF when the page is taller than the raster.
        im.bytes.assign(lineBytes * h, 0xFF);
        // Sized for the larger of two uses: the read fills cupsBytesPerLine bytes and the copy
        // takes lineBytes. A narrower raster thus leaves 0xFF at the right edge, and a wider one
        // is cut there.
        Bytes line(std::max<size_t>(hd.cupsBytesPerLine, lineBytes), 0xFF);
        for (uint32_t y = 0; y < hd.cupsHeight && ok; y++) {
            ok = cupsRasterReadPixels(r, line.data(), hd.cupsBytesPerLine) == hd.cupsBytesPerLine;
            // Raster lines below the page are still read, to keep the stream in step and notice a
            // short read, but are not stored.
            if (y < h)
                memcpy(im.bytes.data() + y * lineBytes, line.data(), lineBytes);
        }
    }
    // Closing the raster stream does not close the descriptor beneath it, so both calls are
    // needed, in this order.
    cupsRasterClose(r);
    close(fd);
    return ok;
}

TEST(ColorCupsfilter, ColourSampleThroughTheShippedPpds)
{
    struct Case {
        const char* ppd;
        const char* options;
        gdi_decode::Platform platform;
        bool colour;
    } cases[] = {
        {"Marvek-Tansy-Series.ppd", "", gdi_decode::Platform::Z, true},
        {"Marvek-Begonia-Series.ppd", "", gdi_decode::Platform::M, true},
        {"Marvek-Zinnia-Series.ppd", "ColorModel=Gray", gdi_decode::Platform::Z, false},
    };
    Library lib;
    ASSERT_TRUE(lib.entry) << dlerror();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ppd);
        const std::string ppd = std::string(MARVEK_PPD_DIR) + "/" + c.ppd;
        Chain chain;
        ASSERT_EQ(chain.Run(ppd, c.options, chain.dir + "/job.prn"), 0) << Slurp(chain.dir + "/log");
        std::string log = Slurp(chain.dir + "/log");
        // CUPS page accounting: page number, then copies.
        EXPECT_NE(log.find("PAGE: 1 1"), std::string::npos) << log;
        EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;

        std::string stream = Slurp(chain.dir + "/job.prn");
        gdi_decode::Result d = gdi_decode::decode(
            std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(stream.data()), stream.size()));
        ASSERT_TRUE(d.ok) << d.error << " at " << d.error_offset;
        EXPECT_EQ(d.platform, c.platform);
        ASSERT_EQ(d.pages.size(), 1u);
        const gdi_decode::Page& page = d.pages[0];
        EXPECT_EQ(page.colour, c.colour);

        // The same document stopped before the filter: its raster, converted
        // by the library directly, must give the decoded planes.
        ASSERT_EQ(chain.Run(ppd, c.options, chain.dir + "/job.ras", "application/vnd.cups-raster"), 0);
        Image im;
        // The size comes from the decoded page, so the raster is laid out exactly as wide and high
        // as what the filter sent.
        ASSERT_TRUE(ReadRasterPage(chain.dir + "/job.ras", page.width, page.height, im));
        CMS_SETTINGS settings = DefaultSettings();
        Planes want;
        ASSERT_TRUE(LibraryPlanes(lib, im, settings, want));
        // A grey page is compared in plane 3 alone.
        for (int q = c.colour ? 0 : 3; q < 4; q++)
            EXPECT_TRUE(page.planes[q] == want.plane[q]) << "plane " << q;
        // Two blank pages would also compare equal, so at least one nonzero byte is required.
        bool inked = false;
        for (int q = 0; q < 4; q++)
            inked = inked || std::any_of(page.planes[q].begin(), page.planes[q].end(), [](uint8_t b) { return b; });
        EXPECT_TRUE(inked) << "the page carries toner";
    }
}

}  // namespace
