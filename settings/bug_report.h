// "Report a bug": the form, the review screen and the offline queue.
#pragma once

void bug_report_screen();
