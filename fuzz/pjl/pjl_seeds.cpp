// fuzz_pjl_seeds DIR: jobs as CUPS hands them to pstoMarvek, one for each
// route of the writer (the first byte picks it).
#include <cstdio>
#include <string>

namespace {

const std::string kUel = "\x1b%-12345X";
const std::string kEnd = "\x04\x1b%-12345X@PJL EOJ\n\x04\x1b%-12345X";

// The user name goes in unescaped: bob"x gives the JOB line five quotes, an odd count that the
// fuzz target rejects in the header that leaves.
std::string Header(const std::string& user)
{
    return kUel +
           "@PJL\n@PJL SET USERNAME = \"\"\n@PJL SET TIMEPRINT=OFF\n@PJL SET QTY=\n"
           "@PJL SET BITSPERPIXEL=1\n@PJL SET RENDERMODE=GRAYSCALE\n"
           "@PJL JOB NAME = \"Untitled\" DISPLAY = \"5 " +
           user + " Untitled\"\n@PJL ENTER LANGUAGE = POSTSCRIPT\n";
}

// NumCopies in the text makes the fuzz target skip its comparison of the program with the output.
// The @PJL text stands inside a PostScript string, so its line starts with a parenthesis.
const std::string kBody = "%!PS-Adobe-3.0\n%%EndSetup\n%RBIBeginNonPPDFeature: *NumCopies 2\n2 /NumCopies\n"
                          "%RBIEndNonPPDFeature\n%%Page: 1 1\n<</Type/Page/MediaBox [0 0 595 842]\n"
                          "(@PJL JOB NAME is a nice text) show\nshowpage\n%%Page: 2 2\n"
                          "596 842 pdfSetupPaper\nshowpage\n%%Trailer\n%%EOF\n";

bool Save(const std::string& path, unsigned char flags, const std::string& doc)
{
    FILE* fp = fopen(path.c_str(), "wb");
    if (!fp)
        return false;
    // The flags byte goes first because the fuzz target reads data[0] as flags and the rest as the
    // document.
    bool ok = fputc(flags, fp) != EOF && fwrite(doc.data(), 1, doc.size(), fp) == doc.size();
    return fclose(fp) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    std::string dir = argv[1];
    const std::string docs[] = {
        Header("alice") + kBody + kEnd, Header("bob\"x") + kBody + kEnd,
        kBody.substr(0, kBody.size() - 1),  // no header, no final newline
    };
    // For example, 0x37 has bit 0 and 0x10 (isCedar), 2 (iscollate), 0x20 (addemptypage), copies 1
    // + ((0x37 >> 2) & 3) = 2 and option string 1.
    const unsigned char routes[] = {0x00, 0x30, 0x22, 0x41, 0x05, 0x07, 0x17, 0x37, 0x81};
    bool ok = true;
    int n = 0;
    for (const std::string& doc : docs)
        for (unsigned char flags : routes)
            ok &= Save(dir + "/job-" + std::to_string(n++), flags, doc);
    return ok ? 0 : 1;
}
