// The headless command-line modes of app_main. Each takes the whole argv
// (argv[1] is the mode's own name) and returns the process exit code.
#pragma once

// "--hyph" language words...: each word with "-" at its break points, one a
// line, on standard error.
int app_mode_hyph(int argc, char** argv);
