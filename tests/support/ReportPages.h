// Every page of a report read back at once, for tests that look over a
// whole (short) report; the renderer itself reads one page at a time.
#pragma once

#include "views/report/Report.h"

#include <vector>

inline std::vector<TReportPage> ReportPages(const TReport& report)
{
    std::vector<TReportPage> pages;
    for (int i = 0; i < report.PageCount(); ++i)
        pages.push_back(report.Page(i));
    return pages;
}
