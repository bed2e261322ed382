// Documents of large content, made here at run time: each is loaded (and,
// like `doctool unpack`, written back as tree XML, unless it is loaded with
// its tables expanded as a module database is) in a process of its own,
// whose times and peak memory are set against what the document holds. The
// reference is zlib alone inflating the same content in this process: a
// document should be read at about that pace, and hold about twice its
// inflated content plus the fixed cost of an empty load ("ratio": the peak
// beyond that cost per MiB of content).
//
//   bench_docshapes            all shapes
//   bench_docshapes NAME...    the shapes whose names are given
//
// The child mode (`--load FILE EXPAND UNPACK`) is this program run again.
#include "tree/DbTreeDocument.h"
#include "tree/Document.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;

const char* const kProlog = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";

struct TShape {
    const char* Name;
    const char* What;
    bool Expand; // loaded as a module database is (tables expanded)
    std::function<std::string()> Text;
};

std::string Var(const std::string& attributes)
{
    return "<VAR><NAME>V</NAME><TYPE>UINT8</TYPE>" + attributes + "</VAR>";
}

std::vector<TShape> Shapes()
{
    const std::size_t mib = std::size_t(1) << 20;
    const auto fourTexts = [=] {
        const std::string big(16 * mib, 'T');
        return std::string(kProlog) + "<ECU><TABLE><NAME>T</NAME><ARRAY>250</ARRAY>" +
               Var("<HINT>" + big + "</HINT><UNITS>" + big + "</UNITS><FORMAT>" + big + "</FORMAT><ENUM>" + big +
                   "</ENUM>") +
               "</TABLE></ECU>";
    };
    return {
        {"empty", "an empty tree (the fixed cost)", false, [] { return std::string(kProlog) + "<ECU></ECU>"; }},
        {"value", "one text value of 200 MB", false,
         [=] { return std::string(kProlog) + "<ECU><TEXT>" + std::string(200 * mib, 'A') + "</TEXT></ECU>"; }},
        {"names", "880 levels of 256 KB names", false,
         [] {
             std::string text = kProlog;
             text += "<ECU>";
             for (int i = 0; i < 880; ++i)
                 text += "<" + std::string(256 << 10, static_cast<char>('A' + i % 26)) + ">";
             return text;
         }},
        {"hint-x1000", "a table of ARRAY 1000 with a 1 MB hint, expanded", true,
         [=] {
             return std::string(kProlog) + "<ECU><TABLE><NAME>T</NAME><ARRAY>1000</ARRAY>" +
                    Var("<HINT>" + std::string(mib, 'H') + "</HINT>") + "</TABLE></ECU>";
         }},
        {"texts-x250", "four 16 MB texts on a variable of a table of ARRAY 250", false, fourTexts},
        {"texts-x250-exp", "the same, expanded", true, fourTexts},
        {"display-names", "50,000 groups with NAME children of 2,400 bytes", false,
         [] {
             std::string text = std::string(kProlog) + "<ECU>";
             text.reserve(50000 * 2440);
             for (int i = 0; i < 50000; ++i) {
                 std::string name = "G" + std::to_string(i) + "-";
                 name.resize(2400, 'n');
                 text += "<G><NAME>" + name + "</NAME></G>";
             }
             return text + "</ECU>";
         }},
        {"escaped", "one text value of 40 MB of escaped bytes", false,
         [=] {
             std::string text = std::string(kProlog) + "<ECU><TEXT>";
             for (std::size_t i = 0; i < 40 * mib; ++i)
                 text += "&#47;";
             return text + "</TEXT></ECU>";
         }},
    };
}

// ---- Child -----------------------------------------------------------------------

// Prints the load's seconds, the save's and what became of the document.
int Load(const std::string& path, bool expand, bool unpack)
{
    TDbTreeDocument tree("", 4096);
    tree.SetExpandTables(expand);
    auto start = TClock::now();
    const bool loaded = tree.LoadFromFile(path);
    const double load = std::chrono::duration<double>(TClock::now() - start).count();
    if (!loaded) {
        std::printf("%.2f 0 refused: %.100s\n", load, tree.ErrorText().c_str());
        return 0;
    }
    start = TClock::now();
    const bool saved = !unpack || tree.SaveToXmlFile(path + ".xml", true);
    const double save = std::chrono::duration<double>(TClock::now() - start).count();
    std::printf("%.2f %.2f %s\n", load, save, saved ? "loaded and written" : tree.ErrorText().c_str());
    return 0;
}

// ---- Parent ----------------------------------------------------------------------

struct TRun {
    double Seconds = 0;
    double PeakMiB = 0;
    std::string Outcome;
};

TRun RunChild(const std::string& path, bool expand)
{
    TRun run;
    int pipe[2];
    if (::pipe(pipe) != 0)
        return run;
    const auto start = TClock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pipe[1], 1);
        ::close(pipe[0]);
        ::close(pipe[1]);
        execl("/proc/self/exe", "bench_docshapes", "--load", path.c_str(), expand ? "1" : "0", expand ? "0" : "1",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    ::close(pipe[1]);
    char buffer[512];
    ssize_t n;
    while ((n = ::read(pipe[0], buffer, sizeof buffer)) > 0)
        run.Outcome.append(buffer, static_cast<std::size_t>(n));
    ::close(pipe[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    run.Seconds = std::chrono::duration<double>(TClock::now() - start).count();
    run.PeakMiB = double(usage.ru_maxrss) / 1024.0;
    while (!run.Outcome.empty() && run.Outcome.back() == '\n')
        run.Outcome.pop_back();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        run.Outcome += " (exit " + std::to_string(status) + ")";
    return run;
}

// The time zlib alone takes to inflate the content, deflated at level 9, into
// memory of its own (memory a process takes afresh costs its page faults,
// which on some machines weigh more than the inflating itself).
double InflateSeconds(const std::string& content)
{
    uLongf packedSize = compressBound(static_cast<uLong>(content.size()));
    std::vector<Bytef> packed(packedSize);
    compress2(packed.data(), &packedSize, reinterpret_cast<const Bytef*>(content.data()),
              static_cast<uLong>(content.size()), 9);
    double best = 1e30;
    for (int i = 0; i < 3; ++i) {
        const auto start = TClock::now();
        const std::unique_ptr<Bytef[]> out(new Bytef[content.size() + 1]);
        uLongf outSize = static_cast<uLongf>(content.size() + 1);
        uncompress(out.get(), &outSize, packed.data(), packedSize);
        best = std::min(best, std::chrono::duration<double>(TClock::now() - start).count());
    }
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 5 && std::strcmp(argv[1], "--load") == 0) {
        QCoreApplication app(argc, argv);
        return Load(argv[2], argv[3][0] == '1', argv[4][0] == '1');
    }
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    std::printf("%-15s %8s %8s %7s %7s %7s %8s %6s  %s\n", "shape", "file KB", "content", "inflate", "load s",
                "save s", "peak MiB", "ratio", "outcome");
    double fixedMiB = 0;
    for (const TShape& shape : Shapes()) {
        bool wanted = argc == 1 || std::strcmp(shape.Name, "empty") == 0;
        for (int i = 1; i < argc; ++i)
            wanted |= std::strcmp(argv[i], shape.Name) == 0;
        if (!wanted)
            continue;
        const std::string path = QDir(dir.path()).filePath(QString::fromLatin1(shape.Name) + ".edb").toStdString();
        double contentMiB = 0;
        double inflate = 0;
        {
            const std::string text = shape.Text();
            TDocument document;
            document.AddSectionData("XML", text.data(), static_cast<std::int64_t>(text.size()));
            if (!document.SaveToFile(path, true)) {
                std::fprintf(stderr, "%s: %s\n", shape.Name, document.ErrorText.c_str());
                return 1;
            }
            contentMiB = double(text.size()) / (1 << 20);
            inflate = InflateSeconds(text);
        }
        const TRun run = RunChild(path, shape.Expand);
        if (std::strcmp(shape.Name, "empty") == 0)
            fixedMiB = run.PeakMiB;
        // Peak memory beyond the fixed cost, per MiB of content.
        const double ratio = contentMiB > 1 ? (run.PeakMiB - fixedMiB) / contentMiB : 0;
        // The child's line: load seconds, save seconds, outcome.
        double load = 0, save = 0;
        int used = 0;
        if (std::sscanf(run.Outcome.c_str(), "%lf %lf %n", &load, &save, &used) < 2)
            used = 0;
        std::printf("%-15s %8.0f %8.1f %7.2f %7.2f %7.2f %8.0f %6.2f  %s\n", shape.Name,
                    double(QFileInfo(QString::fromStdString(path)).size()) / 1024, contentMiB, inflate, load, save,
                    run.PeakMiB, ratio, run.Outcome.c_str() + used);
        std::fflush(stdout);
        QFile::remove(QString::fromStdString(path + ".xml"));
    }
    return 0;
}
