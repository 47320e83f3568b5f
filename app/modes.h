// The headless command-line modes of app_main. Each takes the whole argv
// (argv[1] is the mode's own name) and returns the process exit code.
#pragma once

// "--hyph" language words...: each word with "-" at its break points, one a
// line, on standard error.
int app_mode_hyph(int argc, char** argv);

// "--render" book png [page]: draw page n of the book (the first page when n
// is absent, 0 or not a number; the last page when n is beyond it) into a
// headless framebuffer and save it as a PNG.
int app_mode_render(int argc, char** argv);
// "--bench-open" book: open, lay out and draw the book and print the times
// and counts on one line.
int app_mode_bench_open(int argc, char** argv);
// "--opds-parse" feed: parse an OPDS feed file and print "opds entries" with
// the entry count.
int app_mode_opds_parse(int argc, char** argv);
// "--screen" name png [book [page]]: draw one named screen headless and save
// its first present as a PNG (see app/screenshot.h). Page n is page n - 1
// (the first page for 0 or not a number, the last page when n is beyond it).
int app_mode_screen(int argc, char** argv);
