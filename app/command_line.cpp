#include "app/command_line.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "app/app_main.h"
#include "app/screenshot.h"
#include "settings/about.h"

namespace {

constexpr size_t kHelpWidth = 78;
constexpr const char kScreensIndent[] = "  ";

constexpr const char kUsageHead[] =
    "Usage: folivex [BOOK | --open BOOK]\n"
    "       folivex MODE ARGUMENTS...\n"
    "\n"
    "Velloran Vuv, an e-book and audiobook reader. Without arguments it opens its\n"
    "window on your library. BOOK (an e-book or audio file) is opened as well; one\n"
    "from outside the documents folder is copied in first, and when the program is\n"
    "already running, the running copy opens it.\n"
    "\n"
    "Options:\n"
    "  --open BOOK                   start and open BOOK\n"
    "  --help                        print this help and end\n"
    "  --version                     print the version and end\n"
    "\n"
    "Modes (no window; each writes its answer and ends):\n"
    "  --render BOOK OUT.png [PAGE]  draw page PAGE (1 is the first) of BOOK\n"
    "  --screen NAME OUT.png [BOOK [PAGE]]\n"
    "                                draw one screen, over BOOK when given\n"
    "  --bench-open BOOK             time opening, laying out and drawing BOOK\n"
    "  --hyph en|fi WORD...          show the hyphenation points of each WORD\n"
    "  --opds-parse FEED             read an OPDS feed into the state folder's\n"
    "                                opds.list and count its entries\n"
    "\n"
    "Environment:\n"
    "  VINK_DATA     the data folder (else $XDG_DATA_HOME/Velloran Vuv, that is\n"
    "                ~/.local/share/Velloran Vuv)\n"
    "  FOLIVEX_DOCS  the documents folder (else \"documents\" in the data folder)\n"
    "\n"
    "Screens for --screen (any name starting with g is the library as a grid):\n";

// The screen names, wrapped under the head.
std::string build_usage() {
  std::string text = kUsageHead;
  std::string line = kScreensIndent;
  for (int i = 0; const char* name = screenshot_name(i); i++) {
    std::string item = name;
    if (line.size() > sizeof kScreensIndent - 1) item = " " + item;
    if (line.size() + item.size() > kHelpWidth) {
      text += line + "\n";
      line = kScreensIndent;
      item = name;
    }
    line += item;
  }
  return text + line + "\n";
}

bool is(const char* arg, const char* name) { return arg_equals(arg, name, std::strlen(name)); }

int usage_error(const char* what, const char* arg) {
  std::fprintf(stderr, "folivex: %s \"%s\"\n%s", what, arg, app_usage());
  return kCommandLineUsageError;
}

}  // namespace

const char* app_usage() {
  static const std::string usage = build_usage();
  return usage.c_str();
}

int app_command_line_check(int* argc, char*** argv) {
  if (*argc < 2 || !(*argv)[1]) return -1;
  const char* first = (*argv)[1];
  if (is(first, "--help") || is(first, "-h")) {
    std::fputs(app_usage(), stdout);
    return kCommandLineAnswered;
  }
  if (is(first, "--version")) {
    char line[kAboutVersionSize];
    std::printf("%s\n", about_version_line(line));
    return kCommandLineAnswered;
  }
  // The modes check their own arguments.
  if (app_is_command_mode(first)) return -1;
  if (is(first, "--open")) {
    if (*argc > 3) return usage_error("one book at a time, not also", (*argv)[3]);
    return -1;
  }
  if (first[0] == '-') return usage_error("unknown option", first);
  if (*argc > 2) return usage_error("one book at a time, not also", (*argv)[2]);
  // A lone path, as a file manager or a shell passes it.
  static char open[] = "--open";
  static char* rewritten[4];
  rewritten[0] = (*argv)[0];
  rewritten[1] = open;
  rewritten[2] = (*argv)[1];
  rewritten[3] = nullptr;
  *argc = 3;
  *argv = rewritten;
  return -1;
}
