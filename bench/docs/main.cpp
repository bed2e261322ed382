// Saves and loads a tree document of 100,000 variables and, in the same run,
// deflates (level 9) and inflates the same plain content with zlib alone.
// Prints both times and their ratio: what the container, the cipher and the
// tree cost on top of the compression; the save's and the load's CPU time
// per variable, so that a change in either shows without a second build;
// and the same file loaded the way a module loads its database (TECU, whose
// tree keeps its index at all times) beside the bare load.
//
//   bench_docs [variables] [rounds]
#include "modules/Ecu.h"
#include "tree/DbTreeDocument.h"
#include "tree/DbVar.h"
#include "tree/HeapThresholds.h"
#include "tree/Document.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;

double Ms(TClock::time_point from)
{
    return std::chrono::duration<double, std::milli>(TClock::now() - from).count();
}

// CPU time of the process in milliseconds: what a step costs whatever else
// the machine runs.
double CpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Groups of 100 variables of mixed types under /DATA.
void Build(TDbTreeDocument& tree, int variables)
{
    TDbNode* data = tree.AddNode("DATA");
    TDbNode* group = nullptr;
    std::uint32_t seed = 12345;
    const char* types[] = {"UINT8", "UINT16", "IUINT16", "SINT32", "UINT12"};
    for (int i = 0; i < variables; ++i) {
        if (i % 100 == 0) {
            group = data->AddNode("GROUP");
            group->WriteString("NAME", "Group " + std::to_string(i / 100), true);
        }
        auto* var = new TDbVar("Parameter " + std::to_string(i));
        var->SetType(types[i % 5]);
        var->SetUnits(i % 3 ? "rpm" : "\xB0" "C");
        var->SetGain(0.1f);
        var->SetCount(i % 17 == 0 ? 8 : 1);
        for (int b = 0; b < var->Size(); ++b) {
            seed = seed * 1103515245u + 12345u;
            // Calibration data: mostly small values, some noise.
            var->SetByte(b, static_cast<std::uint8_t>((seed >> 16) % 7 == 0 ? seed >> 8 : (i + b) % 16));
        }
        var->SetUndefined(i % 10 == 9); // a few never read
        group->Add(var);
    }
    tree.Reindex();
}

} // namespace

int main(int argc, char** argv)
{
    SetHeapThresholds(); // as the program does
    QCoreApplication app(argc, argv);
    const int variables = argc > 1 ? std::max(100000, std::atoi(argv[1])) : 100000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;

    TDbTreeDocument tree("ECU", 65536);
    Build(tree, variables);
    QTemporaryDir dir;
    const std::string path = QDir(dir.path()).filePath("bench.ecu").toStdString();

    // The plain content the container compresses.
    TDocument content;
    tree.SaveToDocument(content, true, true);
    TMemoryStream plain;
    content.SaveToStream(plain, false, false);
    std::vector<Bytef> packed(compressBound(static_cast<uLong>(plain.Size())));
    std::vector<Bytef> unpacked(static_cast<std::size_t>(plain.Size()));

    double best = 1e300;
    double bestZlib = 1e300;
    double save = 0, load = 0, deflateMs = 0, inflateMs = 0;
    std::size_t fileSize = 0;
    uLongf packedSize = 0;
    // Each round's document and zlib figures are taken one right after the
    // other: on a loaded machine the median of their ratios is steadier than
    // the ratio of the two best times, which bursts of other work can favour
    // either side in.
    std::vector<double> ratios;
    double saveCpu = 1e300, loadCpu = 1e300;
    for (int r = 0; r < rounds; ++r) {
        auto t0 = TClock::now();
        double c0 = CpuMs();
        if (!tree.SaveToFile(path, true, true)) {
            std::fprintf(stderr, "save failed: %s\n", tree.ErrorText().c_str());
            return 1;
        }
        const double s = Ms(t0);
        saveCpu = std::min(saveCpu, CpuMs() - c0);
        t0 = TClock::now();
        c0 = CpuMs();
        double l = 0;
        {
            TDbTreeDocument loaded("", 65536);
            if (!loaded.LoadFromFile(path)) {
                std::fprintf(stderr, "load failed: %s\n", loaded.ErrorText().c_str());
                return 1;
            }
            l = Ms(t0);
            loadCpu = std::min(loadCpu, CpuMs() - c0);
        }
        fileSize = static_cast<std::size_t>(QFileInfo(QString::fromStdString(path)).size());

        t0 = TClock::now();
        packedSize = static_cast<uLongf>(packed.size());
        compress2(packed.data(), &packedSize, plain.Memory(), static_cast<uLong>(plain.Size()), 9);
        const double d = Ms(t0);
        t0 = TClock::now();
        uLongf unpackedSize = static_cast<uLongf>(unpacked.size());
        if (uncompress(unpacked.data(), &unpackedSize, packed.data(), packedSize) != Z_OK) {
            std::fprintf(stderr, "zlib round trip failed\n");
            return 1;
        }
        const double i = Ms(t0);
        ratios.push_back((s + l) / (d + i));
        if (s + l < best) {
            best = s + l;
            save = s;
            load = l;
        }
        if (d + i < bestZlib) {
            bestZlib = d + i;
            deflateMs = d;
            inflateMs = i;
        }
    }

    // The module's road: the same file as a module's database, read into a
    // tree that keeps its index throughout.
    double moduleCpu = 1e300;
    for (int r = 0; r < rounds; ++r) {
        TECU module;
        TFileStream file(path, fmOpenRead | fmShareDenyWrite);
        const double c0 = CpuMs();
        if (!module.LoadDatabaseFromStream(file)) {
            std::fprintf(stderr, "module load failed: %s\n", module.ErrorText().c_str());
            return 1;
        }
        moduleCpu = std::min(moduleCpu, CpuMs() - c0);
    }

    std::printf("variables            %d (sections %d)\n", variables, content.SectionCount());
    std::printf("plain content        %lld bytes, deflated %lu, file %zu\n", static_cast<long long>(plain.Size()),
                static_cast<unsigned long>(packedSize), fileSize);
    std::printf("document save/load   %.1f ms + %.1f ms = %.1f ms (best of %d)\n", save, load, best, rounds);
    std::printf("zlib level 9         %.1f ms + %.1f ms = %.1f ms\n", deflateMs, inflateMs, bestZlib);
    std::printf("ratio document/zlib  %.2f\n", best / bestZlib);
    std::printf("CPU per variable     save %.0f ns, load %.0f ns (best of %d)\n", saveCpu * 1e6 / variables,
                loadCpu * 1e6 / variables, rounds);
    std::printf("module load          %.1f ms CPU, %.0f ns per variable, %.2f times the bare load\n", moduleCpu,
                moduleCpu * 1e6 / variables, moduleCpu / loadCpu);
    std::sort(ratios.begin(), ratios.end());
    std::printf("ratio of each round  median %.2f (%.2f to %.2f)\n", ratios[ratios.size() / 2], ratios.front(),
                ratios.back());
    return 0;
}
