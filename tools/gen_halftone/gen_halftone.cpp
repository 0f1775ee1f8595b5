// Writes the threshold tables of the monochrome screens as a C++ source.
//
// The 16 x 16 screens are fixed by the printers' firmware tuning and are
// carried here verbatim. The two 96 x 96 screens of the Laurel series are
// built: 45-degree clustered round dots arranged as a supercell, so that the
// 96 x 96 tile holds many dot cells whose growth is interleaved and the tile
// renders far more grey levels than a single dot cell could.
//
// Usage: gen_halftone OUTPUT.cpp
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

using Table16 = std::array<std::array<int, 16>, 16>;

const Table16 kPinned600 = {{
    {6, 82, 233, 254, 251, 226, 70, 5, 7, 85, 235, 255, 252, 228, 73, 5},
    {55, 121, 165, 218, 211, 152, 114, 49, 57, 122, 167, 220, 213, 156, 115, 47},
    {199, 134, 105, 41, 27, 95, 126, 192, 202, 136, 107, 45, 31, 97, 123, 190},
    {243, 180, 18, 3, 1, 13, 172, 238, 244, 182, 19, 3, 1, 12, 170, 237},
    {248, 222, 65, 4, 10, 79, 232, 253, 250, 224, 67, 4, 9, 76, 230, 252},
    {208, 145, 109, 53, 62, 119, 162, 216, 210, 149, 112, 51, 59, 117, 159, 215},
    {22, 88, 131, 197, 206, 142, 102, 38, 24, 91, 128, 195, 204, 139, 100, 34},
    {2, 16, 177, 241, 247, 187, 21, 2, 1, 15, 175, 240, 245, 185, 20, 2},
    {7, 85, 235, 255, 252, 228, 73, 5, 6, 82, 233, 254, 251, 226, 70, 5},
    {57, 122, 167, 220, 213, 156, 115, 47, 55, 121, 165, 218, 211, 152, 114, 49},
    {202, 136, 107, 45, 31, 97, 123, 190, 199, 134, 105, 41, 27, 95, 126, 192},
    {244, 182, 19, 3, 1, 12, 170, 237, 243, 180, 18, 3, 1, 13, 172, 238},
    {250, 224, 67, 4, 9, 76, 230, 252, 248, 222, 65, 4, 10, 79, 232, 253},
    {210, 149, 112, 51, 59, 117, 159, 215, 208, 145, 109, 53, 62, 119, 162, 216},
    {24, 91, 128, 195, 204, 139, 100, 34, 22, 88, 131, 197, 206, 142, 102, 38},
    {1, 15, 175, 240, 245, 185, 20, 2, 2, 16, 177, 241, 247, 187, 21, 2},
}};

const Table16 kPinned1200Z = {{
    {5, 82, 233, 254, 251, 226, 70, 4, 5, 85, 235, 255, 252, 228, 73, 4},
    {53, 121, 165, 218, 211, 152, 114, 46, 56, 122, 167, 220, 213, 156, 115, 44},
    {199, 134, 105, 37, 22, 95, 126, 192, 202, 136, 107, 41, 26, 97, 123, 190},
    {243, 180, 14, 2, 1, 10, 172, 238, 244, 182, 15, 2, 1, 9, 170, 237},
    {248, 222, 65, 3, 8, 79, 232, 253, 250, 224, 67, 3, 7, 76, 230, 252},
    {208, 145, 109, 51, 62, 119, 162, 216, 210, 149, 112, 48, 58, 117, 159, 215},
    {17, 88, 131, 197, 206, 142, 102, 33, 19, 91, 128, 195, 204, 139, 100, 29},
    {2, 12, 177, 241, 247, 187, 17, 2, 1, 12, 175, 240, 245, 185, 16, 2},
    {5, 85, 235, 255, 252, 228, 73, 4, 5, 82, 233, 254, 251, 226, 70, 4},
    {56, 122, 167, 220, 213, 156, 115, 44, 53, 121, 165, 218, 211, 152, 114, 46},
    {202, 136, 107, 41, 26, 97, 123, 190, 199, 134, 105, 37, 22, 95, 126, 192},
    {244, 182, 15, 2, 1, 9, 170, 237, 243, 180, 14, 2, 1, 10, 172, 238},
    {250, 224, 67, 3, 7, 76, 230, 252, 248, 222, 65, 3, 8, 79, 232, 253},
    {210, 149, 112, 48, 58, 117, 159, 215, 208, 145, 109, 51, 62, 119, 162, 216},
    {19, 91, 128, 195, 204, 139, 100, 29, 17, 88, 131, 197, 206, 142, 102, 33},
    {1, 12, 175, 240, 245, 185, 16, 2, 2, 12, 177, 241, 247, 187, 17, 2},
}};

const Table16 kPinned1200C = {{
    {2, 6, 24, 166, 223, 252, 255, 254, 250, 220, 163, 22, 5, 2, 2, 6},
    {4, 8, 51, 100, 199, 233, 247, 245, 232, 196, 97, 49, 7, 4, 4, 9},
    {18, 45, 59, 74, 157, 191, 217, 214, 187, 152, 72, 58, 43, 17, 18, 46},
    {143, 91, 70, 65, 70, 88, 138, 133, 85, 69, 62, 69, 81, 126, 143, 91},
    {209, 183, 118, 67, 55, 40, 15, 13, 35, 54, 66, 114, 180, 207, 210, 183},
    {242, 228, 173, 78, 29, 7, 4, 3, 6, 26, 76, 170, 226, 240, 242, 229},
    {253, 237, 203, 107, 11, 3, 1, 1, 2, 9, 103, 201, 235, 252, 253, 237},
    {254, 248, 219, 161, 20, 5, 1, 2, 5, 23, 166, 222, 252, 255, 254, 249},
    {244, 231, 193, 94, 48, 7, 4, 4, 8, 51, 100, 199, 233, 246, 245, 231},
    {213, 186, 148, 71, 56, 45, 18, 20, 47, 59, 74, 157, 190, 216, 214, 187},
    {131, 82, 69, 61, 69, 82, 128, 148, 94, 71, 64, 70, 88, 138, 131, 84},
    {12, 34, 52, 67, 118, 181, 209, 211, 184, 122, 68, 55, 38, 14, 12, 34},
    {3, 6, 27, 78, 173, 227, 241, 244, 230, 176, 80, 32, 6, 4, 3, 6},
    {1, 2, 11, 105, 203, 237, 253, 254, 238, 206, 112, 12, 3, 1, 1, 2},
    {2, 6, 25, 168, 225, 252, 255, 255, 250, 221, 163, 22, 5, 2, 2, 6},
    {4, 9, 52, 101, 200, 234, 248, 246, 233, 196, 97, 50, 7, 4, 4, 8},
}};

constexpr int kTile = 96;

int FloorDiv(int a, int b)
{
    int q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

int Mod(int a, int m)
{
    int r = a % m;
    return r < 0 ? r + m : r;
}

// Order in which the pixels of the 96 x 96 tile turn black as the grey level
// darkens (0 first), for a 45-degree screen whose dot cells are spanned by
// (a, a) and (-a, a): 2a^2 pixels per cell, 96^2 / (2a^2) cells per tile.
std::vector<int> SupercellOrder(int a)
{
    const int pixels = kTile * kTile;
    const int cellPixels = 2 * a * a;
    const int cells = pixels / cellPixels;

    // Cell of every pixel (keyed by its centre folded into the tile) and the
    // pixel's spot value inside the cell.
    std::vector<int> cellOf(pixels);
    std::vector<int> spotOf(pixels);
    std::map<std::pair<int, int>, int> cellIndex;
    std::vector<std::pair<int, int>> centres;
    for (int y = 0; y < kTile; ++y) {
        for (int x = 0; x < kTile; ++x) {
            int s = FloorDiv(x + y + a, 2 * a);
            int t = FloorDiv(y - x + a, 2 * a);
            std::pair<int, int> centre{Mod(a * (s - t), kTile), Mod(a * (s + t), kTile)};
            auto it = cellIndex.find(centre);
            if (it == cellIndex.end()) {
                it = cellIndex.emplace(centre, static_cast<int>(centres.size())).first;
                centres.push_back(centre);
            }
            cellOf[y * kTile + x] = it->second;
            // Cell coordinates in [-a, a), that is [-1, 1) scaled by a.
            const int u = x + y - 2 * a * s;
            const int v = y - x - 2 * a * t;
            // Euclidean dot, scaled by a^2 to stay in integers: round dots in
            // the highlights, a checkerboard at half tone, round holes in the
            // shadows.
            const int au = std::abs(u);
            const int av = std::abs(v);
            spotOf[y * kTile + x] =
                (au + av <= a) ? a * a - (u * u + v * v) : (au - a) * (au - a) + (av - a) * (av - a) - a * a;
        }
    }
    if (static_cast<int>(centres.size()) != cells) {
        std::fprintf(stderr, "gen_halftone: cell lattice does not tile %d x %d\n", kTile, kTile);
        std::exit(1);
    }

    // Rank of each pixel inside its cell: highest spot value first; ties go by
    // the pixel's offset from the cell centre so that every cell grows alike.
    std::vector<int> rankInCell(pixels);
    {
        std::vector<std::vector<int>> members(cells);
        for (int p = 0; p < pixels; ++p)
            members[cellOf[p]].push_back(p);
        for (int c = 0; c < cells; ++c) {
            auto& m = members[c];
            if (static_cast<int>(m.size()) != cellPixels) {
                std::fprintf(stderr, "gen_halftone: uneven cell\n");
                std::exit(1);
            }
            auto offset = [&](int p) {
                int dx = Mod(p % kTile - centres[c].first + kTile / 2, kTile) - kTile / 2;
                int dy = Mod(p / kTile - centres[c].second + kTile / 2, kTile) - kTile / 2;
                return std::pair<int, int>{dy, dx};
            };
            std::sort(m.begin(), m.end(), [&](int p, int q) {
                if (spotOf[p] != spotOf[q])
                    return spotOf[p] > spotOf[q];
                return offset(p) < offset(q);
            });
            for (int i = 0; i < cellPixels; ++i)
                rankInCell[m[i]] = i;
        }
    }

    // Order of the cells within one growth step: each next cell is the one
    // farthest from those already taken (on the torus of the tile), which
    // spreads the cells that are one pixel ahead evenly over the tile.
    std::vector<int> cellRank(cells, -1);
    {
        auto dist2 = [&](int i, int j) {
            int dx = std::abs(centres[i].first - centres[j].first);
            int dy = std::abs(centres[i].second - centres[j].second);
            dx = std::min(dx, kTile - dx);
            dy = std::min(dy, kTile - dy);
            return dx * dx + dy * dy;
        };
        std::vector<int> nearest(cells, 1 << 30);
        int next = static_cast<int>(std::min_element(centres.begin(), centres.end()) - centres.begin());
        for (int r = 0; r < cells; ++r) {
            cellRank[next] = r;
            int best = -1;
            for (int c = 0; c < cells; ++c) {
                if (cellRank[c] >= 0)
                    continue;
                nearest[c] = std::min(nearest[c], dist2(c, next));
                if (best < 0 || nearest[c] > nearest[best] ||
                    (nearest[c] == nearest[best] && centres[c] < centres[best]))
                    best = c;
            }
            next = best;
        }
    }

    std::vector<int> order(pixels);
    for (int p = 0; p < pixels; ++p)
        order[p] = rankInCell[p] * cells + cellRank[cellOf[p]];
    return order;
}

// Thresholds from a black-order: the first pixels to turn black get the
// highest threshold (v < t is black), spread over `levels` equal tone steps
// from 255 down to 1.
std::vector<int> Thresholds(const std::vector<int>& order, int levels)
{
    const long n = static_cast<long>(order.size());
    std::vector<int> t(order.size());
    for (size_t p = 0; p < order.size(); ++p) {
        long step = order[p] * static_cast<long>(levels) / n;
        t[p] = 255 - static_cast<int>((step * 254 + (levels - 1) / 2) / (levels - 1));
    }
    return t;
}

// Only rows 0-15 and columns 0-15 of the 28 x 28 screen are read (indices
// taken modulo 16); the rest continues the screen's 14-pixel period.
std::vector<int> Table1200C()
{
    std::vector<int> t(28 * 28);
    for (int r = 0; r < 28; ++r)
        for (int c = 0; c < 28; ++c)
            t[r * 28 + c] = kPinned1200C[r < 16 ? r : r % 14][c < 16 ? c : c % 14];
    return t;
}

std::vector<int> Flat(const Table16& t)
{
    std::vector<int> v;
    for (const auto& row : t)
        v.insert(v.end(), row.begin(), row.end());
    return v;
}

void EmitMatrix(std::string& out, const char* decl, const std::vector<int>& v, int cols)
{
    out += decl;
    out += " = {\n";
    const int rows = static_cast<int>(v.size()) / cols;
    for (int r = 0; r < rows; ++r) {
        out += "    {";
        for (int c = 0; c < cols; ++c) {
            char num[8];
            std::snprintf(num, sizeof num, c == 0 ? "%d" : ",%d", v[r * cols + c]);
            out += num;
        }
        out += "},\n";
    }
    out += "};\n\n";
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: gen_halftone OUTPUT.cpp\n");
        return 2;
    }

    std::vector<int> level2(256);
    for (int i = 0; i < 256; ++i)
        level2[i] = i == 0 ? 0 : i < 24 ? 1 : i < 64 ? 2 : 3;

    std::string out = "// Generated by tools/gen_halftone; do not edit.\n"
                      "#include \"common.h\"\n\n";
    EmitMatrix(out, "const unsigned char HT_TABLE_600[16][16]", Flat(kPinned600), 16);
    EmitMatrix(out, "const unsigned char HT_TABLE_1200_Z[16][16]", Flat(kPinned1200Z), 16);
    EmitMatrix(out, "const unsigned char HT_TABLE_1200_C[28][28]", Table1200C(), 28);
    // 70 lpi dots of 72 pixels; every grey level 1-255 has its own threshold.
    EmitMatrix(out, "const unsigned char NEW_HT_TABLE_600_Z_M[96][96]", Thresholds(SupercellOrder(6), 255), 96);
    // Finer 106 lpi dots of 32 pixels, rendered in 237 tone steps.
    EmitMatrix(out, "const unsigned char NEW_HT_HALFTONE_1200_Z[96][96]", Thresholds(SupercellOrder(4), 237), 96);
    out += "const unsigned char HT_TABLE_2BIG[256] = {\n";
    for (int r = 0; r < 16; ++r) {
        out += "    ";
        for (int c = 0; c < 16; ++c) {
            char num[8];
            std::snprintf(num, sizeof num, "%d,", level2[r * 16 + c]);
            out += num;
        }
        out += "\n";
    }
    out += "};\n";

    FILE* f = std::fopen(argv[1], "wb");
    if (!f || std::fwrite(out.data(), 1, out.size(), f) != out.size() || std::fclose(f) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
