// Shapes of tree documents that are small on disk and large in what they
// ask of the tree: many children of one node, tables expanded side by side,
// a user list of foreign elements, deep chains of long names with many
// siblings at the bottom. Each shape is made into a file, then loaded (and
// refused, cleared or saved as the shape asks) in a fresh process of its own,
// which reports its time; its peak resident memory comes from the system.
// The cost of each shape is also given per thousand elements of its content,
// and as a ratio to that of the first shape, 100,000 children side by side
// loaded and cleared (the plain cost of an element): the ratio stays near 1
// when the work grows with the content, and grows with it when it does not.
//
//   bench_treeshapes                    every shape
//   bench_treeshapes <shape> [<folder>] one shape, in this process
#include "tree/DbTreeConfig.h"
#include "tree/DbTreeDocument.h"
#include "tree/Document.h"
#include "tree/HeapThresholds.h"
#include "tree/ProgramFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;

double Ms(TClock::time_point from)
{
    return std::chrono::duration<double, std::milli>(TClock::now() - from).count();
}

const std::string kProlog = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";

std::string Repeated(const std::string& part, long times)
{
    std::string text;
    text.reserve(part.size() * static_cast<std::size_t>(times));
    for (long i = 0; i < times; ++i)
        text += part;
    return text;
}

// `depth` nested elements of `nameSize`-byte names around `inner`.
std::string Deep(int depth, std::size_t nameSize, const std::string& inner)
{
    std::string open, close;
    for (int level = 0; level < depth; ++level) {
        const std::string name = std::string(nameSize, static_cast<char>('A' + level % 26)) + std::to_string(level);
        open += "<" + name + ">";
        close.insert(0, "</" + name + ">");
    }
    return open + inner + close;
}

bool WriteDocument(const std::string& path, const std::string& xml)
{
    TDocument document;
    document.DocType = 0;
    document.Version = 0;
    document.AddSectionData("XML", xml.data(), static_cast<std::int64_t>(xml.size()));
    return document.SaveToFile(path, true);
}

struct TShape {
    const char* Name;
    const char* What;
    // Of the content, for the cost per thousand: its nodes, and a node for
    // every 16 bytes of long names.
    long Elements;
    std::function<std::string()> Xml;
    // Runs on the file; returns false when the outcome is not the expected one.
    std::function<bool(const std::string& file, const std::string& folder)> Run;
};

bool LoadRefused(const std::string& file)
{
    TDbTreeDocument tree("DB", 8192);
    const bool loaded = tree.LoadFromFile(file);
    // As a module database does with a file it refuses.
    tree.Clear();
    return !loaded;
}

bool LoadAndClear(const std::string& file, bool expand, int expectedChildren)
{
    TDbTreeDocument tree("DB", 8192);
    tree.SetExpandTables(expand);
    const bool loaded = tree.LoadFromFile(file);
    const int count = tree.Count();
    if (!loaded)
        std::fprintf(stderr, "%s\n", tree.ErrorText().c_str());
    tree.Clear();
    // -1: loaded or refused, whichever the limits of the reader decide.
    return expectedChildren < 0 || (loaded && count == expectedChildren);
}

bool LoadDeepFindAndSave(const std::string& file, const std::string& folder, long siblings)
{
    TDbTreeDocument tree("DB", 8192);
    if (!tree.LoadFromFile(file))
        return false;
    TDbNode* bottom = tree.Items(0);
    while (bottom && bottom->Count() > 0 && bottom->Items(0)->Count() > 0)
        bottom = bottom->Items(0);
    if (!bottom || bottom->Count() != siblings)
        return false;
    const std::string path = bottom->Items(bottom->Count() - 1)->Path();
    if (tree.Find(path, false) != bottom->Items(bottom->Count() - 1))
        return false;
    return tree.SaveToFile(folder + "/saved.edb", true, true);
}

// The elements of the deep chain: its levels and their names.
constexpr long kDeepNames = 990 + 990 * 200 / 16;

const std::vector<TShape>& Shapes()
{
    static const std::vector<TShape> shapes{
        {"clear-100k", "100,000 empty children loaded and cleared", 100000,
         [] { return kProlog + "<DB>" + Repeated("<A></A>", 100000) + "</DB>"; },
         [](const std::string& file, const std::string&) { return LoadAndClear(file, false, 100000); }},
        {"refused-300k", "300,000 empty children, then a variable claiming too much; refused and cleared", 300000,
         [] {
             return kProlog + "<DB>" + Repeated("<A></A>", 300000) +
                    "<VAR><NAME>V</NAME><TYPE>UINT8</TYPE><ARRAY>2000000000</ARRAY></VAR></DB>";
         },
         [](const std::string& file, const std::string&) { return LoadRefused(file); }},
        {"expand-100k", "100,000 tables of ARRAY 2 side by side, expanded, loaded and cleared", 100000,
         [] { return kProlog + "<DB>" + Repeated("<TABLE><ARRAY>2</ARRAY></TABLE>", 100000) + "</DB>"; },
         [](const std::string& file, const std::string&) { return LoadAndClear(file, true, 200000); }},
        {"expand-400k", "400,000 tables of ARRAY 2 side by side, expanded (or refused) and cleared", 400000,
         [] { return kProlog + "<DB>" + Repeated("<TABLE><ARRAY>2</ARRAY></TABLE>", 400000) + "</DB>"; },
         [](const std::string& file, const std::string&) { return LoadAndClear(file, true, -1); }},
        {"users-junk-200k", "users.dat of 200,000 foreign elements around two users", 200000,
         [] {
             return kProlog + "<USERS><USER><NAME>admin</NAME></USER>" + Repeated("<JUNK></JUNK>", 200000) +
                    "<USER><NAME>tech</NAME></USER></USERS>";
         },
         [](const std::string&, const std::string& folder) {
             SetProgramFolder(QString::fromStdString(folder));
             TDbTreeConfig users("USERS", "USER", std::string("users.dat"));
             return users.Count() == 2;
         }},
        {"deep-990x200-100", "990 levels of 200-byte names, 100 siblings at the bottom; found, saved", kDeepNames + 100,
         [] { return kProlog + "<DB>" + Deep(990, 200, Repeated("<a></a>", 100)) + "</DB>"; },
         [](const std::string& file, const std::string& folder) { return LoadDeepFindAndSave(file, folder, 100); }},
        {"deep-990x200-1m", "990 levels of 200-byte names, a million siblings at the bottom; found, saved",
         kDeepNames + 1000000,
         [] { return kProlog + "<DB>" + Deep(990, 200, Repeated("<a></a>", 1000000)) + "</DB>"; },
         [](const std::string& file, const std::string& folder) {
             return LoadDeepFindAndSave(file, folder, 1000000);
         }},
        {"deep-990x200-vars", "990 levels of 200-byte names, 20 variables with data at the bottom; found, saved",
         kDeepNames + 20,
         [] {
             return kProlog + "<DB>" +
                    Deep(990, 200, Repeated("<VAR><NAME>v</NAME><TYPE>UINT8</TYPE><ARRAY>4</ARRAY>01020304</VAR>", 20)) +
                    "</DB>";
         },
         [](const std::string& file, const std::string& folder) { return LoadDeepFindAndSave(file, folder, 20); }},
    };
    return shapes;
}

const TShape* ShapeNamed(const std::string& name)
{
    for (const TShape& shape : Shapes())
        if (name == shape.Name)
            return &shape;
    return nullptr;
}

std::string FileOf(const TShape& shape, const std::string& folder)
{
    return std::string(shape.Name).rfind("users", 0) == 0 ? folder + "/users.dat" : folder + "/shape.edb";
}

// Makes the shape's file in the folder; its size in bytes, -1 on failure.
long MakeFile(const TShape& shape, const std::string& folder)
{
    const std::string file = FileOf(shape, folder);
    if (!WriteDocument(file, shape.Xml()))
        return -1;
    return static_cast<long>(QFileInfo(QString::fromStdString(file)).size());
}

double CpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (double(usage.ru_utime.tv_sec) + double(usage.ru_stime.tv_sec)) * 1000.0 +
           (double(usage.ru_utime.tv_usec) + double(usage.ru_stime.tv_usec)) / 1000.0;
}

// Prints the time on the clock and of the processor (on a busy machine the
// latter is what the work cost), and the latter per thousand elements,
// without a line end.
int RunOne(const TShape& shape, const std::string& folder)
{
    const auto start = TClock::now();
    const double cpuStart = CpuMs();
    const bool ok = shape.Run(FileOf(shape, folder), folder);
    const double ms = Ms(start);
    const double cpu = CpuMs() - cpuStart;
    std::printf("%9.1f ms %9.1f ms cpu %7.4f ms/1000%s", ms, cpu, cpu * 1000.0 / double(shape.Elements),
                ok ? "" : " UNEXPECTED");
    std::fflush(stdout);
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    SetHeapThresholds();
    QCoreApplication app(argc, argv);
    if (argc >= 2) {
        const TShape* shape = ShapeNamed(argv[1]);
        if (!shape) {
            std::fprintf(stderr, "unknown shape %s\n", argv[1]);
            return 2;
        }
        QTemporaryDir own;
        const std::string folder = argc >= 3 ? argv[2] : own.path().toStdString();
        if (argc < 3 && MakeFile(*shape, folder) < 0)
            return 2;
        const int result = RunOne(*shape, folder);
        if (argc < 3)
            std::printf("  %s\n", shape->What);
        return result;
    }
    std::printf("%-18s %10s %43s %6s %9s  %s\n", "shape", "file bytes", "time", "ratio", "peak MiB", "what");
    int failures = 0;
    double reference = 0;
    for (const TShape& shape : Shapes()) {
        QTemporaryDir dir;
        const std::string folder = dir.path().toStdString();
        const long bytes = MakeFile(shape, folder);
        if (bytes < 0) {
            std::printf("%-18s cannot be made\n", shape.Name);
            ++failures;
            continue;
        }
        std::printf("%-18s %10ld ", shape.Name, bytes);
        std::fflush(stdout);
        // A fresh process image: its peak memory is the shape's alone. It
        // writes its times into a pipe, read here.
        int pipeEnds[2];
        if (pipe(pipeEnds) != 0)
            return 2;
        const pid_t child = fork();
        if (child == 0) {
            dup2(pipeEnds[1], STDOUT_FILENO);
            close(pipeEnds[0]);
            close(pipeEnds[1]);
            char* args[] = {const_cast<char*>("/proc/self/exe"), const_cast<char*>(shape.Name),
                            const_cast<char*>(folder.c_str()), nullptr};
            execv("/proc/self/exe", args);
            _exit(127);
        }
        close(pipeEnds[1]);
        std::string said;
        char buffer[512];
        for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
            said.append(buffer, static_cast<std::size_t>(n));
        close(pipeEnds[0]);
        int status = 0;
        rusage usage{};
        wait4(child, &status, 0, &usage);
        double wall = 0, cpu = 0, perThousand = 0;
        if (std::sscanf(said.c_str(), "%lf ms %lf ms cpu %lf", &wall, &cpu, &perThousand) != 3)
            perThousand = 0;
        if (reference == 0)
            reference = perThousand;
        std::printf("%s %6.2f %9.1f  %s\n", said.c_str(), reference > 0 ? perThousand / reference : 0.0,
                    double(usage.ru_maxrss) / 1024.0, shape.What);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            ++failures;
    }
    return failures == 0 ? 0 : 1;
}
