// The date of a package database read by the date rule: a database of many
// data sections is read in work that grows with their number, counted by
// TDbNode::PathWalkWork (children compared with a path segment), not timed;
// a database of many nodes is read only as far as its date.
#include "updater/DocumentDate.h"
#include "updater/PackageFiles.h"

#include "tree/DbNode.h"
#include "tree/DbTreeDocument.h"
#include "tree/Document.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include <fcntl.h>
#include <unistd.h>

TEST(DocumentDate, ADatabaseOfManySectionsIsDatedInLinearWork)
{
    // Many one-byte variables side by side, each with a section, and as many
    // sections naming variables that are not there: comparing each name with
    // the children one by one would cost about n * n / 2 children.
    constexpr int kMany = 20000;
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    std::string xml = "<ECU><FILE-INFO><DATE>2024-05-06</DATE></FILE-INFO>";
    for (int i = 0; i < kMany; ++i)
        xml += "<VAR><NAME>V" + std::to_string(i) + "</NAME><TYPE>UINT8</TYPE></VAR>";
    xml += "</ECU>";
    TDocument database;
    database.AddSectionData("XML", xml.data(), static_cast<std::int64_t>(xml.size()));
    for (int i = 0; i < kMany; ++i) {
        const auto byte = static_cast<std::uint8_t>(i);
        database.AddSectionData("/V" + std::to_string(i), &byte, 1);
        database.AddSectionData("/Gone" + std::to_string(i), &byte, 1);
    }
    const QString path = folder.filePath(QStringLiteral("CA12.edb"));
    ASSERT_TRUE(database.SaveToFile(path.toStdString(), true));

    const std::uint64_t before = TDbNode::PathWalkWork();
    EXPECT_EQ(DocumentDate(path), QStringLiteral("2024-05-06"));
    EXPECT_LE(TDbNode::PathWalkWork() - before, 8u * kMany);
}

namespace {

// Saves `xml` as the tree text of a database (or as a plain ".xml" file).
std::string SaveTreeText(const QTemporaryDir& folder, const char* name, const std::string& xml)
{
    const std::string path = folder.filePath(QLatin1String(name)).toStdString();
    if (TDbTreeDocument::IsXmlPath(path)) {
        FILE* file = std::fopen(path.c_str(), "wb");
        EXPECT_NE(file, nullptr);
        if (file) {
            std::fwrite(xml.data(), 1, xml.size(), file);
            std::fclose(file);
        }
    } else {
        TDocument database;
        database.AddSectionData("/V1", "\x01", 1);
        database.AddSectionData("XML", xml.data(), static_cast<std::int64_t>(xml.size()));
        EXPECT_TRUE(database.SaveToFile(path, true)) << database.ErrorText;
    }
    return path;
}

std::string ManyNodes(int count)
{
    std::string nodes;
    for (int i = 0; i < count; ++i)
        nodes += "<N" + std::to_string(i) + ">1</N" + std::to_string(i) + ">";
    return nodes;
}

} // namespace

// Reading a date costs what the date needs: a database of 200,000 nodes
// whose date comes first makes a handful of nodes, counted by
// TDbNode::ChildListWork (one for each child added). Before, all of it was
// inflated and made into nodes.
TEST(DocumentDate, ADateThatComesFirstIsReadWithoutTheRest)
{
    constexpr int kNodes = 200000;
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::string date = "<FILE-INFO><CLIENT>x</CLIENT><DATE>2024-05-06</DATE></FILE-INFO>";
    for (const char* name : {"Early.edb", "Early.xml"}) {
        const std::string path = SaveTreeText(folder, name, "<ECU>" + date + ManyNodes(kNodes) + "</ECU>");
        const std::uint64_t before = TDbNode::ChildListWork();
        EXPECT_EQ(DocumentDate(QString::fromStdString(path)), QStringLiteral("2024-05-06")) << name;
        EXPECT_LE(TDbNode::ChildListWork() - before, 100u) << name;
    }
}

// The date read from part of the text is the one the whole load gives: the
// first "FILE-INFO" below the root, wherever it comes, and none for one at
// another depth; a date past the bound is not read and says so.
TEST(DocumentDate, TheDateReadIsTheOneTheWholeLoadGives)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::string padding = ManyNodes(1000);
    struct Case {
        const char* name;
        std::string xml;
        const char16_t* date;
        bool bounded;
    };
    const std::string pastTheBound(static_cast<std::size_t>(kDateTextBound), 'x');
    const Case cases[] = {
        {"Last", "<ECU>" + padding + "<FILE-INFO><DATE>2020-01-02</DATE></FILE-INFO></ECU>", u"2020-01-02", false},
        {"FirstOfTwo",
         "<ECU><FILE-INFO><DATE>2020-01-02</DATE></FILE-INFO><FILE-INFO><DATE>2021-01-01</DATE></FILE-INFO></ECU>",
         u"2020-01-02", false},
        {"Deeper", "<ECU><X><FILE-INFO><DATE>2020-01-02</DATE></FILE-INFO></X></ECU>", u"", false},
        // The load takes what follows the root's end as its children.
        {"AfterTheRootEnds", "<ECU>" + padding + "</ECU><FILE-INFO><DATE>2020-01-02</DATE></FILE-INFO>", u"2020-01-02",
         false},
        {"WithProlog", "<?xml version=\"1.0\"?>\r\n<ECU><FILE-INFO><DATE>2020-01-02</DATE></FILE-INFO></ECU>",
         u"2020-01-02", false},
        {"None", "<ECU>" + padding + "</ECU>", u"", false},
        {"PastTheBound", "<ECU><PAD>" + pastTheBound + "</PAD><FILE-INFO><DATE>2020-01-02</DATE></FILE-INFO></ECU>",
         u"", true},
        {"JustWithinTheBound",
         "<ECU><PAD>" + pastTheBound.substr(0, pastTheBound.size() - 200) +
             "</PAD><FILE-INFO><DATE>2020-01-02</DATE></FILE-INFO></ECU>" + pastTheBound,
         u"2020-01-02", false},
    };
    for (const Case& c : cases) {
        for (const char* extension : {".edb", ".xml"}) {
            const std::string name = std::string(c.name) + extension;
            const std::string path = SaveTreeText(folder, name.c_str(), c.xml);
            const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            const TDocumentDate read = ReadDocumentDate(fd, TDbTreeDocument::IsXmlPath(path));
            ::close(fd);
            EXPECT_EQ(read.Date, QString::fromUtf16(c.date)) << name;
            EXPECT_EQ(read.Bounded, c.bounded) << name;
            // The whole load agrees, where it is made.
            if (!c.bounded && c.xml.size() < 100000) {
                TDbTreeDocument whole;
                ASSERT_TRUE(whole.LoadFromFile(path)) << name;
                EXPECT_EQ(QString::fromStdString(whole.ReadString("/FILE-INFO/DATE", "")), read.Date) << name;
            }
        }
    }
}
