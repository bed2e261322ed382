// The date of a package database read by the date rule: a database of many
// data sections is read in work that grows with their number, counted by
// TDbNode::PathWalkWork (children compared with a path segment), not timed.
#include "updater/PackageFiles.h"

#include "tree/DbNode.h"
#include "tree/Document.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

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
