#pragma once
// Printing without a printer: a print operation over a view with the document's print
// settings; running it records the operation (what was printed, whether the print panel was
// shown, which window it was modal for), so tests read what a print command did. Main thread.
#include "platform/cocoa/View.h"

#include <string>
#include <vector>

namespace Platform::Cocoa {

class Window;

struct PrintInfo
{
    std::string paperName = "A4";
    bool horizontallyCentered = true;
};

struct PrintRecord
{
    const View* view = nullptr;
    std::string jobTitle;
    PrintInfo info;
    bool showsPrintPanel = true;
    const Window* modalFor = nullptr;
};

class PrintOperation
{
public:
    PrintOperation(const View* view, const PrintInfo& info) : record{view, {}, info, true, nullptr} {}
    void setShowsPrintPanel(bool on) { record.showsPrintPanel = on; }
    void setJobTitle(const std::string& title) { record.jobTitle = title; }
    // Records the operation; the window may be null (not modal).
    void runOperationModalForWindow(const Window* window);

private:
    PrintRecord record;
};

// Every operation run so far, oldest first.
const std::vector<PrintRecord>& printedOperations();
void clearPrintedOperations();

} // namespace Platform::Cocoa
