/*
 * Running a print operation appends a copy of its settings to one process-wide list, so repeated
 * runs add separate records in the order they ran.
 */
#include "platform/cocoa/PrintOperation.h"

namespace Platform::Cocoa {

namespace {
std::vector<PrintRecord>& records()
{
    static std::vector<PrintRecord> list;
    return list;
}
} // namespace

void PrintOperation::runOperationModalForWindow(const Window* window)
{
    record.modalFor = window;
    records().push_back(record);
}

const std::vector<PrintRecord>& printedOperations()
{
    return records();
}

void clearPrintedOperations()
{
    records().clear();
}

} // namespace Platform::Cocoa
