// Generator of the colour library's characterisation data.
//
// Writes four C++ sources into the directory named on the command line:
// gdi1ctil.cpp (colour tables and tone curves), bi_clusthreshhighlpi.cpp,
// con2_clusthreshmedlpi.cpp and con2_clusthreshhighlpi.cpp (threshold
// matrices). The output is committed; a test regenerates it and compares.
//
// Everything is computed with integer arithmetic or with IEEE additions,
// multiplications and divisions only (no library transcendental functions),
// so the bytes do not depend on the C library the generator runs on.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

[[noreturn]] void fail(const std::string& what)
{
    std::fprintf(stderr, "gen_cms: %s\n", what.c_str());
    std::exit(1);
}

int roundByte(double v)
{
    int r = static_cast<int>(std::floor(v + 0.5));
    return std::clamp(r, 0, 255);
}

// ---------------------------------------------------------------------------
// Monotone piecewise cubic through control points (Fritsch-Carlson tangents,
// Fritsch-Butland weighted harmonic mean at interior points). Passes through
// every control point exactly and never overshoots, so curves stay monotone.

struct Pt {
    double x, y;
};

class MonotoneCurve {
public:
    explicit MonotoneCurve(std::vector<Pt> pts) : p_(std::move(pts))
    {
        size_t n = p_.size();
        if (n < 2)
            fail("curve needs two points");
        std::vector<double> h(n - 1), d(n - 1);
        for (size_t k = 0; k + 1 < n; ++k) {
            h[k] = p_[k + 1].x - p_[k].x;
            if (h[k] <= 0)
                fail("curve points out of order");
            d[k] = (p_[k + 1].y - p_[k].y) / h[k];
            if (d[k] < 0)
                fail("curve points not monotone");
        }
        m_.assign(n, 0.0);
        m_[0] = d[0];
        m_[n - 1] = d[n - 2];
        for (size_t k = 1; k + 1 < n; ++k) {
            if (d[k - 1] == 0 || d[k] == 0)
                m_[k] = 0;
            else
                m_[k] = 3 * (h[k - 1] + h[k]) / ((2 * h[k] + h[k - 1]) / d[k - 1] + (h[k] + 2 * h[k - 1]) / d[k]);
        }
        // A flat neighbour forces a flat end tangent; a steep end tangent is
        // limited to three times the secant, the monotonicity bound.
        for (size_t k = 0; k + 1 < n; ++k) {
            if (d[k] == 0) {
                m_[k] = 0;
                m_[k + 1] = 0;
            } else {
                m_[k] = std::min(m_[k], 3 * d[k]);
                m_[k + 1] = std::min(m_[k + 1], 3 * d[k]);
            }
        }
    }

    double operator()(double x) const
    {
        size_t k = 0;
        while (k + 2 < p_.size() && x > p_[k + 1].x)
            ++k;
        double h = p_[k + 1].x - p_[k].x;
        double t = (x - p_[k].x) / h;
        double t2 = t * t, t3 = t2 * t;
        double h00 = 2 * t3 - 3 * t2 + 1, h10 = t3 - 2 * t2 + t;
        double h01 = -2 * t3 + 3 * t2, h11 = t3 - t2;
        return h00 * p_[k].y + h10 * h * m_[k] + h01 * p_[k + 1].y + h11 * h * m_[k + 1];
    }

private:
    std::vector<Pt> p_;
    std::vector<double> m_;
};

using Curve = std::array<uint8_t, 256>;

// A 256-entry curve through (0, 0), the given points and (255, 255).
Curve curve256(std::vector<Pt> mid)
{
    std::vector<Pt> pts{{0, 0}};
    pts.insert(pts.end(), mid.begin(), mid.end());
    if (pts.back().x != 255)
        pts.push_back({255, 255});
    MonotoneCurve f(pts);
    Curve c{};
    for (int i = 0; i < 256; ++i)
        c[i] = static_cast<uint8_t>(roundByte(f(i)));
    return c;
}

Curve identity256()
{
    Curve c{};
    for (int i = 0; i < 256; ++i)
        c[i] = static_cast<uint8_t>(i);
    return c;
}

// ---------------------------------------------------------------------------
// Colour tables: 17 x 17 x 17 nodes, C, M, Y, K per node.
//
// Model: the ink demand of a node is the complement of its RGB value; the
// grey component (the smallest demand) is printed through four grey-balance
// curves, the rest (renormalised to full strength) through bilinear
// interpolation between the primaries and secondaries of the printer's gamut
// on the face of the chroma cube it lies on. The chroma share fades out
// towards black, and a total-ink limit caps the darkest saturated colours.

using Rgb3 = std::array<double, 3>;

struct TableModel {
    const char* name;
    // Grey balance over the grey component g (0 white, 1 black).
    std::vector<Pt> greyC, greyM, greyY, greyK;
    // Corners of the chroma cube: primaries and secondaries as C, M, Y.
    Rgb3 cyan, magenta, yellow, red, green, blue;
    double inkLimit;  // sum of the four inks, in byte units
};

constexpr int kNodes = 17;
constexpr int kTableBytes = kNodes * kNodes * kNodes * 4;

std::vector<uint8_t> buildTable(const TableModel& tm)
{
    auto withEnds = [](std::vector<Pt> mid, double black) {
        std::vector<Pt> pts{{0, 0}};
        pts.insert(pts.end(), mid.begin(), mid.end());
        pts.push_back({1, black});
        return pts;
    };
    // The last point of each grey list is the black node.
    auto split = [&](const std::vector<Pt>& v) {
        std::vector<Pt> mid(v.begin(), v.end() - 1);
        return MonotoneCurve(withEnds(mid, v.back().y));
    };
    MonotoneCurve gc = split(tm.greyC), gm = split(tm.greyM), gy = split(tm.greyY), gk = split(tm.greyK);

    auto bilinear = [](double u, double v, const Rgb3& pu, const Rgb3& pv, const Rgb3& puv) {
        Rgb3 r{};
        for (int i = 0; i < 3; ++i)
            r[i] = u * (1 - v) * pu[i] + (1 - u) * v * pv[i] + u * v * puv[i];
        return r;
    };

    std::vector<uint8_t> t(kTableBytes);
    for (int i = 0; i < kNodes; ++i)
        for (int j = 0; j < kNodes; ++j)
            for (int k = 0; k < kNodes; ++k) {
                double c = 1 - i / 16.0, m = 1 - j / 16.0, y = 1 - k / 16.0;
                double g = std::min({c, m, y});
                double cc = 0, mm = 0, yy = 0;
                if (g < 1) {
                    cc = (c - g) / (1 - g);
                    mm = (m - g) / (1 - g);
                    yy = (y - g) / (1 - g);
                }
                Rgb3 f;
                if (cc == 0)
                    f = bilinear(mm, yy, tm.magenta, tm.yellow, tm.red);
                else if (mm == 0)
                    f = bilinear(cc, yy, tm.cyan, tm.yellow, tm.green);
                else
                    f = bilinear(cc, mm, tm.cyan, tm.magenta, tm.blue);
                double w = 1 - g * g * g;
                double ink[4] = {gc(g) + w * f[0], gm(g) + w * f[1], gy(g) + w * f[2], gk(g)};
                for (double& v : ink)
                    v = std::clamp(v, 0.0, 255.0);
                double cmy = ink[0] + ink[1] + ink[2];
                if (cmy + ink[3] > tm.inkLimit && cmy > 0) {
                    double s = (tm.inkLimit - ink[3]) / cmy;
                    for (int n = 0; n < 3; ++n)
                        ink[n] *= s;
                }
                size_t off = static_cast<size_t>(i * 1156 + j * 68 + k * 4);
                for (int n = 0; n < 4; ++n)
                    t[off + n] = static_cast<uint8_t>(roundByte(ink[n]));
            }
    return t;
}

Rgb3 scaled(Rgb3 v, double s)
{
    for (double& x : v)
        x *= s;
    return v;
}

std::vector<TableModel> tableModels()
{
    // Gamut corners of the toners. Red is the printer's measured red; the
    // finer resolutions print denser and need a little less of everything.
    const Rgb3 red{0, 255, 198};
    // The models laid out by hand: a curve or a corner a line.
    // clang-format off
    const TableModel vivid{"sRGBTable_Vivid_600",
                           {{1, 0}}, {{1, 0}}, {{1, 0}},
                           {{0.25, 56}, {0.5, 120}, {0.75, 190}, {1, 255}},
                           {255, 10, 0}, {0, 255, 0}, {0, 0, 255}, red, {235, 0, 255}, {255, 196, 0},
                           714};
    const TableModel match{"sRGBTable_ScreenMatch_600",
                           {{0.25, 33}, {0.5, 62}, {0.75, 92}, {1, 121}},
                           {{0.25, 26}, {0.5, 49}, {0.75, 71}, {1, 91}},
                           {{0.25, 15}, {0.4375, 24}, {0.5, 24}, {0.75, 40}, {1, 58}},
                           {{0.25, 5}, {0.5, 39}, {0.75, 118}, {1, 255}},
                           {255, 24, 0}, {0, 255, 0}, {0, 0, 255}, red, {214, 0, 238}, {255, 168, 0},
                           765};
    // clang-format on
    auto finer = [](TableModel t, const char* name, double s, double kMid) {
        t.name = name;
        for (auto* g : {&t.greyC, &t.greyM, &t.greyY})
            for (Pt& p : *g)
                p.y *= s;
        for (size_t n = 0; n + 1 < t.greyK.size(); ++n)
            t.greyK[n].y *= kMid;
        for (Rgb3* c : {&t.cyan, &t.magenta, &t.yellow, &t.red, &t.green, &t.blue})
            *c = scaled(*c, s);
        return t;
    };
    // clang-format off
    const TableModel image{"sRGBTable_ImageRGB_600_1bit",
                           {{0.25, 27}, {0.5, 52}, {0.75, 77}, {1, 100}},
                           {{0.25, 21}, {0.5, 40}, {0.75, 60}, {1, 78}},
                           {{0.25, 9}, {0.5, 18}, {0.75, 27}, {1, 35}},
                           {{0.25, 9}, {0.5, 48}, {0.75, 140}, {1, 242}},
                           {240, 20, 0}, {0, 240, 0}, {0, 0, 240}, {0, 235, 190}, {200, 0, 225},
                           {240, 170, 0}, 663};
    // clang-format on
    return {
        match,
        finer(match, "sRGBTable_ScreenMatch_1200", 0.96, 0.92),
        finer(match, "sRGBTable_ScreenMatch_2400", 0.93, 0.86),
        vivid,
        finer(vivid, "sRGBTable_Vivid_1200", 0.96, 0.93),
        finer(vivid, "sRGBTable_Vivid_2400", 0.93, 0.88),
        image,
    };
}

// ---------------------------------------------------------------------------
// Threshold matrices: clustered-dot screens on a rotated square lattice.
//
// The cluster lattice is spanned by (W/N)(p, q) and (W/N)(-q, p), N = p^2 + q^2,
// which repeats exactly over a W x W tile at the angle atan(q/p) with N
// clusters per tile. Dots grow from the cluster centres outwards; all clusters
// grow together, each one a fraction of a step behind or ahead of the others,
// so the tile renders many more levels than one cluster holds. Ranks over the
// whole tile become thresholds 1..255, each about equally often. At two bits a
// pixel's three sub-levels follow each other at a fixed distance in growth
// order, so a dot has a solid core and a soft rim.

struct ScreenDesign {
    const char* name;
    int size;                              // W = H
    int p, q;                              // lattice direction
    int bits;                              // 1 or 2
    double subStep;                        // growth distance between the sub-levels of a pixel
    std::vector<std::vector<int>> pinned;  // cell index -> thresholds (descending)
    std::vector<int> pinnedCells;
    int zeros;  // lowest thresholds stored as 0 (which counts as 1)
};

long floorDiv(long a, long b)
{
    long q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

std::vector<uint8_t> buildScreen(const ScreenDesign& s)
{
    const long W = s.size, W2 = 2 * W;
    const long N = static_cast<long>(s.p) * s.p + static_cast<long>(s.q) * s.q;
    const int subs = (1 << s.bits) - 1;
    const long cells = W * W;

    struct Px {
        long spot, da, db;
        int cluster;
    };
    std::vector<Px> px(cells);
    // A cluster is known by its centre, in units of W / 2N pixels modulo the tile.
    std::vector<std::pair<long, long>> centreOf(cells);
    std::map<std::pair<long, long>, int> clusterIds;
    for (long y = 0; y < W; ++y)
        for (long x = 0; x < W; ++x) {
            long na = (2 * x + 1) * s.p + (2 * y + 1) * s.q;   // 2W times lattice coordinate a
            long nb = -(2 * x + 1) * s.q + (2 * y + 1) * s.p;  // 2W times lattice coordinate b
            long fa = floorDiv(na, W2), fb = floorDiv(nb, W2);
            long da = 2 * (na - fa * W2) - W2, db = 2 * (nb - fb * W2) - W2;
            long A = 2 * fa + 1, B = 2 * fb + 1;
            long cx = ((A * s.p - B * s.q) % (2 * N) + 2 * N) % (2 * N);
            long cy = ((A * s.q + B * s.p) % (2 * N) + 2 * N) % (2 * N);
            centreOf[y * W + x] = {cy, cx};
            clusterIds.emplace(centreOf[y * W + x], 0);
            px[y * W + x] = {da * da + db * db, da, db, 0};
        }
    if (static_cast<long>(clusterIds.size()) != N)
        fail(std::string(s.name) + ": lattice does not tile");
    {
        int n = 0;
        for (auto& kv : clusterIds)
            kv.second = n++;
        for (long c = 0; c < cells; ++c)
            px[c].cluster = clusterIds.at(centreOf[c]);
    }

    // Growth order inside each cluster: nearest to the centre first.
    std::vector<std::vector<long>> members(N);
    for (long c = 0; c < cells; ++c)
        members[px[c].cluster].push_back(c);
    std::vector<double> key(cells);
    for (long k = 0; k < N; ++k) {
        auto& mem = members[k];
        std::sort(mem.begin(), mem.end(), [&](long a, long b) {
            const Px &u = px[a], &v = px[b];
            if (u.spot != v.spot)
                return u.spot < v.spot;
            if (u.da != v.da)
                return u.da < v.da;
            return u.db < v.db;
        });
        // Golden-ratio phase per cluster spreads neighbouring clusters apart.
        uint32_t h = static_cast<uint32_t>(k) * 2654435769u;
        double phase = h / 4294967296.0;
        for (size_t r = 0; r < mem.size(); ++r)
            key[mem[r]] = (static_cast<double>(r) + phase) / static_cast<double>(mem.size());
    }

    struct Sub {
        double key;
        long cell;
        int sub;
    };
    std::vector<Sub> order;
    order.reserve(cells * subs);
    for (long c = 0; c < cells; ++c)
        for (int j = 0; j < subs; ++j)
            order.push_back({key[c] + j * s.subStep, c, j});
    std::sort(order.begin(), order.end(), [](const Sub& a, const Sub& b) {
        if (a.key != b.key)
            return a.key < b.key;
        if (a.cell != b.cell)
            return a.cell < b.cell;
        return a.sub < b.sub;
    });
    const long total = static_cast<long>(order.size());
    std::vector<int> val(total);  // cell * subs + slot
    std::vector<long> rankOf(total);
    for (long r = 0; r < total; ++r) {
        long idx = order[r].cell * subs + order[r].sub;
        val[idx] = static_cast<int>(1 + r * 255 / total);
        rankOf[idx] = r;
    }
    auto sortCell = [&](long c) {
        std::sort(val.begin() + c * subs, val.begin() + (c + 1) * subs, std::greater<int>());
    };
    for (long c = 0; c < cells; ++c)
        sortCell(c);

    // The printer's own values in the first cells. Each one is brought in by
    // a swap with a cell elsewhere that holds it, so the count of every
    // threshold stays as ranked; the partner is the cell whose neighbourhood
    // suits the value it receives best.
    std::vector<bool> locked(cells, false);
    for (int c : s.pinnedCells)
        locked[c] = true;
    auto neighbourhood = [&](long c, int slot) {
        if (subs > 1) {
            double sum = 0;
            for (int j = 0; j < subs; ++j)
                if (j != slot)
                    sum += val[c * subs + j];
            return sum / (subs - 1);
        }
        long x = c % W, y = c / W;
        double sum = val[y * W + (x + 1) % W] + val[y * W + (x + W - 1) % W] + val[((y + 1) % W) * W + x] +
                     val[((y + W - 1) % W) * W + x];
        return sum / 4;
    };
    for (size_t n = 0; n < s.pinnedCells.size(); ++n) {
        long c = s.pinnedCells[n];
        const std::vector<int>& want = s.pinned[n];
        if (static_cast<int>(want.size()) != subs)
            fail(std::string(s.name) + ": pinned cell of wrong size");
        std::vector<int> have(val.begin() + c * subs, val.begin() + (c + 1) * subs);
        std::vector<bool> wantDone(subs, false), haveDone(subs, false);
        for (int a = 0; a < subs; ++a)
            for (int b = 0; b < subs; ++b)
                if (!wantDone[a] && !haveDone[b] && want[a] == have[b]) {
                    wantDone[a] = haveDone[b] = true;
                }
        std::vector<int> result;
        for (int a = 0; a < subs; ++a)
            if (wantDone[a])
                result.push_back(want[a]);
        int b = 0;
        for (int a = 0; a < subs; ++a) {
            if (wantDone[a])
                continue;
            while (haveDone[b])
                ++b;
            int giving = have[b];
            haveDone[b] = true;
            long best = -1;
            double bestCost = 1e30;
            for (long e = 0; e < cells; ++e) {
                if (locked[e])
                    continue;
                for (int j = 0; j < subs; ++j)
                    if (val[e * subs + j] == want[a]) {
                        double cost = std::fabs(neighbourhood(e, j) - giving);
                        if (cost < bestCost) {
                            bestCost = cost;
                            best = e * subs + j;
                        }
                    }
            }
            if (best < 0)
                fail(std::string(s.name) + ": no cell to swap with");
            val[best] = giving;
            sortCell(best / subs);
            result.push_back(want[a]);
        }
        std::sort(result.begin(), result.end(), std::greater<int>());
        std::copy(result.begin(), result.end(), val.begin() + c * subs);
    }

    // Zeros: the lowest-ranked thresholds of value 1 outside the pinned cells.
    if (s.zeros > 0) {
        std::vector<long> ones;
        for (long i = 0; i < total; ++i)
            if (val[i] == 1 && !locked[i / subs])
                ones.push_back(i);
        if (static_cast<int>(ones.size()) < s.zeros)
            fail(std::string(s.name) + ": too few ones for the zeros");
        std::sort(ones.begin(), ones.end(), [&](long a, long b) { return rankOf[a] < rankOf[b]; });
        for (int z = 0; z < s.zeros; ++z)
            val[ones[z]] = 0;
        for (long c = 0; c < cells; ++c)
            sortCell(c);
    }

    std::vector<uint8_t> out(total);
    for (long i = 0; i < total; ++i)
        out[i] = static_cast<uint8_t>(val[i]);
    return out;
}

// ---------------------------------------------------------------------------
// Output

class Source {
public:
    explicit Source(const char* what)
    {
        text_ = "// Generated by tools/gen_cms (";
        text_ += what;
        text_ += "); do not edit, rerun the generator (target regen-cms-data).\n";
    }
    void line(const std::string& s) { text_ += s + "\n"; }
    void bytes(const std::string& decl, const uint8_t* p, size_t n)
    {
        text_ += decl + "[" + std::to_string(n) + "] = {\n";
        std::string row;
        for (size_t i = 0; i < n; ++i) {
            row += std::to_string(p[i]) + ",";
            if (row.size() >= 96 || i + 1 == n) {
                text_ += row + "\n";
                row.clear();
            }
        }
        text_ += "};\n";
    }
    void dims(const std::string& name, int w, int h, int bits)
    {
        text_ += "const uint16_t " + name + "_dims[3] = {" + std::to_string(w) + ", " + std::to_string(h) + ", " +
                 std::to_string(bits) + "};\n";
    }
    void write(const std::string& path) const
    {
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f)
            fail("cannot write " + path);
        bool ok = std::fwrite(text_.data(), 1, text_.size(), f) == text_.size();
        ok = (std::fclose(f) == 0) && ok;
        if (!ok)
            fail("write error on " + path);
    }

private:
    std::string text_;
};

void writeTables(const std::string& dir)
{
    Source src("colour tables and tone curves");
    src.line("#include \"gdi1ctil.h\"");
    src.line("");
    src.line("// Colour tables: node (r, g, b) at r * 1156 + g * 68 + b * 4, inks C, M, Y, K.");
    for (const TableModel& tm : tableModels()) {
        std::vector<uint8_t> t = buildTable(tm);
        src.bytes(std::string("const uint8_t ") + tm.name, t.data(), t.size());
    }

    struct Named {
        const char* name;
        Curve c;
    };
    const std::vector<Named> curves = {
        // Linearisation: the printer's tone response per toner and mode.
        {"linearcurveC_T", curve256({{32, 31}, {128, 85}, {192, 127}})},
        {"linearcurveM_T", curve256({{32, 30}, {128, 88}, {192, 131}})},
        {"linearcurveY_T", curve256({{32, 33}, {128, 92}, {192, 136}})},
        {"linearcurveK_T", curve256({{32, 29}, {128, 97}, {192, 152}})},
        {"linearcurveC_1200_T", curve256({{32, 27}, {128, 80}, {192, 121}})},
        {"linearcurveM_1200_T", curve256({{32, 26}, {128, 82}, {192, 124}})},
        {"linearcurveY_1200_T", curve256({{32, 29}, {128, 86}, {192, 129}})},
        {"linearcurveK_1200_T", curve256({{32, 26}, {128, 90}, {192, 144}})},
        {"linearcurveC_2400_T", identity256()},
        {"linearcurveM_2400_T", identity256()},
        {"linearcurveY_2400_T", identity256()},
        {"linearcurveK_2400_T", curve256({{32, 37}, {128, 74}, {192, 109}})},
        {"linearcurveC_T_600_1bit", curve256({{32, 44}, {128, 118}, {192, 176}})},
        {"linearcurveM_T_600_1bit", curve256({{32, 43}, {128, 116}, {192, 175}})},
        {"linearcurveY_T_600_1bit", curve256({{32, 46}, {128, 121}, {192, 180}})},
        {"linearcurveK_T_600_1bit", curve256({{32, 47}, {128, 124}, {192, 183}})},
        {"linearcurveMono", curve256({{32, 29}, {128, 105}, {192, 171}})},
        {"lightcurveColor", identity256()},
        // Calibration in force until the printer supplies its own.
        {"defaultcalcurveC", curve256({{32, 30}, {128, 105}, {192, 158}})},
        {"defaultcalcurveM", curve256({{32, 32}, {128, 107}, {192, 158}})},
        {"defaultcalcurveY", curve256({{32, 31}, {128, 106}, {192, 157}})},
        {"defaultcalcurveK", curve256({{32, 45}, {128, 118}, {192, 165}})},
    };
    src.line("");
    src.line("// Tone curves, entry i is the level to print for level i.");
    for (const Named& n : curves)
        src.bytes(std::string("const uint8_t ") + n.name, n.c.data(), n.c.size());

    // Two-colour rendering: red needs a clear start, black a clear end.
    Curve red = curve256({{49, 0}, {64, 6}, {128, 74}, {192, 185}});
    for (int i = 50; i < 256; ++i)
        red[i] = std::max<uint8_t>(red[i], 1);
    Curve black = curve256({{16, 0}, {64, 17}, {85, 32}, {128, 79}, {192, 170}, {244, 255}});
    for (int i = 17; i < 244; ++i)
        black[i] = std::clamp<uint8_t>(black[i], 1, 254);
    src.bytes("const uint8_t red_curve", red.data(), red.size());
    src.bytes("const uint8_t black_curve", black.data(), black.size());
    src.write(dir + "/gdi1ctil.cpp");
}

void writeScreens(const std::string& dir, const char* module, const char* what,
                  const std::vector<ScreenDesign>& designs)
{
    Source src(what);
    src.line("#include \"clusthresh.h\"");
    for (const ScreenDesign& s : designs) {
        std::vector<uint8_t> m = buildScreen(s);
        src.line("");
        src.bytes(std::string("const uint8_t ") + s.name, m.data(), m.size());
        src.dims(s.name, s.size, s.size, s.bits);
    }
    src.write(dir + "/" + module + ".cpp");
}

// The Y screen of the two-bit sets is shared by the medium and high frequency.
ScreenDesign con2YellowScreen(const char* name)
{
    return {name, 128, 18, 0, 2, 0.0099, {{204, 201, 199}, {46, 44, 41}}, {0, 1}, 97};
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: gen_cms OUTPUT_DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    writeTables(dir);

    // Angles: C about 15 degrees, M about 75, Y 0, K 45.
    writeScreens(dir, "bi_clusthreshhighlpi", "one-bit high-frequency screens",
                 {
                     {"bi_highLPI_C_cluster_thresh", 88, 15, 4, 1, 0, {{234}, {68}, {120}, {205}}, {0, 1, 2, 3}, 0},
                     {"bi_highLPI_M_cluster_thresh", 88, 4, 15, 1, 0, {{249}, {185}, {94}, {39}}, {0, 1, 2, 3}, 0},
                     {"bi_highLPI_Y_cluster_thresh", 128, 22, 0, 1, 0, {{201}, {44}, {12}, {156}}, {0, 1, 2, 3}, 0},
                     {"bi_highLPI_K_cluster_thresh", 96, 12, 12, 1, 0, {{243}, {233}, {91}, {34}}, {0, 1, 2, 3}, 0},
                 });
    writeScreens(
        dir, "con2_clusthreshmedlpi", "two-bit medium-frequency screens",
        {
            {"con2_MedLPI_C_cluster_thresh", 88, 12, 3, 2, 0.0303, {{248, 241, 233}, {183, 175, 168}}, {0, 1}, 0},
            {"con2_MedLPI_M_cluster_thresh", 88, 3, 12, 2, 0.0303, {{253, 246, 238}, {182, 175, 167}}, {0, 1}, 0},
            con2YellowScreen("con2_MedLPI_Y_cluster_thresh"),
            {"con2_MedLPI_K_cluster_thresh",
             96,
             10,
             10,
             2,
             0.018,
             {{254, 249, 245}, {237, 232, 228}, {152, 147, 143}, {10, 6, 1}},
             {0, 1, 2, 5},
             0},
        });
    writeScreens(
        dir, "con2_clusthreshhighlpi", "two-bit high-frequency screens",
        {
            {"con2_HighLPI_C_cluster_thresh", 80, 14, 4, 2, 0.035, {{247, 239, 230}, {222, 213, 205}}, {0, 1}, 0},
            {"con2_HighLPI_M_cluster_thresh", 80, 4, 14, 2, 0.035, {{254, 246, 237}, {229, 220, 212}}, {0, 1}, 0},
            con2YellowScreen("con2_HighLPI_Y_cluster_thresh"),
            {"con2_HighLPI_K_cluster_thresh", 64, 8, 8, 2, 0.045, {{253, 242, 231}, {221, 210, 199}}, {0, 1}, 0},
        });
    return 0;
}
