// What a bug report sends: one JSON object on one line with seven string
// values in a fixed key order (app_version, platform, device, description,
// steps, log, contact), no spaces, at most 9500 bytes. The four free fields
// are escaped by one rule and capped each; the log field is a short excerpt
// of the program's own log with every file path and the user's names
// taken out. The result is always well-formed UTF-8 JSON.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

constexpr size_t kBugBodyMax = 9500;
// Escape buffers (the text stops growing 8 bytes short of them).
constexpr size_t kBugContactCap = 300;
constexpr size_t kBugTextCap = 2600;  // description and steps
constexpr size_t kBugLogCap = 3200;
// The excerpt: the newest 8 non-blank lines of the log's last 4000 bytes,
// each redacted, then cut to 110 bytes of its own text (the marks come on
// top); at most 1389 bytes in all.
constexpr size_t kBugExcerptLines = 8;
constexpr size_t kBugExcerptLineBytes = 110;
constexpr size_t kBugExcerptLimit = 1389;
constexpr size_t kBugExcerptSize = 1400;  // the excerpt buffer (1396 bytes and a NUL at most)
constexpr size_t kBugLogReadMax = 65536;
constexpr size_t kBugLogKeep = 4000;

constexpr const char kBugPlatform[] = "linux";
constexpr const char kBugDevice[] = "Linux PC";
constexpr const char kBugBookMark[] = "[book]";

// Escape text for a JSON string into out (cap bytes, at least 9): tab becomes
// a space, LF "\n", CR and other control bytes are dropped, '"' and '\'
// get a backslash, bytes that are not well-formed UTF-8 become U+FFFD. Stops
// before the first character once the output has grown past cap - 8 bytes.
// Returns the length (out is NUL-terminated).
size_t bug_escape(const char* text, size_t length, char* out, size_t cap);

// What must not leave the device besides every file path, which always
// goes: the folders whose names start a path wherever they stand in a line
// (not only after a space or a quote), the program's own state folder
// (whose file names hold no spaces, so a path in it ends at the first one)
// and the user's names.
struct BugRedaction {
  std::string_view folders[4];  // documents folders, the data folder, the home folder
  std::string_view state[2];    // the state folder, as the device and as this host name it
  std::string_view names[4];    // login and real name: each written "[user]"
};
constexpr const char kBugUserMark[] = "[user]";

// One log line with every file path in it written "[book]" (absolute paths,
// "~" and "~/...", "file:" links, and the folders above wherever they
// stand) and the user's names "[user]", the rest as it was. A path ends at
// its closing quote when it is quoted; else after its last "name.ext" when
// nothing but words follow; else at ": "; else where the next path starts
// or the line ends: where the end is unclear more goes, never less.
std::string bug_log_redact(std::string_view line, const BugRedaction& redaction);

// The excerpt of log text (the newest bytes of the log, at most 64 KiB;
// from_start: they begin at the file's start, so their first line is whole)
// into out (kBugExcerptSize bytes). Returns its length.
size_t bug_log_excerpt(const char* log, size_t length, bool from_start, const BugRedaction& redaction, char* out);
// The excerpt of "/mnt/us/fv/folivex.log" redacted with this host's folders
// (the documents folder, also FOLIVEX_DOCS, the data folder, $HOME and the
// account's home) and the account's names; empty when there is no log.
size_t bug_log_excerpt_read(char* out);

struct BugFields {
  std::string_view description;
  std::string_view steps;
  std::string_view contact;
  std::string_view log;  // the excerpt
};

// The body into out (kBugBodyMax + 1 bytes); 0 when it would be longer than
// kBugBodyMax (out then holds "").
size_t bug_body_build(const BugFields& fields, std::string_view app_version, char* out);
