// Throughput of the tree's text form against pugixml on the same bytes:
// writing a tree of 100,000 variables, reading it back, and pugixml parsing
// and writing that very text. Each figure is the best of several runs; ours
// and pugixml's run in turns, so that both meet the same machine. Beside the
// bare read, the same tree as a module loads its database: a document read
// into a tree that keeps its index throughout (TECU).
#include "modules/Ecu.h"
#include "tree/DbTree.h"
#include "tree/DbTreeDocument.h"
#include "tree/Document.h"
#include "tree/DbVar.h"
#include "tree/Stream.h"

#include <pugixml.hpp>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

namespace {

constexpr int kGroups = 1000;
constexpr int kVarsPerGroup = 100;
constexpr int kRuns = 7;

double Seconds(const std::function<void()>& run)
{
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double BestSeconds(const std::function<void()>& run)
{
    double best = 1e30;
    for (int i = 0; i < kRuns; ++i)
        best = std::min(best, Seconds(run));
    return best;
}

struct TBestPair {
    double Ours = 1e30, Reference = 1e30;
};

// The best of several runs of each, run in turns: on a shared machine a
// burst of other work then weighs on both sides alike rather than on
// whichever side it happens to meet.
TBestPair BestInTurns(const std::function<void()>& ours, const std::function<void()>& reference)
{
    TBestPair best;
    for (int i = 0; i < kRuns; ++i) {
        best.Ours = std::min(best.Ours, Seconds(ours));
        best.Reference = std::min(best.Reference, Seconds(reference));
    }
    return best;
}

std::string Numbered(const char* prefix, int n)
{
    std::string text = prefix;
    text += std::to_string(n);
    return text;
}

void BuildTree(TDbTree& tree)
{
    TDbNode* data = tree.AddNode("DATA");
    data->AddNode("NAME", "Data");
    for (int g = 0; g < kGroups; ++g) {
        TDbNode* group = data->AddNode("GROUP", Numbered("Group ", g));
        group->AddNode("NAME", Numbered("G", g));
        for (int i = 0; i < kVarsPerGroup; ++i) {
            auto* v = new TDbVar(Numbered("Var", g * kVarsPerGroup + i));
            v->SetType(i % 3 == 0 ? "IUINT16" : (i % 3 == 1 ? "SINT32" : "UINT8"));
            v->SetHint(Numbered("Value number ", i));
            v->SetUnits(i % 2 ? "km/h" : "\xB0" "C");
            v->SetMax(static_cast<float>(100 + i));
            v->SetGain(0.1f);
            v->SetOffset(i % 4 ? 0.0f : -40.0f);
            v->SetCount(i % 10 == 0 ? 8 : 1);
            for (int b = 0; b < v->Size(); ++b)
                v->SetByte(b, static_cast<std::uint8_t>(b * 37 + i));
            v->SetUndefined(false);
            group->Add(v);
        }
    }
}

struct TStringWriter : pugi::xml_writer {
    std::string Out;
    void write(const void* data, size_t size) override { Out.append(static_cast<const char*>(data), size); }
};

} // namespace

int main()
{
    // Freed memory stays with the process: fresh pages are costly on some
    // machines and would weigh on whichever side allocates more.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 1024 * 1024 * 1024);

    TDbTree tree("ECU", 8192);
    BuildTree(tree);

    std::string text;
    const auto writeOurs = [&] {
        TMemoryStream stream;
        tree.SaveToStream(stream, true);
        text.assign(reinterpret_cast<const char*>(stream.Memory()), static_cast<std::size_t>(stream.Size()));
    };
    writeOurs();
    const double mb = static_cast<double>(text.size()) / 1e6;

    pugi::xml_document doc;
    bool parsed = static_cast<bool>(doc.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8));
    std::size_t pugiBytes = 0;
    const TBestPair write = BestInTurns(writeOurs, [&] {
        TStringWriter writer;
        writer.Out.reserve(text.size());
        doc.save(writer, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
        pugiBytes = writer.Out.size();
    });

    TMemoryStream input;
    input.WriteBuffer(text.data(), static_cast<std::int64_t>(text.size()));
    TDbTree loaded("X", 8192);
    const TBestPair read = BestInTurns([&] { loaded.LoadFromStream(input, true); }, [&] {
        parsed = parsed && doc.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8);
    });
    const double ourWrite = write.Ours, pugiWrite = write.Reference;
    const double ourRead = read.Ours, pugiParse = read.Reference;

    // The text read back is the text written.
    TMemoryStream again;
    loaded.SaveToStream(again, true);
    const bool same = again.Size() == static_cast<std::int64_t>(text.size()) &&
                      std::equal(text.begin(), text.end(), reinterpret_cast<const char*>(again.Memory()));

    const double ourIndex = BestSeconds([&] { loaded.Reindex(); });

    // Clearing an indexed tree of 100,000 variables.
    double clear = 0;
    {
        TDbTree big("ECU", 8192);
        BuildTree(big);
        big.Reindex();
        const auto start = std::chrono::steady_clock::now();
        big.Clear();
        clear = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    // The same count of variables below one node.
    double flatClear = 0;
    {
        TDbTree flat("ECU", 8192);
        TDbNode* data = flat.AddNode("DATA");
        for (int i = 0; i < kGroups * kVarsPerGroup; ++i)
            data->Add(new TDbVar(Numbered("V", i)));
        flat.Reindex();
        const auto start = std::chrono::steady_clock::now();
        flat.Clear();
        flatClear = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    // The module's road: the tree as a database document, read by a module.
    double moduleLoad = 0;
    {
        TDbTreeDocument database("ECU", 8192);
        TMemoryStream source;
        source.WriteBuffer(text.data(), static_cast<std::int64_t>(text.size()));
        database.LoadFromStream(source, true);
        TDocument document;
        database.SaveToDocument(document, true, true);
        TMemoryStream file;
        document.SaveToStream(file, true, true);
        moduleLoad = BestSeconds([&] {
            TECU module;
            file.SetPosition(0);
            if (!module.LoadDatabaseFromStream(file))
                std::fprintf(stderr, "module load failed: %s\n", module.ErrorText().c_str());
        });
    }

    std::printf("tree of %d variables, text %.2f MB, read back identical: %s, pugixml parse ok: %s\n",
                kGroups * kVarsPerGroup, mb, same ? "yes" : "NO", parsed ? "yes" : "NO");
    std::printf("write  ours %8.1f MB/s  pugixml %8.1f MB/s (%.2f MB out)  ours/pugixml %.2f\n", mb / ourWrite,
                mb / pugiWrite, static_cast<double>(pugiBytes) / 1e6, pugiWrite / ourWrite);
    std::printf("read   ours %8.1f MB/s  pugixml %8.1f MB/s                  ours/pugixml %.2f\n", mb / ourRead,
                mb / pugiParse, pugiParse / ourRead);
    std::printf("index  build %.1f ms; clear of the indexed tree %.1f ms (all variables below one node: %.1f ms)\n",
                ourIndex * 1e3, clear * 1e3, flatClear * 1e3);
    std::printf("module load of the tree as its database (with its index) %.1f ms, %.2f times read + index build\n",
                moduleLoad * 1e3, moduleLoad / (ourRead + ourIndex));
    return same && parsed ? 0 : 1;
}
