// Dictionary lookups as the pop-up makes them, next to sdcv on the same
// files and words: "running" over the two seed dictionaries, "chanter" (in
// WordNet and XMLittré) and a
// hyphenated word that no dictionary knows with XMLittré installed too.
// sdcv's figure is one whole process per lookup (its index cache warm), as a
// reader would run it; its CPU time is the counter sdcv_cpu_ms. The XMLittré cases are skipped when Debian's
// stardict-xmlittre is not installed.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

#include "book/dict.h"
#include "book/dict_fixtures.h"
#include "support/temp_data_folder.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr const char* kXmlittreDir = "/usr/share/stardict/dic";
constexpr const char* kArticle = "/tmp/fv-dict.txt";
constexpr const char* kHyphenated = "zorblat-quixnit-vemplor";

// A data folder with the seeds installed under their program names; sdcv's
// own copy lives in "sdcv/dic" with its HOME at "sdcv".
class Installed {
 public:
  explicit Installed(bool with_xmlittre) {
    for (const std::string& folder : {data.host("/mnt/us/documents/dictionaries"), data.root() + "/sdcv/dic"}) {
      dict_copy(dict_seed_dir(), "finnish", folder, "finnish");
      dict_copy(dict_seed_dir(), "wordnet", folder, "wordnet31");
      if (with_xmlittre) dict_copy(kXmlittreDir, "XMLittre", folder, "XMLittre");
    }
  }
  // One sdcv process for word; false when it cannot be run. *cpu_ms gets
  // the process's CPU time (user and system).
  bool sdcv(const char* word, double* cpu_ms = nullptr) {
    std::string home = "HOME=" + data.root() + "/sdcv";
    std::string dir = data.root() + "/sdcv/dic";
    std::vector<const char*> argv = {"sdcv", "-n", "-e", "--utf8-output", "--data-dir", dir.c_str(), word, nullptr};
    std::vector<const char*> env = {home.c_str(), "PATH=/usr/bin:/bin", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    int r = posix_spawnp(&pid, "sdcv", &actions, nullptr, const_cast<char**>(argv.data()),
                         const_cast<char**>(env.data()));
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    struct rusage usage;
    if (r != 0 || wait4(pid, &status, 0, &usage) != pid) return false;
    if (cpu_ms)
      *cpu_ms = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  TempDataFolder data;
};

bool have_xmlittre(benchmark::State& state) {
  if (fs::exists(std::string(kXmlittreDir) + "/XMLittre.ifo")) return true;
  state.SkipWithError("stardict-xmlittre is not installed");
  return false;
}

void run_lookup(benchmark::State& state, bool xmlittre, const char* word, int expected) {
  if (xmlittre && !have_xmlittre(state)) return;
  Installed installed(xmlittre);
  for (auto _ : state) {
    int n = dict_lookup(word, kArticle);
    if (n != expected) state.SkipWithError("unexpected article count");
  }
}

void run_sdcv(benchmark::State& state, bool xmlittre, const char* word) {
  if (xmlittre && !have_xmlittre(state)) return;
  Installed installed(xmlittre);
  if (!installed.sdcv(word)) {  // also writes sdcv's index caches
    state.SkipWithError("sdcv cannot be run");
    return;
  }
  // The CPU column counts only this process: the child's own CPU time is
  // a counter beside it, comparable to the lookups' CPU time.
  double total = 0;
  for (auto _ : state) {
    double cpu = 0;
    installed.sdcv(word, &cpu);
    total += cpu;
  }
  state.counters["sdcv_cpu_ms"] = benchmark::Counter(total, benchmark::Counter::kAvgIterations);
}

void BM_DictRunning(benchmark::State& state) { run_lookup(state, false, "running", 1); }
void BM_SdcvRunning(benchmark::State& state) { run_sdcv(state, false, "running"); }
void BM_DictChanter(benchmark::State& state) { run_lookup(state, true, "chanter", 2); }
void BM_SdcvChanter(benchmark::State& state) { run_sdcv(state, true, "chanter"); }
void BM_DictHyphenatedUnknown(benchmark::State& state) { run_lookup(state, true, kHyphenated, 0); }
void BM_SdcvHyphenatedUnknown(benchmark::State& state) { run_sdcv(state, true, kHyphenated); }

BENCHMARK(BM_DictRunning)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SdcvRunning)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DictChanter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SdcvChanter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DictHyphenatedUnknown)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SdcvHyphenatedUnknown)->Unit(benchmark::kMillisecond);

}  // namespace
