// Converting books into cached EPUBs, writing included, with the data
// folder on tmpfs (/dev/shm) so no disk sync is timed. The large sources are
// made here from the committed fixtures: Pride and Prejudice's text repeated
// to 5 MB, a 20 MB FB2 of repeated fixture bodies with 20 pictures, and its
// HTML taken three times as a PalmDOC and a HUFF/CDIC MOBI (by the fixture
// script, python3). The peers (pandoc, mobitool) run as processes on the
// same files, when they are installed.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "book/book.h"
#include "book/convert/convert.h"
#include "support/read_file.h"
#include "support/temp_data_folder.h"

namespace {

std::string fixture(const std::string& name) { return std::string(FOLIVEX_TEST_DIR) + "/fixtures/convert/" + name; }

// The data folder of every benchmark here, on tmpfs when there is one.
TempDataFolder& data() {
  static std::unique_ptr<TempDataFolder> folder = [] {
    book_set_error_echo(false);
    const char* before = getenv("TMPDIR");
    std::string saved = before ? before : "";
    if (std::filesystem::exists("/dev/shm")) setenv("TMPDIR", "/dev/shm", 1);
    auto made = std::make_unique<TempDataFolder>();
    if (before) setenv("TMPDIR", saved.c_str(), 1);
    else unsetenv("TMPDIR");
    return made;
  }();
  // Other benchmarks set roots of their own in between.
  fs_set_roots(folder->root().c_str(), (folder->root() + "/tmp").c_str());
  return *folder;
}

std::string make_text_5mb() {
  std::string source = "/mnt/us/documents/pride-5mb.txt";
  if (!data().exists(source)) {
    std::string text = read_file(fixture("pride-and-prejudice.txt")), all;
    while (all.size() < 5000000) all += text;
    data().write(source, all);
  }
  return source;
}

// The description of Pride and Prejudice's FB2, its body repeated, and
// twenty pictures, each shown once.
std::string make_fb2_20mb() {
  std::string source = "/mnt/us/documents/big.fb2";
  if (data().exists(source)) return source;
  std::string pride = read_file(fixture("pride-and-prejudice.fb2"));
  std::string alice = read_file(fixture("alice-in-wonderland.fb2"));
  size_t body = pride.find("<body>"), body_end = pride.find("</body>");
  std::string sections = pride.substr(body + 6, body_end - body - 6);
  size_t bin = alice.find("<binary"), bin_end = alice.find("</binary>");
  std::string picture = alice.substr(alice.find('>', bin) + 1, bin_end - alice.find('>', bin) - 1);
  std::string out = pride.substr(0, body) + "<body>";
  std::string binaries;
  for (int i = 0; i < 20; i++) {
    std::string id = "pic" + std::to_string(i);
    binaries += "<binary id=\"" + id + "\" content-type=\"image/jpeg\">" + picture + "</binary>\n";
  }
  size_t per_copy = sections.size() + 100;
  size_t copies = (20000000 - binaries.size()) / per_copy + 1;
  for (size_t i = 0; i < copies; i++) {
    if (i < 20) out += "<section><p><image l:href=\"#pic" + std::to_string(i) + "\"/></p></section>";
    out += sections;
  }
  out += "</body>" + binaries + "</FictionBook>\n";
  data().write(source, out);
  return source;
}

// The two MOBI books of the benchmarks, made once.
std::string make_mobi(const char* name) {
  std::string source = std::string("/mnt/us/documents/") + name;
  if (!data().exists(source)) {
    std::string command = "python3 '" + std::string(FOLIVEX_TEST_DIR) + "/fixtures/mobi/make-mobi.py' bench '" +
                          std::string(FOLIVEX_TEST_DIR) + "/fixtures/books/pride-and-prejudice.epub' '" +
                          data().host("/mnt/us/documents") + "'";
    if (std::system(command.c_str()) != 0) return "";
  }
  return source;
}

// Run a program with its output discarded; false when it cannot be run.
bool run_quietly(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  int status = -1;
  bool ok = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0 &&
            waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  posix_spawn_file_actions_destroy(&actions);
  return ok;
}

// A peer program per iteration, as a process from start to end.
void peer_each_time(benchmark::State& state, std::vector<std::string> args) {
  if (!run_quietly(args)) {
    state.SkipWithError(("cannot run " + args[0]).c_str());
    return;
  }
  for (auto _ : state) run_quietly(args);
}

// One conversion per iteration: the cached book is removed between them.
void convert_each_time(benchmark::State& state, const std::string& source) {
  char out[4200];
  size_t bytes = std::filesystem::file_size(data().host(source));
  for (auto _ : state) {
    if (convert_to_epub(source.c_str(), out, sizeof out) != 1) state.SkipWithError(convert_error_text());
    state.PauseTiming();
    std::filesystem::remove(data().host(out));
    state.ResumeTiming();
  }
  state.SetBytesProcessed(int64_t(bytes) * state.iterations());
}

void BM_ConvertTxt5MB(benchmark::State& state) { convert_each_time(state, make_text_5mb()); }
BENCHMARK(BM_ConvertTxt5MB)->Unit(benchmark::kMillisecond);

void BM_ConvertFb2Pride(benchmark::State& state) { convert_each_time(state, fixture("pride-and-prejudice.fb2")); }
BENCHMARK(BM_ConvertFb2Pride)->Unit(benchmark::kMillisecond);

void BM_ConvertFb2_20MB(benchmark::State& state) { convert_each_time(state, make_fb2_20mb()); }
BENCHMARK(BM_ConvertFb2_20MB)->Unit(benchmark::kMillisecond);

// pandoc's FB2 reader on the same book, into HTML.
void BM_PeerPandocFb2Pride(benchmark::State& state) {
  peer_each_time(state, {"pandoc", "-f", "fb2", "-t", "html", "-o", "/dev/null", fixture("pride-and-prejudice.fb2")});
}
BENCHMARK(BM_PeerPandocFb2Pride)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ConvertMobiPalmDoc(benchmark::State& state) { convert_each_time(state, make_mobi("bench-palmdoc.mobi")); }
BENCHMARK(BM_ConvertMobiPalmDoc)->Unit(benchmark::kMillisecond);

void BM_ConvertMobiHuffCdic(benchmark::State& state) { convert_each_time(state, make_mobi("bench-huffcdic.mobi")); }
BENCHMARK(BM_ConvertMobiHuffCdic)->Unit(benchmark::kMillisecond);

// mobitool on the same book: MOBI to EPUB (-e) and the text alone (-d).
// (libmobi refuses the HUFF/CDIC book the fixture script writes, which
// calibre's reader and ours read alike, so it has no peer here.)
void mobitool_each_time(benchmark::State& state, const char* book, const char* mode) {
  std::string source = make_mobi(book);
  std::string out = data().host("/tmp");
  peer_each_time(state, {"mobitool", mode, "-o", out, data().host(source)});
}
void BM_PeerMobitoolEpubPalmDoc(benchmark::State& state) { mobitool_each_time(state, "bench-palmdoc.mobi", "-e"); }
BENCHMARK(BM_PeerMobitoolEpubPalmDoc)->Unit(benchmark::kMillisecond);
void BM_PeerMobitoolDumpPalmDoc(benchmark::State& state) { mobitool_each_time(state, "bench-palmdoc.mobi", "-d"); }
BENCHMARK(BM_PeerMobitoolDumpPalmDoc)->Unit(benchmark::kMillisecond);

// A second open finds the book in the cache: a stat and a path hash.
void BM_ConvertCached(benchmark::State& state) {
  std::string source = make_text_5mb();
  char out[4200];
  convert_to_epub(source.c_str(), out, sizeof out);
  for (auto _ : state) benchmark::DoNotOptimize(convert_to_epub(source.c_str(), out, sizeof out));
}
BENCHMARK(BM_ConvertCached)->Unit(benchmark::kMicrosecond);

}  // namespace
