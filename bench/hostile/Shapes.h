#pragma once
// The inputs of bench_hostile: small files of the program's own formats whose
// shape, not their size, makes loading them costly, and the step of the
// program each one goes through. main.cpp runs every shape in processes of its
// own: one that writes the input into an empty folder (Make), then one that
// reads it (Run) and is measured.

#include <cstdint>
#include <string>
#include <vector>

// The measured step of a shape, told by the shape itself: what it does before
// Begin (reading a tree to clear or save, the script text into lines) is
// neither timed nor counted in the peak.
class TMeasure {
public:
    virtual ~TMeasure() = default;
    // The input's bytes (the file the program reads) and the bytes they
    // inflate to (the content the file holds; the input itself when it is
    // not compressed). Starts the clock and the peak memory from here.
    virtual void Begin(std::int64_t inputBytes, std::int64_t contentBytes) = 0;
    // Stops the clock; `outcome` says what the program made of the input
    // ("loaded", "refused: <its reason>").
    virtual void End(const std::string& outcome) = 0;
};

struct TShape {
    const char* Name;
    const char* What;
    // Writes the input into `folder`, which exists and is empty.
    void (*Make)(const std::string& folder);
    // Reads it, between measure.Begin and measure.End.
    void (*Run)(const std::string& folder, TMeasure& measure);
    // Run needs widgets: its process has a QApplication on the offscreen
    // platform instead of a QCoreApplication.
    bool Widgets = false;
};

// Helpers of Shapes.cpp that the files of further shapes share.
std::int64_t FileBytes(const std::string& path); // -1 when it cannot be read
void WriteText(const std::string& path, const std::string& text);
// A script file's lines, as an engine hands them to the interpreter.
std::vector<std::string> ScriptLines(const std::string& path);

// Every shape: those of Shapes.cpp, then those that files of their own add
// through a TShapeGroup, in the order the files are linked.
const std::vector<TShape>& HostileShapes();

// A file of further shapes defines one of these at namespace scope.
struct TShapeGroup {
    explicit TShapeGroup(std::vector<TShape> shapes);
};
