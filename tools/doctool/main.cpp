// doctool: turns readable tree XML into the program's stored tree documents
// (".edb", ".ecu", "users.dat", "config*.dat") and back, and shows what a
// stored container holds. The build makes every binary fixture with it.
#include "tree/CipherStream.h"
#include "tree/DbTreeDocument.h"
#include "tree/Document.h"
#include "tree/KeySettings.h"
#include "tree/TextCodec.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>

#include <cstdio>
#include <exception>
#include <string>

namespace {

const char* const kUsage =
    "usage:\n"
    "  doctool pack <source.xml> <document> [--type N] [--version N] [--no-compress]\n"
    "      Reads tree XML with its data and stores it as a tree document.\n"
    "      --type and --version set the header bytes (version 1 keeps the data\n"
    "      inside the XML section); --no-compress stores the content deflate-free\n"
    "      with its CRC. A target ending in \".xml\" is written as plain XML.\n"
    "  doctool unpack <document> <target.xml>\n"
    "      Reads a tree document and writes its tree XML with the data.\n"
    "  doctool info <document>\n"
    "      Prints the header fields and the section names with their sizes.\n"
    "  doctool sections <document> <name>=<file>... [--type N] [--version N] [--no-compress]\n"
    "      Stores the files as sections of a container, one section each.\n";

int Fail(const std::string& text)
{
    std::fprintf(stderr, "doctool: %s\n", text.c_str());
    return 1;
}

struct TOptions {
    int Type = 0;
    int Version = 0;
    bool Compress = true;
    QStringList Rest;
    std::string Error;
};

TOptions ParseOptions(const QStringList& args)
{
    TOptions o;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QLatin1String("--no-compress")) {
            o.Compress = false;
        } else if (a == QLatin1String("--type") || a == QLatin1String("--version")) {
            bool ok = false;
            const int value = i + 1 < args.size() ? args[i + 1].toInt(&ok) : 0;
            if (!ok || value < 0 || value > 255) {
                o.Error = "bad value for " + a.toStdString();
                return o;
            }
            (a == QLatin1String("--type") ? o.Type : o.Version) = value;
            ++i;
        } else if (a.startsWith(QLatin1String("--"))) {
            o.Error = "unknown option " + a.toStdString();
            return o;
        } else {
            o.Rest << a;
        }
    }
    return o;
}

std::string Path(const QString& arg)
{
    return FromQt(arg);
}

int Pack(const TOptions& o)
{
    if (o.Rest.size() != 2)
        return Fail("pack needs a source and a target");
    const std::string source = Path(o.Rest[0]);
    const std::string target = Path(o.Rest[1]);
    TDbTreeDocument tree;
    if (!tree.LoadFromXmlFile(source))
        return Fail(tree.ErrorText());
    if (TDbTreeDocument::IsXmlPath(target)) {
        if (!tree.SaveToXmlFile(target, true))
            return Fail(tree.ErrorText());
        return 0;
    }
    TDocument document;
    document.DocType = o.Type;
    document.Version = o.Version;
    if (o.Version == 0) {
        tree.SaveToDocument(document, true, true);
    } else {
        // The earlier form: the data travels inside the XML.
        TMemoryStream xml;
        tree.SaveToStream(xml, true);
        document.AddSection("XML", xml);
    }
    if (!document.SaveToFile(target, o.Compress))
        return Fail(document.ErrorText);
    return 0;
}

int Unpack(const TOptions& o)
{
    if (o.Rest.size() != 2)
        return Fail("unpack needs a document and a target");
    TDbTreeDocument tree;
    if (!tree.LoadFromFile(Path(o.Rest[0])))
        return Fail(tree.ErrorText());
    if (!tree.SaveToXmlFile(Path(o.Rest[1]), true))
        return Fail(tree.ErrorText());
    return 0;
}

int Sections(const TOptions& o)
{
    if (o.Rest.isEmpty())
        return Fail("sections needs a target");
    TDocument document;
    document.DocType = o.Type;
    document.Version = o.Version;
    for (int i = 1; i < o.Rest.size(); ++i) {
        const int eq = o.Rest[i].indexOf(QLatin1Char('='));
        if (eq < 0)
            return Fail("a section is given as <name>=<file>: " + o.Rest[i].toStdString());
        QFile file(o.Rest[i].mid(eq + 1));
        if (!file.open(QIODevice::ReadOnly))
            return Fail("Cannot open " + file.fileName().toStdString() + ".");
        const QByteArray bytes = file.readAll();
        document.AddSectionData(FromQt(o.Rest[i].left(eq)), bytes.constData(), bytes.size());
    }
    if (!document.SaveToFile(Path(o.Rest[0]), o.Compress))
        return Fail(document.ErrorText);
    return 0;
}

std::string Printable(const std::string& text)
{
    std::string out;
    for (unsigned char c : text) {
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out;
}

int Info(const TOptions& o)
{
    if (o.Rest.size() != 1)
        return Fail("info needs one document");
    const std::string path = Path(o.Rest[0]);
    try {
        TFileStream file(o.Rest[0], fmOpenRead);
        TCipherStream cipher(file);
        const auto& h = cipher.Header();
        const bool accepted = cipher.SetKey(Keys::DocumentKey().data());
        std::uint64_t size = 0;
        for (int i = 7; i >= 0; --i)
            size = (size << 8) | h[5 + i];
        const std::uint32_t crc = h[15] | h[16] << 8 | h[17] << 16 | static_cast<std::uint32_t>(h[18]) << 24;
        std::printf("File:       %s\n", Printable(path).c_str());
        std::printf("Magic:      EF1.\n");
        std::printf("Layout:     %c (data at %d)\n", h[4], cipher.DataStart());
        std::printf("Data size:  %llu (readable %lld)\n", static_cast<unsigned long long>(size),
                    static_cast<long long>(cipher.Size()));
        std::printf("Key check:  %02X %02X (%s)\n", h[13], h[14],
                    accepted ? "document key accepted" : "refused: other key or damaged");
        std::printf("CRC:        %08X (flag %u)\n", crc, h[19]);
        std::printf("Type:       %u\n", h[20]);
        std::printf("Version:    %u\n", h[21]);
        std::printf("Flags:      0x%02X%s\n", h[22], (h[22] & TCipherStream::kFlagCompressed) ? " (compressed)" : "");
        std::printf("Reserved:  ");
        for (int i = 23; i < 32; ++i)
            std::printf(" %02X", h[i]);
        std::printf("\n");
    } catch (const std::exception& e) {
        return Fail("Cannot open " + path + ". (" + e.what() + ")");
    }
    TDocument document;
    const bool ok = document.LoadFromFile(path);
    std::printf("Sections:   %d%s\n", document.SectionCount(),
                ok ? "" : (" (load failed: " + document.ErrorText + ")").c_str());
    for (int i = 0; i < document.SectionCount(); ++i)
        std::printf("  %6lld  %s\n", static_cast<long long>(document.Sections(i).Stream().Size()),
                    Printable(document.Sections(i).Name()).c_str());
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    if (args.isEmpty() || args[0] == QLatin1String("--help") || args[0] == QLatin1String("-h")) {
        std::fputs(kUsage, args.isEmpty() ? stderr : stdout);
        return args.isEmpty() ? 2 : 0;
    }
    const QString command = args.takeFirst();
    const TOptions options = ParseOptions(args);
    if (!options.Error.empty())
        return Fail(options.Error);
    try {
        if (command == QLatin1String("pack"))
            return Pack(options);
        if (command == QLatin1String("unpack"))
            return Unpack(options);
        if (command == QLatin1String("info"))
            return Info(options);
        if (command == QLatin1String("sections"))
            return Sections(options);
    } catch (const std::exception& e) {
        return Fail(e.what());
    }
    std::fputs(kUsage, stderr);
    return 2;
}
