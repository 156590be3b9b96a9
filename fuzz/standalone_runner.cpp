// The stand-in for libFuzzer's driver in ordinary (g++) builds: every fuzz
// entry point links this main and becomes a plain program that
//
//   fuzz_NAME PATH...                 runs LLVMFuzzerTestOneInput once on every
//                                     file named, and on every file below every
//                                     folder named (sorted, so runs repeat);
//   fuzz_NAME --mutate N [--seed S] [--max-len L] [--crash-dir D] PATH...
//                                     then runs N inputs made by a cheap random
//                                     mutator from those files (bit flips, byte
//                                     sets, interesting numbers, inserted,
//                                     deleted and duplicated runs, splices,
//                                     truncation), deterministic for one seed.
//
// Replaying the committed corpus this way makes each corpus an ordinary
// ctest test. The mutation loop is no substitute for coverage-guided fuzzing
// (the FOLIVANT_FUZZ build), but it runs anywhere, also under AddressSanitizer.
//
// When an input kills the process (a signal, an escaping exception, a
// sanitizer report) its bytes are written to D/crash-<fnv64 hex> (default: the
// working folder) before the process dies, and its name is printed, so the
// finding can be kept as a named seed. A mutated input that runs longer than
// kTimeoutSeconds is treated the same way, as "timeout-<hash>". Replays of
// named files have no time limit: they run as tests, on machines as busy as
// they come, and must not fail because the machine was slow.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) __attribute__((weak));
extern "C" void __sanitizer_set_death_callback(void (*callback)(void)) __attribute__((weak));

namespace {

namespace fs = std::filesystem;

constexpr unsigned kTimeoutSeconds = 10;

// The input running now and where it goes if the process dies; read by the
// signal handlers, so plain buffers only.
const uint8_t* g_data = nullptr;
size_t g_size = 0;
bool g_save = false;  // only mutated inputs are saved: corpus files exist already
char g_crash_path[4096];
char g_timeout_path[4096];

uint64_t fnv64(const uint8_t* data, size_t size) {
  uint64_t h = 14695981039346656037ull;
  for (size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 1099511628211ull;
  return h;
}

void writeAll(int fd, const void* p, size_t n) {
  const char* c = static_cast<const char*>(p);
  while (n > 0) {
    ssize_t w = ::write(fd, c, n);
    if (w <= 0) return;
    c += w;
    n -= static_cast<size_t>(w);
  }
}

// Async-signal-safe: open, write and close only.
void saveInput(const char* path) {
  if (!g_save || g_data == nullptr) return;
  int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  writeAll(fd, g_data, g_size);
  ::close(fd);
  writeAll(2, "\nfuzz: input saved to ", 22);
  writeAll(2, path, std::strlen(path));
  writeAll(2, "\n", 1);
}

void onDeath() { saveInput(g_crash_path); }

void onSignal(int sig) {
  saveInput(sig == SIGALRM ? g_timeout_path : g_crash_path);
  if (sig == SIGALRM) writeAll(2, "fuzz: input ran too long\n", 25);
  ::signal(sig, SIG_DFL);
  ::raise(sig == SIGALRM ? SIGABRT : sig);
}

void onTerminate() {
  // An exception nobody caught: name it, keep the input, die loudly.
  if (auto ep = std::current_exception()) {
    try {
      std::rethrow_exception(ep);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "fuzz: uncaught exception: %s\n", e.what());
    } catch (...) {
      std::fprintf(stderr, "fuzz: uncaught exception of unknown type\n");
    }
  }
  saveInput(g_crash_path);
  std::_Exit(70);
}

bool readFile(const fs::path& p, std::string& out) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

void runOne(const std::string& input, bool save, const std::string& crash_dir) {
  const auto* data = reinterpret_cast<const uint8_t*>(input.data());
  if (save) {
    uint64_t h = fnv64(data, input.size());
    std::snprintf(g_crash_path, sizeof g_crash_path, "%s/crash-%016llx", crash_dir.c_str(),
                  static_cast<unsigned long long>(h));
    std::snprintf(g_timeout_path, sizeof g_timeout_path, "%s/timeout-%016llx", crash_dir.c_str(),
                  static_cast<unsigned long long>(h));
  }
  g_data = data;
  g_size = input.size();
  g_save = save;
  if (save) ::alarm(kTimeoutSeconds);
  LLVMFuzzerTestOneInput(data, input.size());
  if (save) ::alarm(0);
  g_data = nullptr;
  g_size = 0;
}

// The cheap mutator: one to eight edits, each picked at random.
class Mutator {
 public:
  Mutator(uint64_t seed, size_t max_len) : rng_(seed), max_len_(max_len) {}

  std::string Mutate(const std::vector<std::string>& corpus) {
    std::string s = corpus[pick(corpus.size())];
    int edits = 1 + static_cast<int>(pick(8));
    for (int i = 0; i < edits; ++i) edit(s, corpus);
    if (s.size() > max_len_) s.resize(max_len_);
    return s;
  }

 private:
  size_t pick(size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }

  void edit(std::string& s, const std::vector<std::string>& corpus) {
    static const char* const kTokens[] = {
        "0", "-1", "1e999", "-0", "4294967295", "18446744073709551616", "NaN", "null", "[]", "{}",
        "\"", "\\", "{{", "}}", "\xff", "\xc3", "\xef\xbb\xbf", "\r\n", ",", ";", "\t", "%", "1.4.0",
        "9.9.9", "2006-01-02T15:04:05Z", "\"pages\":", "\"elements\":", "M", "A", "z", "e+",
    };
    switch (pick(11)) {
      case 0:  // flip a bit
        if (!s.empty()) s[pick(s.size())] ^= static_cast<char>(1u << pick(8));
        break;
      case 1:  // set a byte
        if (!s.empty()) s[pick(s.size())] = static_cast<char>(pick(256));
        break;
      case 2: {  // an interesting byte value
        static const uint8_t kBytes[] = {0, 1, 0x7f, 0x80, 0xfe, 0xff, '0', '9', '"', '\n'};
        if (!s.empty()) s[pick(s.size())] = static_cast<char>(kBytes[pick(sizeof kBytes)]);
        break;
      }
      case 3: {  // a big-endian 16- or 32-bit interesting number (binary formats)
        static const uint32_t kNums[] = {0, 1, 0x7fff, 0x8000, 0xffff, 0x7fffffff, 0x80000000,
                                         0xffffffff, 0x10000, 12, 0x100};
        size_t width = pick(2) == 0 ? 2 : 4;
        if (s.size() >= width) {
          uint32_t v = kNums[pick(std::size(kNums))];
          size_t at = pick(s.size() - width + 1);
          for (size_t k = 0; k < width; ++k) s[at + k] = static_cast<char>(v >> (8 * (width - 1 - k)));
        }
        break;
      }
      case 4:  // delete a run
        if (!s.empty()) {
          size_t at = pick(s.size());
          s.erase(at, 1 + pick(std::min<size_t>(s.size() - at, 64)));
        }
        break;
      case 5: {  // insert random bytes
        size_t n = 1 + pick(16);
        std::string ins;
        for (size_t k = 0; k < n; ++k) ins.push_back(static_cast<char>(pick(256)));
        s.insert(pick(s.size() + 1), ins);
        break;
      }
      case 6:  // duplicate a run (repetition finds depth and size limits)
        if (!s.empty()) {
          size_t at = pick(s.size());
          size_t n = 1 + pick(std::min<size_t>(s.size() - at, 128));
          std::string run = s.substr(at, n);
          size_t times = 1 + pick(pick(2) == 0 ? 4 : 256);
          std::string rep;
          for (size_t k = 0; k < times && rep.size() < 65536; ++k) rep += run;
          s.insert(at, rep);
        }
        break;
      case 7:  // insert a token of the text formats
        s.insert(pick(s.size() + 1), kTokens[pick(std::size(kTokens))]);
        break;
      case 8: {  // splice with another corpus file
        const std::string& other = corpus[pick(corpus.size())];
        if (!other.empty()) {
          size_t from = pick(other.size());
          s.insert(pick(s.size() + 1), other.substr(from, 1 + pick(other.size() - from)));
        }
        break;
      }
      case 9:  // truncate
        if (!s.empty()) s.resize(pick(s.size()));
        break;
      case 10:  // swap two bytes
        if (s.size() >= 2) std::swap(s[pick(s.size())], s[pick(s.size())]);
        break;
    }
  }

  std::mt19937_64 rng_;
  size_t max_len_;
};

int usage() {
  std::fprintf(stderr,
               "usage: %s [--mutate N] [--seed S] [--max-len L] [--crash-dir D] PATH...\n",
               program_invocation_short_name);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
  long long mutations = 0;
  uint64_t seed = 1;
  size_t max_len = 1 << 20;
  std::string crash_dir = ".";
  std::vector<fs::path> paths;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    const char* v = nullptr;
    if (a == "--mutate" && (v = value())) {
      mutations = std::atoll(v);
    } else if (a == "--seed" && (v = value())) {
      seed = std::strtoull(v, nullptr, 10);
    } else if (a == "--max-len" && (v = value())) {
      max_len = std::strtoull(v, nullptr, 10);
    } else if (a == "--crash-dir" && (v = value())) {
      crash_dir = v;
    } else if (a.starts_with("--")) {
      return usage();
    } else {
      paths.emplace_back(a);
    }
  }
  if (paths.empty()) return usage();

  std::vector<fs::path> files;
  for (const fs::path& p : paths) {
    std::error_code ec;
    if (fs::is_directory(p, ec)) {
      for (const auto& e : fs::recursive_directory_iterator(p)) {
        if (e.is_regular_file()) files.push_back(e.path());
      }
    } else if (fs::is_regular_file(p, ec)) {
      files.push_back(p);
    } else {
      std::fprintf(stderr, "fuzz: %s: no such file or folder\n", p.c_str());
      return 2;
    }
  }
  std::sort(files.begin(), files.end());

  std::set_terminate(onTerminate);
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGALRM}) ::signal(sig, onSignal);
  if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(onDeath);

  std::vector<std::string> corpus;
  for (const fs::path& f : files) {
    std::string bytes;
    if (!readFile(f, bytes)) {
      std::fprintf(stderr, "fuzz: %s: cannot read\n", f.c_str());
      return 2;
    }
    std::fprintf(stderr, "fuzz: running %s (%zu bytes)\n", f.c_str(), bytes.size());
    runOne(bytes, /*save=*/false, crash_dir);
    corpus.push_back(std::move(bytes));
  }
  std::printf("fuzz: replayed %zu inputs\n", corpus.size());

  if (mutations > 0) {
    if (corpus.empty()) corpus.emplace_back();
    Mutator m(seed, max_len);
    for (long long i = 0; i < mutations; ++i) runOne(m.Mutate(corpus), /*save=*/true, crash_dir);
    std::printf("fuzz: ran %lld mutated inputs (seed %llu)\n", mutations,
                static_cast<unsigned long long>(seed));
  }
  return 0;
}
