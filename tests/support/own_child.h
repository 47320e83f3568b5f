// A test that runs again as a child of the test program: a failed assertion
// that leaves a thread running or standard error captured then stays that
// test's own failure, and the tests after it in a single-process run still
// run and report.
#pragma once
#include <string>

// In the parent: runs the current test again in a child (with the extra
// "NAME=value ..." settings in front of it), fails here unless it passed
// there, and returns true; the caller returns at once. In the child: false,
// and the caller runs the test's body.
bool test_runs_in_own_child(const std::string& environment = "", int seconds = 120);
