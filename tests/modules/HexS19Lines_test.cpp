// Which lines of an S-record file the loader reads as records: blanks and a
// UTF-8 byte-order mark around a record, record letters in either case, and
// lines that begin like a record but cannot be read as one (the image is then
// damaged, with the line named), against text that is no record at all.
#include "modules/HexS19.h"

#include "tree/Stream.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

using TImageBytes = std::map<std::uint32_t, std::uint8_t>;

const std::string kBom = "\xEF\xBB\xBF";

// An S-record of the type ('0' to '9') with `addressBytes` address bytes and
// a correct count and checksum.
std::string Record(char type, int addressBytes, std::uint32_t address, const std::vector<std::uint8_t>& data)
{
    std::vector<std::uint8_t> record = {std::uint8_t(addressBytes + int(data.size()) + 1)};
    for (int i = addressBytes - 1; i >= 0; --i)
        record.push_back(std::uint8_t(address >> (8 * i)));
    record.insert(record.end(), data.begin(), data.end());
    record.push_back(std::uint8_t(~THexS19::Checksum(record.data(), std::int64_t(record.size()))));
    std::string line = {'S', type};
    for (std::uint8_t v : record) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02X", v);
        line += digits;
    }
    return line;
}

// A record of the type whose count covers `bytes` (whatever they stand for)
// and the checksum, with a correct checksum: a record too short for its
// address when `bytes` are fewer than its address bytes.
std::string CountedRecord(char type, const std::vector<std::uint8_t>& bytes)
{
    std::vector<std::uint8_t> record = {std::uint8_t(bytes.size() + 1)};
    record.insert(record.end(), bytes.begin(), bytes.end());
    record.push_back(std::uint8_t(~THexS19::Checksum(record.data(), std::int64_t(record.size()))));
    std::string line = {'S', type};
    for (std::uint8_t v : record) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02X", v);
        line += digits;
    }
    return line;
}

// The three data records of every case: four bytes each, one after the
// other from 0x1000, as S1, S2 or S3 records.
std::uint32_t RecordAddress(int r)
{
    return 0x1000u + 4u * std::uint32_t(r);
}

std::vector<std::uint8_t> RecordData(int r)
{
    std::vector<std::uint8_t> data;
    for (int i = 0; i < 4; ++i)
        data.push_back(std::uint8_t(0x10 + 4 * r + i));
    return data;
}

std::string Data(int r, char type = '1')
{
    return Record(type, type - '0' + 1, RecordAddress(r), RecordData(r));
}

std::string Lower(std::string text)
{
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string Join(const std::vector<std::string>& lines, const char* end = "\r\n")
{
    std::string text;
    for (const std::string& line : lines)
        text += line + end;
    return text;
}

// The bytes of the named data records ("02": the first and the last).
TImageBytes Expected(const std::string& records)
{
    TImageBytes bytes;
    for (char c : records) {
        const int r = c - '0';
        const auto data = RecordData(r);
        for (std::size_t i = 0; i < data.size(); ++i)
            bytes[RecordAddress(r) + std::uint32_t(i)] = data[i];
    }
    return bytes;
}

TImageBytes Loaded(const THexS19& image)
{
    TImageBytes bytes;
    for (int i = 0; i < image.SectionCount(); ++i) {
        const TDataSection& section = image.Sections(i);
        const std::uint8_t* data = section.Data()->Memory();
        for (std::int64_t k = 0; k < section.Size(); ++k)
            bytes[section.Address + std::uint32_t(k)] = data[k];
    }
    return bytes;
}

// The text the program's own writer makes of the three records.
std::string WrittenByTheProgram(bool allS3)
{
    QTemporaryDir dir;
    const std::string path = QDir(dir.path()).filePath("fw.s19").toStdString();
    THexS19 image;
    for (int r = 0; r < 3; ++r)
        image.AddBytes(RecordAddress(r), RecordData(r).data(), 4);
    if (!image.SaveS19(path, allS3))
        return "<not saved>";
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        return "<not saved>";
    return file.readAll().toStdString();
}

// The header, count and termination records as srec_cat writes them (its
// header names its web site; LF line ends).
std::vector<std::string> SrecCatFile(char dataType)
{
    const std::string site = "http://srecord.sourceforge.net/";
    const std::vector<std::uint8_t> header(site.begin(), site.end());
    const char end = dataType == '1' ? '9' : dataType == '2' ? '8' : '7';
    const int addressBytes = dataType - '0' + 1;
    return {Record('0', 2, 0, header), Data(0, dataType),         Data(1, dataType), Data(2, dataType),
            Record('5', 2, 3, {}),     Record(end, addressBytes, 0x1000, {})};
}

} // namespace

TEST(HexS19Lines, RecordsAreReadPastBlanksAndMarksAndDamagedLinesFlagTheImage)
{
    struct TCase {
        const char* what;
        std::string text;
        const char* loaded; // the data records in the image
        bool faulty;
        int line;           // the first faulty line, 0 when none
    };
    const std::string r0 = Data(0), r1 = Data(1), r2 = Data(2);
    const std::string header = "S0030000FC", end = "S9030000FC";
    const TCase cases[] = {
        // Files as they are written: loaded whole, nothing to report.
        {"three records", Join({r0, r1, r2}), "012", false, 0},
        {"written by the program", WrittenByTheProgram(false), "012", false, 0},
        {"written by the program, S3 only", WrittenByTheProgram(true), "012", false, 0},
        {"srec_cat, 16-bit addresses", Join(SrecCatFile('1'), "\n"), "012", false, 0},
        {"srec_cat, 24-bit addresses", Join(SrecCatFile('2'), "\n"), "012", false, 0},
        {"srec_cat, 32-bit addresses", Join(SrecCatFile('3'), "\n"), "012", false, 0},
        {"LF, CR and CR LF line ends", r0 + "\n" + r1 + "\r" + r2 + "\r\n", "012", false, 0},
        {"no line end after the last record", r0 + "\r\n" + r1 + "\r\n" + r2, "012", false, 0},
        {"lower-case hex digits", Join({r0, "S1" + Lower(r1.substr(2)), r2}), "012", false, 0},

        // Blanks and byte-order marks around a record.
        {"byte-order mark before the first data record", Join({kBom + r0, r1, r2}), "012", false, 0},
        {"byte-order mark before the header", Join({kBom + header, r0, r1, r2, end}), "012", false, 0},
        {"blanks before a record", Join({r0, "   " + r1, r2}), "012", false, 0},
        {"a tab before a record", Join({r0, "\t" + r1, r2}), "012", false, 0},
        {"byte-order mark and blanks", Join({kBom + " \t" + r0, r1, r2}), "012", false, 0},
        {"blanks after the checksum", Join({r0, r1 + "  \t ", r2}), "012", false, 0},
        {"blanks before the termination record", Join({r0, r1, r2, "  " + end}), "012", false, 0},

        // Record letters in either case.
        {"lower-case s1", Join({r0, Lower(r1), r2}), "012", false, 0},
        {"lower-case s2", Join({r0, Lower(Data(1, '2')), r2}), "012", false, 0},
        {"lower-case s3", Join({r0, Lower(Data(1, '3')), r2}), "012", false, 0},
        {"lower-case termination and header", Join({Lower(header), r0, r1, r2, Lower(end)}), "012", false, 0},

        // Lines that are no record at all are skipped.
        {"an empty line and a line of blanks", Join({r0, "", "   ", r1, r2}), "012", false, 0},
        {"a line of plain text", Join({"Engine firmware, build 7", r0, "; checked", r1, r2}), "012", false, 0},
        {"a lone byte-order mark", Join({kBom, r0, r1, r2}), "012", false, 0},

        // Lines that begin like a record but cannot be read as one.
        {"damaged type letter SX", Join({r0, "SX" + r1.substr(2), r2}), "02", true, 2},
        {"damaged type S7x", Join({header, r0, "S7x" + r1.substr(2), r2}), "02", true, 3},
        {"unassigned type S4", Join({r0, "S4" + r1.substr(2), r2}), "02", true, 2},
        {"data record typed as termination", Join({r0, r1, "S9" + r2.substr(2)}), "01", true, 3},
        {"data record typed as 32-bit termination", Join({r0, "S7" + r1.substr(2), r2}), "02", true, 2},
        {"data record typed as 24-bit termination", Join({r0, "S8" + Data(1, '2').substr(2), r2}), "02", true, 2},
        {"S2 data record typed as 16-bit termination", Join({r0, "S9" + Data(1, '2').substr(2), r2}), "02", true, 2},
        {"a blank inside the type", Join({r0, "S 1" + r1.substr(2), r2}), "02", true, 2},
        {"a lone S", Join({r0, "S", r1, r2}), "012", true, 2},
        {"a line of text that begins with S", Join({"Spare parts list", r0, r1, r2}), "012", true, 1},
        {"a header cut short", Join({"S00", r0, r1, r2}), "012", true, 1},
        {"a termination record cut short", Join({r0, r1, r2, "S903"}), "012", true, 4},
        {"a termination record of non-hex digits", Join({r0, r1, r2, "S9XYZ"}), "012", true, 4},

        // Data records whose count leaves room for no data: legal when it
        // covers the address and the checksum, damaged when it is smaller.
        {"S1 without data", Join({r0, CountedRecord('1', {0x10, 0x04}), r1, r2}), "012", false, 0},
        {"S2 without data", Join({r0, CountedRecord('2', {0x00, 0x10, 0x04}), r1, r2}), "012", false, 0},
        {"S3 without data", Join({r0, CountedRecord('3', {0x00, 0x00, 0x10, 0x04}), r1, r2}), "012", false, 0},
        {"S1 count too small for its address", Join({r0, r1, CountedRecord('1', {0x10}), r2}), "012", true, 3},
        {"S2 count too small for its address", Join({r0, CountedRecord('2', {0x00, 0x10}), r1, r2}), "012", true, 2},
        {"S3 count too small for its address", Join({CountedRecord('3', {0x00, 0x00, 0x10}), r0, r1, r2}), "012",
         true, 1},
        {"S3 count of the checksum alone", Join({r0, r1, r2, CountedRecord('3', {})}), "012", true, 4},

        // Characters after the checksum.
        {"a letter after the checksum", Join({r0, r1 + "x", r2}), "012", true, 2},
        {"a hex digit after the checksum", Join({r0, r1, r2 + "0"}), "012", true, 3},
        {"a comment after the checksum", Join({r0, r1 + " ; patched", r2}), "012", true, 2},
        {"characters after the termination record", Join({r0, r1, r2, end + "  junk"}), "012", true, 4},
        {"characters after a count record", Join({r0, r1, r2, Record('5', 2, 3, {}) + "?"}), "012", true, 4},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        TMemoryStream stream;
        stream.WriteBuffer(c.text.data(), std::int64_t(c.text.size()));
        THexS19 image;
        image.LoadFromStream(stream, true);
        EXPECT_EQ(Loaded(image), Expected(c.loaded));
        EXPECT_EQ(image.LoadFaulty(), c.faulty);
        EXPECT_EQ(image.FirstErrorLine(), c.line);
    }
}

// Lines handed over one by one may still carry their line end.
TEST(HexS19Lines, ALineEndLeftOnALineIsABlank)
{
    THexS19 image;
    EXPECT_TRUE(image.LoadFromLines({Data(0) + "\r", Data(1) + "\r\n", " " + Data(2) + "\n"}, true));
    EXPECT_FALSE(image.LoadFaulty());
    EXPECT_EQ(Loaded(image), Expected("012"));
}

// A damaged line makes the result false like a bad checksum, and a later
// header, count or termination record sets the result back as it does after a
// bad checksum; the load report keeps it either way.
TEST(HexS19Lines, ADamagedLineCountsInTheResultUntilTheNextNonDataRecord)
{
    THexS19 image;
    EXPECT_FALSE(image.LoadFromLines({Data(0), "SX" + Data(1).substr(2), Data(2)}, true));
    EXPECT_TRUE(image.LoadFaulty());
    EXPECT_TRUE(image.LoadFromLines({Data(0), "SX" + Data(1).substr(2), Data(2), "S9030000FC"}, true));
    EXPECT_TRUE(image.LoadFaulty());
    EXPECT_EQ(image.FirstErrorLine(), 2);
}
