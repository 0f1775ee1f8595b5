// marvek-decode [--out DIR] FILE: checks a GDI printer stream record by
// record, decodes its pages and writes them as PNG files.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "gdi_decode.h"

namespace {

// Appends the whole input to data in chunks of up to 64 KiB; the name "-" selects standard input,
// which is left open at the end.
bool read_all(const char* name, std::vector<uint8_t>& data)
{
    FILE* f = std::strcmp(name, "-") == 0 ? stdin : std::fopen(name, "rb");
    if (!f)
        return false;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        data.insert(data.end(), buf, buf + n);
    // fread returns 0 at the end of the file and on an error alike, so ferror has to tell a short
    // read from a complete one, and has to do so before the file is closed.
    bool ok = !std::ferror(f);
    if (f != stdin)
        std::fclose(f);
    return ok;
}

// Returns 2 so that main can pass it on as the exit status; --help ignores the value and exits
// with 0.
int usage()
{
    std::fprintf(stderr, "usage: marvek-decode [--out DIR] FILE   (FILE - reads standard input)\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string out_dir;
    const char* file = nullptr;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // "--out" as the last argument has no value to take, so it falls through the other tests
        // to the usage error. A second file name ends there too.
        if (a == "--out" && i + 1 < argc) {
            out_dir = argv[++i];
        } else if (a.rfind("--out=", 0) == 0) {
            out_dir = a.substr(6);
        } else if (a == "-h" || a == "--help") {
            usage();
            return 0;
        } else if (!file && (a == "-" || a[0] != '-')) {
            file = argv[i];
        } else {
            return usage();
        }
    }
    if (!file)
        return usage();

    std::vector<uint8_t> data;
    if (!read_all(file, data)) {
        std::fprintf(stderr, "marvek-decode: cannot read %s: %s\n", file, std::strerror(errno));
        return 2;
    }
    // Pages are written as soon as they are decoded, so a long job never
    // holds more than one page.
    gdi_decode::Options options;
    std::vector<std::string> written;
    std::string png_error;
    size_t page_no = 0;
    if (!out_dir.empty()) {
        std::error_code ec;
        // A failure is not reported here: write_png then cannot create the first page's file and
        // leaves its message in png_error.
        std::filesystem::create_directories(out_dir, ec);
    }
    options.on_page = [&](gdi_decode::Page&& page) {
        ++page_no;
        if (!out_dir.empty()) {
            char name[32];
            // Page 7 becomes /page-007.png and page 1000 /page-1000.png. Even a 20-digit number
            // needs 31 bytes with the terminator, so it fits into name.
            std::snprintf(name, sizeof name, "/page-%03zu.png", page_no);
            std::string path = out_dir + name;
            // After the first failed write no more files are made, but decoding goes on, so the
            // rest of the stream is still checked and its pages are counted.
            if (png_error.empty() && gdi_decode::write_png(page, path, png_error))
                written.push_back(path);
        }
    };
    gdi_decode::Result r = gdi_decode::decode(data, options);
    for (const gdi_decode::Record& rec : r.records)
        std::printf("%10zu %8zu  %s\n", rec.offset, rec.length, rec.text.c_str());
    if (!r.ok) {
        // The listing of the records read so far has to leave the buffer first, or the error
        // message could appear ahead of it on a shared terminal.
        std::fflush(stdout);
        std::fprintf(stderr, "marvek-decode: bad record at offset %zu: %s\n", r.error_offset, r.error.c_str());
        return 1;
    }
    std::printf("platform %s, %s profile, %zu page(s)\n", gdi_decode::platform_name(r.platform),
                r.profile == gdi_decode::Profile::Colour ? "colour" : "mono", page_no);
    for (const std::string& path : written)
        std::printf("%s\n", path.c_str());
    if (!png_error.empty()) {
        std::fprintf(stderr, "marvek-decode: %s\n", png_error.c_str());
        return 2;
    }
    // Output that cannot be flushed counts as an I/O failure (2), apart from a bad stream (1).
    return std::fflush(stdout) == 0 ? 0 : 2;
}
