// Demonstration of what the program can do so far; grows with the program.
#include "tree/DbNode.h"
#include "tree/DbNumbers.h"
#include "tree/StreamHelpers.h"
#include "tree/TextCodec.h"

#include <QCoreApplication>

#include <cstdio>
#include <string>

namespace {

// Prints a node and everything below it, one line per node.
void PrintTree(TDbNode* node, int depth)
{
    std::string line(static_cast<std::size_t>(depth) * 2, ' ');
    line += node->Name();
    if (!node->Value().empty())
        line += " = \"" + node->Value() + "\"";
    if (!node->DisplayName().empty())
        line += "   (shown as \"" + node->DisplayName() + "\")";
    std::printf("%s\n", ToQt(line).toLocal8Bit().constData());
    for (int i = 0; i < node->Count(); ++i)
        PrintTree(node->Items(i), depth + 1);
}

void Show(const char* label, const std::string& text)
{
    std::printf("  %-34s %s\n", label, ToQt(text).toLocal8Bit().constData());
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::printf("Kestrune demonstration\n\n");
    std::printf("Decimal separator from the system locale: '%c'\n\n", DecimalSeparator());

    // A small module tree, built by paths.
    TDbNode root("ECU");
    root.WriteString("/INFO/NAME", "Front module", true);
    root.WriteString("/INFO/SERIAL", "$1F40", true);
    root.WriteString("/DATA/MONITORING/GROUP/NAME", "Engine", true);
    root.WriteString("/DATA/MONITORING/GROUP/SPEED", "1450", true);
    root.WriteString("/DATA/MONITORING/GROUP/TEMP", "87,5", true);
    root.WriteString("/DATA/MONITORING/GROUP/UNIT", "\xB0" "C", true);
    root.WriteBool("/OPTION/IMPERIAL", false, true);
    root.WriteString("/OPTION/LIMIT", "0x7FFF", true);

    std::printf("Tree built by paths:\n");
    PrintTree(&root, 1);

    TDbNode* speed = root.Find("/DATA/MONITORING/GROUP/SPEED", false);
    TDbNode* monitoring = root.Find("/DATA/MONITORING", false);
    std::printf("\nPaths:\n");
    Show("root Path", root.Path());
    Show("SPEED Path", speed->Path());
    Show("SPEED DisplayPath", speed->DisplayPath());
    Show("SPEED DisplayPathFrom(MONITORING)", speed->DisplayPathFrom(monitoring));
    Show("INFO DisplayPath", root.Find("/INFO", false)->DisplayPath());
    Show("found by display name", root.Find("DATA/MONITORING/Engine/TEMP", false)->Path());

    std::printf("\nTyped reads:\n");
    std::printf("  ReadInteger SPEED                  %d\n", root.ReadInteger("/DATA/MONITORING/GROUP/SPEED", -1));
    std::printf("  ReadInteger SERIAL (\"$1F40\")       %d\n", root.ReadInteger("/INFO/SERIAL", -1));
    std::printf("  ReadInteger LIMIT (\"0x7FFF\")       %d\n", root.ReadInteger("/OPTION/LIMIT", -1));
    std::printf("  ReadInteger NAME (not a number)    %d (the default)\n", root.ReadInteger("/INFO/NAME", -1));
    std::printf("  ReadFloat TEMP (\"87,5\")            %g\n", root.ReadFloat("/DATA/MONITORING/GROUP/TEMP", 0));
    std::printf("  ReadBool IMPERIAL                  %s\n", root.ReadBool("/OPTION/IMPERIAL", true) ? "true" : "false");
    std::printf("  ReadString MISSING                 \"%s\" (the default)\n",
                root.ReadString("/NOT/THERE", "none").c_str());

    // The module's name as a 16-byte dump line.
    TMemoryStream buffer;
    WriteStreamHex(buffer, "46 72 6F 6E 74 2C 20 6D 6F 64 75 6C 65 00 FF", -1);
    std::int64_t pos = 0;
    std::printf("\nHex dump of a request buffer:\n  %s\n", HexDumpLine(buffer, pos).c_str());
    return 0;
}
