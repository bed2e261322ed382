#pragma once
// The dimensions of bench_scale: each grows one file of the demo
// installation (the Engine database, config1.dat, users.dat, or the document
// the road opens) along one kind of content, written into a fresh copy of
// the installation by MakeInstallation.

#include <string>
#include <vector>

enum class TGrownFile { Database, Configuration, Users, Document };

struct TDimension {
    const char* Name;
    const char* What;
    TGrownFile File;
    // The count at the full size; a tenth of it is the smaller size.
    int Full;
    // Adds `count` pieces to the file's tree XML (the compact text the tree
    // writes); unused for TGrownFile::Document, whose sections are added to
    // the saved document itself.
    void (*Grow)(std::string& xml, int count);
};

const std::vector<TDimension>& Dimensions();

// The demo database the road reads, its document in "Ecu Files" and the
// document a Document dimension grows.
inline constexpr char kEngineDatabase[] = "CA12-ENGINE_A";
inline constexpr char kRoadDocument[] = "scale.ecu";

// A copy of the demo installation in `bin` as `folder` (which exists and is
// empty): the files the program only reads linked in, those it writes or the
// dimension grows written anew; `dimension` null: the demo as it is.
// Returns the bytes of the grown file (of the demo's own file when null),
// or -1 with the reason on stderr.
long long MakeInstallation(const std::string& bin, const std::string& folder, const TDimension* dimension,
                           int count);
