// The store's hot paths: parsing a full free-title catalogue and the
// largest OPDS feed, unpacking a 500 MB audiobook archive (stored and
// deflated) beside unzip, and a 300 MB download over the loopback network
// beside curl -o of the same URL.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/paths.h"
#include "store/catalog.h"
#include "store/opds.h"
#include "bench/tls_file_server.h"
#include "display/framebuffer.h"
#include "store/browse.h"
#include "store/payment.h"
#include "store/store_catalog.h"
#include "support/temp_data_folder.h"
#include "store/download.h"
#include "store/zip_audio.h"
#include "support/loopback.h"
#include "support/read_file.h"
#include "support/run_command.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// CPU seconds (user and system) of this thread, or of the waited-for children.
double cpu_seconds(int who) {
  struct rusage r;
  getrusage(who, &r);
  return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
         static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

// Bytes the heap holds now (small blocks and mapped ones).
size_t heap_in_use() {
  struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

// The highest heap use seen while it runs, sampled every 200 us.
struct HeapPeak {
  std::atomic<bool> stop{false};
  std::atomic<size_t> peak{0};
  std::thread sampler;
  HeapPeak() {
    peak = heap_in_use();
    sampler = std::thread([this] {
      while (!stop) {
        size_t now = heap_in_use();
        if (now > peak) peak = now;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    });
  }
  size_t finish() {
    stop = true;
    sampler.join();
    return peak;
  }
};

}  // namespace

// A catalogue of 3000 rows of typical length.
static void BM_CatalogParse(benchmark::State& state) {
  std::string text = "# source\tkind (book|audio)\ttitle\tauthor\tformat\tbytes\taddress\n";
  for (int i = 0; i < 3000; i++) {
    text += "gutenberg\t" + std::string(i % 3 ? "book" : "audio") + "\tThe Collected Works, Volume " +
            std::to_string(i) + "\tSomebody Wrote-These\tepub\t" + std::to_string(480000 + i) +
            "\thttps://aleph.gutenberg.org/cache/epub/" + std::to_string(i) + "/pg" + std::to_string(i) +
            "-images.epub\n";
  }
  for (auto _ : state) benchmark::DoNotOptimize(catalog_parse(text.data(), text.size()));
  state.counters["rows"] = static_cast<double>(catalog_row_count());
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_CatalogParse)->Unit(benchmark::kMicrosecond);

// 500 copies of a one-megabyte MP3 in a ZIP made at bench time (kept in the
// temporary folder for the next run): level 0 (stored) or 6 (deflated).
// Reported beside unzip -q -o of the same archive: ours, unzip's and their
// ratio (medians of three, wall and CPU seconds: the CPU figures hold on a
// busy machine), and the heap's peak growth.
static void BM_UnpackAudioZip(benchmark::State& state) {
  const int level = static_cast<int>(state.range(0));
  const std::string cache = (fs::temp_directory_path() / "folivex-bench-audiozip").string();
  const std::string zip = cache + "/level" + std::to_string(level) + ".zip";
  if (!fs::exists(zip)) {
    fs::create_directories(cache + "/src");
    std::string make = "cd '" + cache + "' && ffmpeg -loglevel error -y -f lavfi -i sine=frequency=300:duration=65 "
                       "-f lavfi -i anoisesrc=d=65:a=0.1 -filter_complex amix=inputs=2 -ac 2 -c:a libmp3lame "
                       "-b:a 128k one.mp3 && for i in $(seq -w 1 500); do ln -f one.mp3 src/part-$i.mp3; done && "
                       "zip -q -" + std::to_string(level) + " -r level" + std::to_string(level) + ".zip.tmp src && "
                       "mv level" + std::to_string(level) + ".zip.tmp level" + std::to_string(level) + ".zip";
    std::string out;
    if (run_command(make, &out) != 0) {
      state.SkipWithError(("could not make the archive: " + out).c_str());
      return;
    }
  }
  TempDir tmp("unpackbench");
  std::vector<double> ours, theirs, ours_cpu, theirs_cpu;
  size_t directory = 0;
  size_t peak_growth = 0;
  for (auto _ : state) {
    for (int run = 0; run < 3; run++) {
      fs::remove_all(tmp.path("ours"));
      fs::remove_all(tmp.path("unzip"));
      fs::create_directories(tmp.path("ours"));
      size_t before = heap_in_use();
      HeapPeak peak;
      Clock::time_point start = Clock::now();
      double cpu = cpu_seconds(RUSAGE_THREAD);
      int files = zip_extract_audio(zip.c_str(), tmp.path("ours").c_str());
      ours_cpu.push_back(cpu_seconds(RUSAGE_THREAD) - cpu);
      ours.push_back(seconds_since(start));
      peak_growth = std::max(peak_growth, peak.finish() - before);
      if (files != 500) state.SkipWithError("the archive did not give 500 files");
      start = Clock::now();
      cpu = cpu_seconds(RUSAGE_CHILDREN);
      std::string out;
      run_command("unzip -q -o '" + zip + "' -d '" + tmp.path("unzip") + "'", &out);
      theirs_cpu.push_back(cpu_seconds(RUSAGE_CHILDREN) - cpu);
      theirs.push_back(seconds_since(start));
    }
  }
  // The directory's own bytes, which the walk holds whole.
  directory = 500 * (46 + std::string("src/part-000.mp3").size());
  double o = median(ours), t = median(theirs);
  state.counters["ours_s"] = o;
  state.counters["unzip_s"] = t;
  state.counters["ours_per_unzip"] = o / t;
  state.counters["ours_cpu_s"] = median(ours_cpu);
  state.counters["unzip_cpu_s"] = median(theirs_cpu);
  state.counters["heap_peak_KiB"] = static_cast<double>(peak_growth) / 1024;
  state.counters["directory_KiB"] = static_cast<double>(directory) / 1024;
}
BENCHMARK(BM_UnpackAudioZip)->Arg(0)->Arg(6)->Iterations(1)->Unit(benchmark::kSecond);

namespace {

constexpr uint64_t kDownloadBytes = 300'000'000;
constexpr int kDownloadRuns = 9;  // each, for medians
const char kDownloadName[] = "big300.bin";

// The file server in a process of its own, as a real one is: in the
// benchmark's process it would share its caches and scheduling with our
// download but not with curl's.
class ServerProcess {
 public:
  ServerProcess(const std::string& folder, int port) {
    int ready[2], stop[2];
    if (pipe2(ready, O_CLOEXEC) != 0) return;
    if (pipe2(stop, O_CLOEXEC) != 0) {
      close(ready[0]);
      close(ready[1]);
      return;
    }
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      close(stop[1]);
      TlsFileServer server(folder, port);
      std::string answer = server.listening() ? "" : server.error();
      answer.push_back('\n');
      if (write(ready[1], answer.data(), answer.size()) < 0) _exit(1);
      char byte;
      while (read(stop[0], &byte, 1) < 0 && errno == EINTR) {
      }
      _exit(0);  // the server's thread goes with the process
    }
    close(ready[1]);
    close(stop[0]);
    stop_fd_ = stop[1];
    char text[256];
    ssize_t n = pid_ > 0 ? read(ready[0], text, sizeof text) : -1;
    close(ready[0]);
    if (n == 1 && text[0] == '\n') listening_ = true;
    else error_ = n > 0 ? std::string(text, static_cast<size_t>(n) - 1) : "the server's process did not start";
  }
  ~ServerProcess() {
    if (stop_fd_ >= 0) close(stop_fd_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;
  bool listening() const { return listening_; }
  const std::string& error() const { return error_; }

 private:
  pid_t pid_ = -1;
  int stop_fd_ = -1;
  bool listening_ = false;
  std::string error_;
};

// The 1-minute load average, as a busy machine's figures need it beside them.
double load_average() {
  double load = -1;
  if (FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf", &load) != 1) load = -1;
    std::fclose(f);
  }
  return load;
}

}  // namespace

// Inside the loopback network only: the download of a 300 MB file beside
// curl -o of the same URL from the same server, alternating (which goes
// first alternates too), nine of each. The server is the bench's own
// (bench/tls_file_server) in a process of its own, fast enough that each
// client is limited by itself. Ours is timed from download_start to the
// worker's end (the file renamed in place); curl by the wall clock around
// the whole command (curl_MBps) and by its own count (curl_self_MBps, from
// the connection to the last byte, without its start and exit). Medians in
// MB/s, the ratios of the medians, the range of the per-pair ratios, and
// the load average before and after.
static void BM_LoopbackDownloadInside(benchmark::State& state) {
  const char* folder = loopback_folder();
  if (!folder) {
    state.SkipWithError("runs inside the loopback network (BM_LoopbackDownload starts it)");
    return;
  }
  ServerProcess server(folder, 443);
  if (!server.listening()) {
    state.SkipWithError(("the server did not start: " + server.error()).c_str());
    return;
  }
  const std::string url = std::string("https://aleph.gutenberg.org/") + kDownloadName;
  const uintmax_t bytes = fs::file_size(std::string(folder) + "/www/" + kDownloadName);
  const double mb = static_cast<double>(bytes) / 1e6;
  TempDir data("downloadbench");
  fs::create_directories(data.path("documents"));
  fs_set_roots(data.root().c_str(), data.path("tmp").c_str());
  const std::string dest = std::string("/mnt/us/documents/") + kDownloadName;
  std::vector<double> ours, theirs, theirs_self, pair_ratio;
  auto run_curl = [&]() -> bool {
    Clock::time_point start = Clock::now();
    std::string out;
    if (run_command("curl -s -w '%{speed_download}' -o '" + data.path("curl.bin") + "' '" + url + "'", &out) != 0) {
      state.SkipWithError(("curl failed: " + out).c_str());
      return false;
    }
    theirs.push_back(mb / seconds_since(start));
    theirs_self.push_back(std::atof(out.c_str()) / 1e6);
    fs::remove(data.path("curl.bin"));
    return true;
  };
  auto run_ours = [&]() -> bool {
    Clock::time_point start = Clock::now();
    if (!download_start(url.c_str(), dest.c_str(), 0)) {
      state.SkipWithError("the download did not start");
      return false;
    }
    while (download_busy()) std::this_thread::sleep_for(std::chrono::microseconds(200));
    ours.push_back(mb / seconds_since(start));
    bool done = download_status(nullptr, nullptr) == kDownloadDone;
    download_ack();
    if (!done || fs::file_size(data.path(std::string("documents/") + kDownloadName)) != bytes) {
      state.SkipWithError("the download failed");
      return false;
    }
    fs::remove(data.path(std::string("documents/") + kDownloadName));
    return true;
  };
  state.counters["load_before"] = load_average();
  for (auto _ : state) {
    for (int run = 0; run < kDownloadRuns; run++) {
      bool ok = run % 2 ? run_ours() && run_curl() : run_curl() && run_ours();
      if (!ok) return;
      pair_ratio.push_back(ours.back() / theirs.back());
    }
  }
  fs_set_roots(nullptr, nullptr);
  state.counters["load_after"] = load_average();
  state.counters["ours_MBps"] = median(ours);
  state.counters["curl_MBps"] = median(theirs);
  state.counters["curl_self_MBps"] = median(theirs_self);
  state.counters["ours_per_curl"] = median(ours) / median(theirs);
  state.counters["ours_per_curl_self"] = median(ours) / median(theirs_self);
  state.counters["pair_min"] = *std::min_element(pair_ratio.begin(), pair_ratio.end());
  state.counters["pair_max"] = *std::max_element(pair_ratio.begin(), pair_ratio.end());
}
BENCHMARK(BM_LoopbackDownloadInside)->Iterations(1)->Unit(benchmark::kSecond);

// Starts the benchmark above in the loopback network with the 300 MB file
// on the server and reports its figures.
static void BM_LoopbackDownload(benchmark::State& state) {
  if (loopback_folder()) {
    state.SkipWithError("the inner run is BM_LoopbackDownloadInside");
    return;
  }
  TempDir tmp("downloadbench");
  fs::create_directories(tmp.path("www"));
  // Zeros, sparse: the server reads them at no cost, and TLS does not compress.
  const std::string file = tmp.path(std::string("www/") + kDownloadName);
  std::ofstream(file, std::ios::binary).close();
  fs::resize_file(fs::path(file), kDownloadBytes);
  std::string json = tmp.path("inner.json");
  std::string out;
  for (auto _ : state) {
    std::string script = std::string(FOLIVEX_TEST_DIR) + "/platform/https_loopback.sh";
    run_command("FOLIVEX_HTTPS_SERVER=none unshare -rmn sh '" + script + "' '" + tmp.root() + "' '" + self_path() +
                    "' --benchmark_filter=BM_LoopbackDownloadInside --benchmark_out='" + json +
                    "' --benchmark_out_format=json",
                &out);
  }
  std::string result = read_file(json);
  for (const char* name : {"ours_MBps", "curl_MBps", "curl_self_MBps", "ours_per_curl", "ours_per_curl_self",
                           "pair_min", "pair_max", "load_before", "load_after"}) {
    size_t at = result.find(std::string("\"") + name + "\": ");
    if (at == std::string::npos) {
      state.SkipWithError(("no figures from the inner run: " + out).c_str());
      return;
    }
    state.counters[name] = std::atof(result.c_str() + at + std::strlen(name) + 4);
  }
}
BENCHMARK(BM_LoopbackDownload)->Iterations(1)->Unit(benchmark::kSecond);

// An OPDS feed of exactly 8 MiB (the largest read): the acquisition feed of
// the fixtures with its entries repeated. Beside it, xmllint --noout of the
// same file (a full XML parse, medians of three runs) for scale.
static void BM_OpdsParse8MiB(benchmark::State& state) {
  std::string source = read_file(std::string(FOLIVEX_TEST_DIR) + "/fixtures/opds/acquisition.xml");
  size_t first = source.find("<entry>");
  size_t last = source.rfind("</entry>") + 8;
  std::string entries = source.substr(first, last - first) + "\n";
  std::string feed = source.substr(0, first);
  while (feed.size() + entries.size() + 7 <= kOpdsFeedMax) feed += entries;
  feed += "</feed>";
  feed.append(kOpdsFeedMax - feed.size(), '\n');
  TempDir tmp("opdsbench");
  std::ofstream(tmp.path("feed.xml"), std::ios::binary) << feed;
  std::string list;
  uint64_t lines = 0;
  for (auto _ : state) benchmark::DoNotOptimize(lines = opds_parse_text(feed, &list));
  std::vector<double> xmllint;
  for (int run = 0; run < 3; run++) {
    Clock::time_point start = Clock::now();
    std::string out;
    if (run_command("xmllint --noout '" + tmp.path("feed.xml") + "'", &out) != 0) {
      state.SkipWithError(("xmllint failed: " + out).c_str());
      return;
    }
    xmllint.push_back(seconds_since(start) * 1000);
  }
  state.counters["bytes"] = static_cast<double>(feed.size());
  state.counters["lines"] = static_cast<double>(lines);
  state.counters["xmllint_ms"] = median(xmllint);
}
BENCHMARK(BM_OpdsParse8MiB)->Unit(benchmark::kMillisecond);

namespace {

// jq empty over a file, median of three runs, in milliseconds; negative when
// jq fails.
double jq_ms(const std::string& path) {
  std::vector<double> runs;
  for (int run = 0; run < 3; run++) {
    Clock::time_point start = Clock::now();
    std::string out;
    if (run_command("jq empty '" + path + "'", &out) != 0) return -1;
    runs.push_back(seconds_since(start) * 1000);
  }
  return median(runs);
}

// A store catalogue of exactly 8 MiB: the 1500-item fixture's items again
// and again (their skus made unique), padded with spaces.
std::string eight_mib_catalog() {
  std::string items;
  for (int i = 0; items.size() < (8u << 20) - 400; i++) {
    char item[400];
    std::snprintf(item, sizeof item,
                  "%s\"%d\":{\"sku\":\"S%07d\",\"format\":\"ebook\",\"title\":\"Pride and Prejudice, "
                  "Volume %d\",\"author\":\"Jane Austen\",\"img\":\"/covers/%d.jpg\",\"priceCents\":%d,"
                  "\"currency\":\"EUR\"}",
                  i ? "," : "", i, i, i, i, 100 + i % 900);
    items += item;
  }
  std::string text = "{\"skus\":{" + items + "}}";
  text.append((8u << 20) - text.size(), ' ');
  return text;
}

}  // namespace

// Loading the catalogue: parse, pick, sort and filter; the 1500-item
// fixture (arg 0) and a file of 8 MiB (arg 1), beside jq empty of the same
// file.
static void BM_StoreCatalogLoad(benchmark::State& state) {
  TempDir tmp("storebench");
  std::string path = tmp.path("catalog.json");
  std::string text = state.range(0) ? eight_mib_catalog()
                                    : read_file(std::string(FOLIVEX_TEST_DIR) + "/fixtures/store/catalog-1500.json");
  std::ofstream(path, std::ios::binary) << text;
  store_query()[0] = 0;
  for (auto _ : state) {
    store_catalog_load_bytes(text.data(), text.size());
    store_search_filter();
  }
  state.counters["items"] = static_cast<double>(store_catalog().count);
  state.counters["bytes"] = static_cast<double>(text.size());
  state.counters["jq_ms"] = jq_ms(path);
}
BENCHMARK(BM_StoreCatalogLoad)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A search over the full table of 1200 items.
static void BM_StoreSearch(benchmark::State& state) {
  std::string text = read_file(std::string(FOLIVEX_TEST_DIR) + "/fixtures/store/catalog-1500.json");
  store_catalog_load_bytes(text.data(), text.size());
  std::strcpy(store_query(), "austen");
  for (auto _ : state) store_search_filter();
  state.counters["matches"] = static_cast<double>(store_view().count);
  store_query()[0] = 0;
}
BENCHMARK(BM_StoreSearch)->Unit(benchmark::kMicrosecond);

// One page of the list with its four covers cached: the page drawn as the
// screen draws it, covers read from their raw cache files.
static void BM_StoreListPage(benchmark::State& state) {
  TempDataFolder data;
  display_init(true);
  std::string text = read_file(std::string(FOLIVEX_TEST_DIR) + "/fixtures/store/catalog-1500.json");
  store_catalog_load_bytes(text.data(), text.size());
  store_query()[0] = 0;
  store_search_filter();
  std::filesystem::create_directories(data.host("/mnt/us/fv/state/covers"));
  std::string cover = read_file(std::string(FOLIVEX_TEST_DIR) + "/fixtures/store/alice-cover.jpg");
  for (int r = 0; r < 4; r++) {
    const StoreItem& item = store_catalog().items[store_view().indexes[r]];
    char hash[17];
    data.write(std::string("/mnt/us/fv/state/covers/s") + store_cover_hash(item.img, hash) + ".img", cover);
    store_cover_draw(item, 332 + 232 * r, kBrowseCoverW, kBrowseCoverH);  // makes the raw cache
  }
  for (auto _ : state) store_browse_draw_page(0);
}
BENCHMARK(BM_StoreListPage)->Unit(benchmark::kMillisecond);

namespace {

// The longest invoice (1599 characters), its last character replaced when
// `last` is given: another code of the same size.
bool long_invoice(StoreInvoice* invoice, char last = 0) {
  std::string text = read_file(std::string(FOLIVEX_TEST_DIR) + "/fixtures/payment/long-1599.lnbc");
  while (!text.empty() && text.back() == '\n') text.pop_back();
  if (last && !text.empty()) text.back() = last;
  std::string json =
      "{\"invoiceBitcoinUrl\":\"bitcoin:1BgGZ9tcN4rm9KBzDn7KprQz87SZ26SAMH?lightning=" + text + "\",\"due\":\"2000\"}";
  return store_invoice_parse(json.data(), json.size(), invoice);
}

void draw_payment_screen(const StoreInvoice* invoice) {
  store_payment_screen("https://pay.velloran.example/c/1", "\xe2\x82\xac" "5.00", true, invoice, false, kPayWaiting);
}

}  // namespace

// The payment screen with the longest invoice (its QR code at 780 px), drawn
// again as while it shows, beside qrencode -l M of the same text (medians of
// three).
static void BM_PaymentScreen1599(benchmark::State& state) {
  display_init(true);
  static StoreInvoice invoice;
  if (!long_invoice(&invoice)) {
    state.SkipWithError("the invoice did not parse");
    return;
  }
  for (auto _ : state) draw_payment_screen(&invoice);
  TempDir tmp("paybench");
  std::vector<double> runs;
  for (int run = 0; run < 3; run++) {
    Clock::time_point start = Clock::now();
    std::string out;
    if (run_command("qrencode -l M -o '" + tmp.path("qr.png") + "' '" + invoice.lightning + "'", &out) != 0) {
      state.SkipWithError(("qrencode failed: " + out).c_str());
      return;
    }
    runs.push_back(seconds_since(start) * 1000);
  }
  state.counters["qrencode_ms"] = median(runs);
}
BENCHMARK(BM_PaymentScreen1599)->Unit(benchmark::kMillisecond);

// Its first draw: three invoices of that length in turn, more than are kept
// encoded, so every draw encodes its code.
static void BM_PaymentScreen1599FirstDraw(benchmark::State& state) {
  display_init(true);
  static StoreInvoice invoices[3];
  const char lasts[3] = {'q', 'p', 'z'};
  for (int i = 0; i < 3; i++) {
    if (!long_invoice(&invoices[i], lasts[i])) {
      state.SkipWithError("the invoice did not parse");
      return;
    }
  }
  int next = 0;
  for (auto _ : state) draw_payment_screen(&invoices[next++ % 3]);
}
BENCHMARK(BM_PaymentScreen1599FirstDraw)->Unit(benchmark::kMillisecond);
