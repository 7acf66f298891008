// Every VST 2 library Debian's packages put on this machine (dpf-plugins-vst, zam-plugins,
// dragonfly-reverb-vst, lsp-plugins-vst, amsynth, iem-plugin-suite-vst, zynaddsubfx-vst): each
// loads in our hosting or is refused with its reason, renders 4 s without a crash, and where a
// reference host written in the test tree renders it the same way twice, our output matches
// the reference's within 5 LSB. Each library runs in processes of its own
// (q4-vst-library-check), four at a time; the table goes to the test's output and to
// vst-libraries.txt in the build folder.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support.h"

namespace fs = std::filesystem;

namespace {

struct Run {
    std::string line; // the helper's first line
    int status = -1;  // its exit status, or 128 + signal, or 124 when it hung
    std::vector<int16_t> pcm;
};

struct Library {
    std::string path;
    Run ours, ref1, ref2;
    std::string verdict;
    bool failed = false;
    int max_diff = 0;
    int clipped_ours = 0, clipped_ref = 0;
};

std::string quote(const std::string &s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

Run run(const std::string &mode, const std::string &lib, const std::string &out) {
    Run r;
    std::string cmd = "timeout -k 5 120 " + quote(Q4_VST_LIBRARY_CHECK) + " " + mode + " " + quote(lib) + " " +
                      quote(out) + " 2>/dev/null";
    FILE *f = popen(cmd.c_str(), "r");
    if (!f) return r;
    char buf[2048];
    std::string text;
    while (fgets(buf, sizeof buf, f)) text += buf;
    int st = pclose(f);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    // The helper's own line (a plug-in may print on the same stream before it).
    std::istringstream lines(text);
    std::string l;
    while (std::getline(lines, l))
        if (l.rfind("ok ", 0) == 0 || l.rfind("refused ", 0) == 0) r.line = l;
    std::ifstream in(out, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    r.pcm.resize(bytes.size() / 2);
    if (!bytes.empty()) std::memcpy(r.pcm.data(), bytes.data(), r.pcm.size() * 2);
    fs::remove(out);
    return r;
}

bool ok(const Run &r) { return r.status == 0 && r.line.rfind("ok ", 0) == 0 && r.pcm.size() == 2u * 4 * 44100; }

int clipped(const std::vector<int16_t> &v) {
    int n = 0;
    for (int16_t s : v) n += s >= 32767 || s <= -32768;
    return n;
}

void judge(Library &l) {
    if (l.ours.status != 0) {
        l.failed = true;
        l.verdict = l.ours.status == 124 ? "hung in our host" : "crashed in our host (status " + std::to_string(l.ours.status) + ")";
        return;
    }
    if (l.ours.line.rfind("refused ", 0) == 0) {
        std::string why = l.ours.line.substr(8);
        l.failed = why.empty();
        l.verdict = "refused: " + why;
        return;
    }
    if (!ok(l.ours)) {
        l.failed = true;
        l.verdict = "no output from our host";
        return;
    }
    l.clipped_ours = clipped(l.ours.pcm);
    if (!ok(l.ref1) || !ok(l.ref2)) {
        l.verdict = "renders (the reference host cannot: " + (l.ref1.line.empty() ? "status " + std::to_string(l.ref1.status) : l.ref1.line) + ")";
        return;
    }
    l.clipped_ref = clipped(l.ref1.pcm);
    if (l.ref1.pcm != l.ref2.pcm) {
        l.verdict = "renders (the reference renders it differently each time)";
        return;
    }
    for (size_t i = 0; i < l.ours.pcm.size(); i++)
        l.max_diff = std::max(l.max_diff, std::abs((int)l.ours.pcm[i] - (int)l.ref1.pcm[i]));
    l.failed = l.max_diff > 5;
    l.verdict = l.failed ? "differs from the reference" : "matches the reference";
}

std::vector<std::string> libraries() {
    std::vector<std::string> roots = {"/usr/lib/vst", "/usr/lib/lxvst", "/usr/local/lib/vst"};
    std::error_code ec;
    for (const auto &d : fs::directory_iterator("/usr/lib", ec))
        if (fs::is_directory(d.path() / "iem-plugin-suite" / "vst", ec)) roots.push_back((d.path() / "iem-plugin-suite" / "vst").string());
    std::vector<std::string> out;
    for (const std::string &root : roots) {
        if (!fs::is_directory(root, ec)) continue;
        for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator(); it.increment(ec))
            if (it->path().extension() == ".so" && fs::is_regular_file(it->path(), ec)) out.push_back(it->path().string());
    }
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

TEST(VstLibraries, EveryDebianLibraryLoadsOrIsRefusedRendersAndMatchesTheReference) {
#if defined(__SANITIZE_ADDRESS__)
    // The plug-ins are not ours: their own memory errors (IEM's BinauralDecoder copies
    // overlapping memory) would be reported as failures of the host. The hosting itself runs
    // under the sanitizers with our test plug-ins and the dpf ones.
    GTEST_SKIP() << "third-party plug-ins under the address sanitizer";
#endif
    std::vector<std::string> files = libraries();
    if (files.empty()) GTEST_SKIP() << "no VST 2 libraries installed";
    std::string tmp = test_temp_dir("vst-libraries");
    // Plug-ins keep presets and caches in the user's folders: here, in the test's own.
    for (const char *v : {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"}) {
        std::string d = tmp + "/" + v;
        fs::create_directories(d);
        setenv(v, d.c_str(), 1);
    }
    unsetenv("VST_PATH");
    std::vector<Library> libs(files.size());
    for (size_t i = 0; i < files.size(); i++) libs[i].path = files[i];
    std::atomic<size_t> next{0};
    auto worker = [&](int w) {
        for (size_t i; (i = next.fetch_add(1)) < libs.size();) {
            Library &l = libs[i];
            std::string base = tmp + "/" + std::to_string(w);
            l.ours = run("ours", l.path, base + "-ours.raw");
            l.ref1 = run("ref", l.path, base + "-ref1.raw");
            if (ok(l.ref1)) l.ref2 = run("ref", l.path, base + "-ref2.raw");
            judge(l);
            // Only the numbers are kept.
            l.ours.pcm.clear();
            l.ref1.pcm.clear();
            l.ref2.pcm.clear();
        }
    };
    std::vector<std::thread> pool;
    for (int w = 0; w < 4; w++) pool.emplace_back(worker, w);
    for (auto &t : pool) t.join();

    std::ostringstream table;
    int loaded = 0, refused = 0, compared = 0, matched = 0, failed = 0;
    for (const Library &l : libs) {
        std::string name = l.ours.line.rfind("ok ", 0) == 0 ? l.ours.line.substr(3) : "";
        table << fs::path(l.path).filename().string() << "\t" << name << "\t" << l.verdict;
        if (l.max_diff || l.verdict.find("reference") != std::string::npos)
            table << "\tmax " << l.max_diff << " LSB\tclipped " << l.clipped_ours << " (reference " << l.clipped_ref << ")";
        table << "\n";
        loaded += l.ours.line.rfind("ok ", 0) == 0;
        refused += l.verdict.rfind("refused", 0) == 0;
        compared += l.verdict.find("the reference") != std::string::npos && l.verdict.rfind("renders", 0) != 0;
        matched += l.verdict == "matches the reference";
        failed += l.failed;
    }
    table << libs.size() << " libraries: " << loaded << " load and render, " << refused << " refused, " << compared
          << " compared with the reference, " << matched << " match within 5 LSB, " << failed << " fail\n";
    std::ofstream(std::string(Q4_BINARY_DIR) + "/vst-libraries.txt") << table.str();
    std::printf("%s", table.str().c_str());
    for (const Library &l : libs) EXPECT_FALSE(l.failed) << l.path << ": " << l.verdict << " (max " << l.max_diff << " LSB)";
    fs::remove_all(tmp);
}
