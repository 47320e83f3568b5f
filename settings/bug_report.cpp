#include "settings/bug_report.h"

// Placeholder until bug reports are built: returns at once.
void bug_report_screen() {}
