// Writes the PPD of every GDI model (mono and colour) into the given directory and,
// when asked, the list of the files written (one path a line) for the install.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "gdi_ppd.h"

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: gen_ppd_gdi OUTPUT-DIRECTORY [LIST-FILE]\n");
        return 2;
    }
    std::set<std::string> names;
    std::string list;
    for (std::size_t i = 0; i < gGdiModelCount; ++i) {
        const GDI_MODEL_INFO& model = gGdiModels[i];
        const bool mono = GdiModelHasMonoPpd(model);
        if (!mono && !GdiModelHasColorPpd(model))
            continue;
        // Mono is asked first here and for the text below, so a model gets one file, and its name
        // and contents come from the same pair of functions.
        const std::string name = mono ? GdiMonoPpdFileName(model) : GdiColorPpdFileName(model);
        // A repeated name would make the second fopen overwrite the first model's PPD, so the run
        // stops before that. Files already written stay.
        if (!names.insert(name).second) {
            std::fprintf(stderr, "gen_ppd_gdi: two models map to %s\n", name.c_str());
            return 1;
        }
        const std::string path = std::string(argv[1]) + "/" + name;
        const std::string text = mono ? GdiMonoPpd(model) : GdiColorPpd(model);
        FILE* f = std::fopen(path.c_str(), "wb");
        // The order matters: fclose runs only after a complete write, and its result counts
        // because buffered data may fail to reach the disk only then.
        if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fclose(f) != 0) {
            std::fprintf(stderr, "gen_ppd_gdi: %s: %s\n", path.c_str(), std::strerror(errno));
            return 1;
        }
        list += path + "\n";
    }
    // Reached only once every PPD has been written.
    if (argc == 3) {
        FILE* f = std::fopen(argv[2], "wb");
        if (!f || std::fwrite(list.data(), 1, list.size(), f) != list.size() || std::fclose(f) != 0) {
            std::fprintf(stderr, "gen_ppd_gdi: %s: %s\n", argv[2], std::strerror(errno));
            return 1;
        }
    }
    return 0;
}
