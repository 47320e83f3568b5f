// Damaged copies of every committed book, comic, PDF and audio fixture
// through the real open road, built with the sanitizers (tools/fuzz.sh runs
// it): truncations at several points, bytes flipped, ranges zeroed, made
// from a fixed seed so every run tries the same copies. A book copy is
// opened as the reader opens it, laid out and its first page drawn; an
// audio copy is opened through the decoder table, read, sought and read
// again. Each copy runs in a child process with a time limit, so one fault
// cannot hide the next. A copy fails the sweep when its child dies (a
// sanitizer report, a crash), hangs, or is refused without a message.
//   damage_sweep FIXTURES_FOLDER
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "audio/decoder.h"
#include "book/book.h"
#include "display/framebuffer.h"
#include "platform/paths.h"
#include "reader/layout.h"
#include "reader/open.h"
#include "reader/page_draw.h"

namespace fs = std::filesystem;

namespace {

constexpr int kChildSeconds = 20;
constexpr int kParallel = 8;
constexpr uintmax_t kLargestFixture = 3u << 20;

const char* const kBookKinds[] = {".epub", ".pdf", ".cbz", ".mobi", ".azw", ".azw3", ".prc", ".fb2", ".txt"};
const char* const kAudioKinds[] = {".mp3", ".m4b", ".m4a", ".aac", ".ogg", ".opus", ".flac", ".wav"};

struct Variant {
  std::string name;   // file name in the documents folder
  std::string bytes;
  bool audio;
};

struct Outcome {
  std::string name;
  std::string verdict;  // "opened", "refused\t<message>", or a failure
  bool failed;
};

bool has_kind(const std::string& name, const char* const* kinds, size_t count) {
  for (size_t i = 0; i < count; i++) {
    size_t n = std::strlen(kinds[i]);
    if (name.size() > n && name.compare(name.size() - n, n, kinds[i]) == 0) return true;
  }
  return false;
}

// The copies of one file: cut at a quarter, half, three quarters and one
// byte short; three with eight bytes flipped; two with a range zeroed.
std::vector<std::string> damaged_copies(const std::string& bytes, uint32_t seed) {
  std::vector<std::string> out;
  size_t n = bytes.size();
  if (n == 0) return out;
  for (size_t cut : {n / 4, n / 2, n * 3 / 4, n - 1}) out.push_back(bytes.substr(0, cut));
  std::mt19937 random(seed);
  for (int k = 0; k < 3; k++) {
    std::string copy = bytes;
    for (int f = 0; f < 8; f++) copy[random() % n] ^= static_cast<char>(1u << (random() % 8));
    out.push_back(copy);
  }
  for (int k = 0; k < 2; k++) {
    std::string copy = bytes;
    size_t length = std::min<size_t>(n, 64 + random() % 449);
    size_t at = random() % (n - length + 1);
    std::fill(copy.begin() + static_cast<long>(at), copy.begin() + static_cast<long>(at + length), '\0');
    out.push_back(copy);
  }
  return out;
}

// In the child: what became of the copy, as one line.
std::string try_book(const std::string& device_path) {
  if (!reader_open_headless(device_path.c_str())) {
    const char* why = book_last_error();
    return std::string("refused\t") + (why ? why : "");
  }
  if (!book_is_fixed_layout()) layout_paginate(layout().params.font_size);
  reader_draw_page();
  layout_free();
  return "opened";
}

std::string try_audio(const std::string& device_path) {
  if (!audio_open_file(device_path.c_str())) return "refused\tcannot decode";
  const AudioDecoder* d = audio_decoder();
  static int16_t pcm[4096 * 2];
  uint64_t frames = 0;
  for (int i = 0; i < 8; i++) {
    uint64_t got = d->read(pcm, 4096, 2);
    if (got == 0) break;
    frames += got;
  }
  d->seek(audio_stream().duration_s / 2);
  d->read(pcm, 4096, 2);
  d->seek(0);
  d->read(pcm, 1000, 2);
  audio_close_file();
  return "opened";
}

void child(const Variant& v, int out) {
  alarm(kChildSeconds);
  std::string device = "/mnt/us/documents/" + v.name;
  std::string line = (v.audio ? try_audio(device) : try_book(device)) + "\n";
  if (write(out, line.data(), line.size()) < 0) _exit(3);
  _exit(0);
}

Outcome finish(const std::string& name, pid_t pid, int in) {
  std::string said;
  char buffer[1024];
  ssize_t n;
  while ((n = read(in, buffer, sizeof buffer)) > 0) said.append(buffer, static_cast<size_t>(n));
  close(in);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!said.empty() && said.back() == '\n') said.pop_back();
  if (WIFSIGNALED(status)) {
    return {name, WTERMSIG(status) == SIGALRM ? "hang" : "killed by signal " + std::to_string(WTERMSIG(status)), true};
  }
  if (WEXITSTATUS(status) != 0) return {name, "exit " + std::to_string(WEXITSTATUS(status)) + " " + said, true};
  if (said.rfind("refused\t", 0) == 0 && said.size() == 8) return {name, "refused without a message", true};
  if (said != "opened" && said.rfind("refused\t", 0) != 0) return {name, "no answer: " + said, true};
  return {name, said, false};
}

}  // namespace

extern "C" const char* __asan_default_options() { return "exitcode=77:detect_leaks=0"; }

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: damage_sweep FIXTURES_FOLDER\n");
    return 2;
  }
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(argv[1])) {
    std::string name = entry.path().filename().string();
    bool book = has_kind(name, kBookKinds, std::size(kBookKinds));
    bool audio = has_kind(name, kAudioKinds, std::size(kAudioKinds));
    if (entry.is_regular_file() && (book || audio) && entry.file_size() <= kLargestFixture) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  // A sweep that found nothing to damage checked nothing: a moved or renamed
  // fixtures folder must not pass as a clean sweep.
  if (files.empty()) {
    std::fprintf(stderr, "damage sweep: no book or audio file under %s\n", argv[1]);
    return 1;
  }

  char pattern[] = "/dev/shm/folivex-sweep-XXXXXX";
  if (!mkdtemp(pattern)) return 2;
  std::string root = pattern;
  for (const char* sub : {"/documents", "/fv/state", "/tmp"}) fs::create_directories(root + sub);
  fs_set_roots(root.c_str(), (root + "/tmp").c_str());
  setenv("FOLIVEX_STATE", "/mnt/us/fv/state", 1);
  setenv("AUDIO_NULL", "1", 1);
  if (!display_init(true)) return 2;

  std::vector<Variant> variants;
  for (size_t i = 0; i < files.size(); i++) {
    std::ifstream in(files[i], std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    std::string name = files[i].filename().string();
    bool audio = has_kind(name, kAudioKinds, std::size(kAudioKinds));
    std::string stem = files[i].stem().string(), ext = files[i].extension().string();
    std::vector<std::string> copies = damaged_copies(bytes, static_cast<uint32_t>(i * 7919 + bytes.size()));
    for (size_t k = 0; k < copies.size(); k++) {
      variants.push_back({stem + "-d" + std::to_string(k) + ext, std::move(copies[k]), audio});
    }
  }

  std::vector<Outcome> outcomes;
  struct Running {
    std::string name;
    pid_t pid;
    int in;
  };
  std::vector<Running> running;
  auto reap_one = [&] {
    Running r = running.front();
    running.erase(running.begin());
    outcomes.push_back(finish(r.name, r.pid, r.in));
  };
  for (const Variant& v : variants) {
    std::ofstream(root + "/documents/" + v.name, std::ios::binary) << v.bytes;
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) return 2;
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) return 2;
    if (pid == 0) {
      close(pipe_ends[0]);
      int null = open("/dev/null", O_WRONLY);
      if (null >= 0) dup2(null, STDOUT_FILENO);  // the book core's own lines
      child(v, pipe_ends[1]);
    }
    close(pipe_ends[1]);
    running.push_back({v.name, pid, pipe_ends[0]});
    if (running.size() >= kParallel) reap_one();
  }
  while (!running.empty()) reap_one();

  std::map<std::string, int> refusals;
  int opened = 0, refused = 0, failed = 0;
  for (const Outcome& o : outcomes) {
    if (o.failed) {
      failed++;
      std::printf("damage sweep: FAILED %s: %s\n", o.name.c_str(), o.verdict.c_str());
    } else if (o.verdict == "opened") {
      opened++;
    } else {
      refused++;
      refusals[o.verdict.substr(8)]++;
    }
  }
  std::printf("damage sweep: %zu files, %zu damaged copies: %d opened, %d refused, %d failed\n", files.size(),
              outcomes.size(), opened, refused, failed);
  for (const auto& [message, count] : refusals) std::printf("  %4d refused: %s\n", count, message.c_str());
  std::error_code ignored;
  fs::remove_all(root, ignored);
  return failed == 0 ? 0 : 1;
}
