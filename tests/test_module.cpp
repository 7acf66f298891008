// External plugin modules: path resolution, loading and refusals, the Echo and Synth modules.
#include <gtest/gtest.h>

#include <filesystem>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "base/mem.h"
#include "dsp/mix.h"
#include "player/render.h"
#include "player/play.h"
#include "plugins/auto.h"
#include "plugins/plug.h"
#include "plugins/plug_module.h"
#include "support.h"

#ifndef _WIN32
// Compiles a tiny C library into dir/name with the system compiler; empty on failure.
static std::string build_library(const std::string &dir, const std::string &name, const std::string &source,
                                 const std::string &extra = "") {
    // The name already carries its suffix, so "nowork.so" gives the source nowork.so.c and the
    // library nowork.so in the same directory. The source goes through a temporary stream that is
    // destroyed at the end of its statement, so the text is on disk before the compiler starts.
    std::string src = dir + "/" + name + ".c", out = dir + "/" + name;
    std::ofstream(src) << "#include \"q4/plugin.h\"\n" << source;
    // Hidden visibility keeps a function out of the library's exported symbols unless it is marked
    // for export, which is how the snippets below choose their entry points. Compiler messages are
    // thrown away, so a failed build shows only as an empty result.
    std::string cmd = "cc -shared -fPIC -fvisibility=hidden -I" Q4_SOURCE_DIR "/include -o '" + out + "' '" + src +
                      "' " + extra + " 2>/dev/null";
    return std::system(cmd.c_str()) == 0 ? out : std::string();
}

static const char *lib_init = "Q4_MODULE_EXPORT int32_t init(Plugin *p) { p->name = \"T\"; p->type = 2; "
                              "p->active = ACTIVE; p->instance = 42; return 1; }\n";
static const char *lib_command = "Q4_MODULE_EXPORT int32_t command(Plugin *p, int32_t c, int32_t v) { (void)p; "
                                 "(void)c; (void)v; return 1; }\n";
static const char *lib_work = "Q4_MODULE_EXPORT int32_t work(Plugin *p, float *l, float *r, int32_t n) { "
                              "for (int i = 0; i < n; i++) l[i] = r[i] = 1000.0f; p->rendered = 1; return 1; }\n";
#endif

class Module : public ::testing::Test {
  protected:
    std::string folder;
    void SetUp() override {
        test_engine_reset();
        folder = test_temp_dir("module");
        std::string plugins = folder + "/plugins";
        std::filesystem::create_directories(plugins);
        plug_set_start_folder(folder.c_str());
    }
    void TearDown() override { plug_set_start_folder(Q4_RUN_DIR); }
    // One of the test modules built with the tree (tests/module/q4test_module.c), put into the
    // plugins folder by its variant's name and the system's library suffix.
    void built(const char *variant) {
        std::filesystem::copy_file(std::string(Q4_VST_TEST_PLUGINS "/q4test_module_") + variant + Q4_LIB,
                                   folder + "/plugins/" + variant + Q4_LIB);
    }
#ifndef _WIN32
    std::string lib(const std::string &name, const std::string &src, const std::string &extra = "") {
        std::string out = build_library(folder + "/plugins", name, src, extra);
        if (out.empty()) ADD_FAILURE() << "cannot compile " << name;
        return out;
    }
#endif
};

TEST_F(Module, PathsResolveOnlyInsideThePluginsFolder) {
    std::ofstream(folder + "/plugins/fx" Q4_LIB) << "x";
    std::ofstream(folder + "/plugins/plain") << "x";
    std::ofstream(folder + "/secret" Q4_LIB) << "x";
    const std::string in = folder + "/plugins/";
    struct Case {
        const char *path;
        std::string want; // empty: refused
    } cases[] = {
#ifdef _WIN32
        // A song from Linux names the .so; the module here is the .dll.
        {"/usr/lib/fx.so", in + "fx.dll"},
        {"fx.so", in + "fx.dll"},
        {"D:\\any\\dir\\fx.dll", in + "fx.dll"},
        {"\\fx.dll", in + "fx.dll"},
        {"plain", in + "plain"},
        {"..\\secret.dll", ""},
        {"../secret.so", ""},
        {"..", ""},
        {".", ""},
        {"", ""},
        {"dir\\", ""},
        {"a/..", ""},
        {"missing.so", ""},
#else
        {"D:\\any\\dir\\fx.dll", in + "fx.so"},
        {"fx.dll", in + "fx.so"},
        {"FX.DLL", ""}, // names are case-sensitive here; only the suffix is not
        {"/usr/lib/fx.so", in + "fx.so"},
        {"\\fx.so", in + "fx.so"},
        {"plain", in + "plain"},
        {"..\\secret.so", ""},
        {"../secret.so", ""},
        {"..", ""},
        {".", ""},
        {"", ""},
        {"dir\\", ""},
        {"a/..", ""},
        {"missing.dll", ""},
#endif
    };
    for (const Case &c : cases) {
        char out[PLUG_PATH_BYTES];
        int32_t ok = plug_module_resolve(c.path, out, sizeof out);
        EXPECT_EQ(ok, c.want.empty() ? 0 : 1) << c.path;
        if (!c.want.empty()) EXPECT_EQ(std::string(out), c.want) << c.path;
        else EXPECT_STRNE(plug_module_error(), "") << c.path;
    }
    // The sampler never touches the file system.
    EXPECT_EQ(plug_add_from_file("q4:sampler"), 1);
    EXPECT_STREQ(plug_at(1)->path, "q4:sampler");
}

TEST_F(Module, AModuleFromAnyFolderLoadsFromThePluginsFolder) {
    // This replaces the fixture's temporary folder, because the Echo and Synth modules are taken
    // from the run directory.
    plug_set_start_folder(Q4_RUN_DIR);
    ASSERT_EQ(plug_add_from_file("D:\\any\\dir\\echo.dll"), 1) << plug_module_error();
    ASSERT_EQ(plug_get_count(), 2);
    Plugin *p = plug_at(1);
    // The record keeps the path as it was given, not the resolved one, so the text stays the same
    // wherever the plugins folder lies.
    EXPECT_STREQ(p->path, "D:\\any\\dir\\echo.dll");
    EXPECT_STREQ(p->name, "Echo");
    EXPECT_STREQ(p->folder, Q4_RUN_DIR);
    EXPECT_EQ(p->type, Q4_TYPE_EFFECT);
    EXPECT_EQ(p->active, 1);
    EXPECT_NE(p->module, nullptr);
    EXPECT_EQ(p->param_count, 3);
    EXPECT_STREQ(p->params[1]->name, "Feedback");
    // The control-parameter table now lists the Master's volume and the three of the Echo.
    int32_t pc = -1, chunk = -1;
    EXPECT_EQ(plug_module_probe("synth.so", &pc, &chunk), 1) << plug_module_error();
    EXPECT_EQ(pc, 8);
    EXPECT_EQ(chunk, 1);
    EXPECT_EQ(plug_get_count(), 2) << "probing adds nothing";
    // The library stays loaded: a second plugin of it, after the first was deleted, gets the
    // same handle rather than another one that nothing would release.
    void *module = p->module;
    EXPECT_EQ(plug_delete(1), 1);
    ASSERT_EQ(plug_add_from_file("echo.so"), 1) << plug_module_error();
    ASSERT_EQ(plug_add_from_file("echo.dll"), 1) << plug_module_error();
    EXPECT_EQ(plug_at(1)->module, module);
    EXPECT_EQ(plug_at(2)->module, module);
}

TEST_F(Module, RefusedLibrariesLeaveTheListAlone) {
    built("nocommand");
    built("nowork");
    built("noinit");
    std::ofstream(folder + "/plugins/garbage" Q4_LIB) << "not a library";
    struct Case {
        const char *path;
        const char *reason;
    } cases[] = {
        {"nocommand" Q4_LIB, "lacks its command"},
        {"nowork" Q4_LIB, "lacks its command or work"},
        {"noinit" Q4_LIB, "not a q4 plug-in module"}, // goes to the VST branch
        {"garbage" Q4_LIB, "cannot be loaded"},
        {"absent" Q4_LIB, "not in the plugins folder"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(plug_add_from_file(c.path), 0) << c.path;
        EXPECT_NE(std::string(plug_module_error()).find(c.reason), std::string::npos)
            << c.path << ": " << plug_module_error();
        EXPECT_EQ(plug_get_count(), 1) << c.path;
        int32_t pc, chunk;
        EXPECT_EQ(plug_module_probe(c.path, &pc, &chunk), 0) << c.path;
    }
}

// ELF's lookup also searches a library's dependencies; GetProcAddress on Windows searches only
// the module's own exports, so this has no Windows counterpart.
#ifndef _WIN32
TEST_F(Module, EntryPointsOfADependencyDoNotMakeAModule) {
    std::string active = "#define ACTIVE 1\n";
    std::string dep = lib("libq4dep.so", active + lib_init + lib_command + lib_work);
    ASSERT_FALSE(dep.empty());
    // wrapper.so exports nothing of its own but links the library that does.
    lib("wrapper.so", "int wrapper_marker;\n", "-L'" + folder + "/plugins' -lq4dep -Wl,-rpath,'" + folder + "/plugins'");
    EXPECT_EQ(plug_add_from_file("wrapper.so"), 0);
    EXPECT_NE(std::string(plug_module_error()).find("not a q4 plug-in module"), std::string::npos)
        << plug_module_error();
    EXPECT_EQ(plug_get_count(), 1);
    // The dependency itself is a module.
    EXPECT_EQ(plug_add_from_file("libq4dep.so"), 1) << plug_module_error();
}
#endif

TEST_F(Module, InitLeavingActive0AddsAnInactivePlugin) {
    built("sleepy");
    int32_t cparams = plug_cparam_count;
    EXPECT_EQ(plug_add_from_file("sleepy" Q4_LIB), 0);
    ASSERT_EQ(plug_get_count(), 2);
    EXPECT_EQ(plug_at(1)->active, 0);
    EXPECT_EQ(plug_at(1)->instance, 42);
    EXPECT_EQ((int32_t)plug_cparam_count, cparams);
    int32_t pc, chunk;
    EXPECT_EQ(plug_module_probe("sleepy" Q4_LIB, &pc, &chunk), 0);
    EXPECT_NE(std::string(plug_module_error()).find("failed to start"), std::string::npos);
}

// ---- the example modules ----

// A source record outside the plugin list whose output the test sets by hand.
struct Source {
    // The record points into the vectors below and back at this object, so a Source must stay
    // where it was constructed; a copy would carry pointers to the original's buffers.
    Plugin rec{};
    std::vector<float> l = std::vector<float>(Q4_OUT_FRAMES), r = std::vector<float>(Q4_OUT_FRAMES);
    std::vector<float> next; // what the next block holds (then zeros)
    static int32_t work(Plugin *p, float *left, float *right, int32_t n) {
        // The callback is static and receives only the record, so the object is recovered from the
        // chunk pointer that the constructor set.
        Source *s = (Source *)p->chunk;
        for (int32_t i = 0; i < n; i++) {
            float v = i < (int32_t)s->next.size() ? s->next[i] : 0.0f;
            left[i] = right[i] = v;
        }
        // The samples are used up by one call. A test can thus tell from the size of next whether
        // the source was rendered at all.
        s->next.clear();
        p->rendered = 1;
        return 1;
    }
    Source() {
        rec.work = work;
        rec.out_left = l.data();
        rec.out_right = r.data();
        rec.chunk = (unsigned char *)this;
    }
};

static std::vector<float> run_echo(Plugin *echo, Source &src, int32_t blocks) {
    std::vector<float> out;
    for (int32_t b = 0; b < blocks; b++) {
        src.rec.rendered = 0;
        echo->work(echo, echo->out_left, echo->out_right, 256);
        EXPECT_EQ(echo->rendered, 1);
        EXPECT_EQ(src.rec.rendered, 1) << "the echo renders its input";
        out.insert(out.end(), echo->out_left, echo->out_left + 256);
        echo->rendered = 0;
    }
    return out;
}

#ifdef _WIN32
// A DLL with the decorated names is a module; a song's .so name finds it as the .dll.
TEST(WindowsModules, DecoratedEntryPointsAreFoundFirst) {
    test_engine_reset();
    std::string folder = test_temp_dir("module-decorated");
    std::filesystem::create_directories(folder + "/plugins");
    std::filesystem::copy_file(Q4_VST_TEST_PLUGINS "/q4test_decorated.dll", folder + "/plugins/q4test_decorated.dll");
    plug_set_start_folder(folder.c_str());
    int32_t before = plug_get_count();
    EXPECT_EQ(plug_add_from_file("q4test_decorated.so"), 1) << plug_module_error();
    ASSERT_EQ(plug_get_count(), before + 1);
    Plugin *p = plug_at(before);
    EXPECT_STREQ(p->name, "Decorated");
    EXPECT_EQ(p->instance, 42);
    plug_delete(before);
    plug_set_start_folder(Q4_RUN_DIR);
}
#endif

TEST(ExampleModules, EchoRepeatsItsInputAfterTheTimeWithFeedback) {
    test_engine_reset();
    plug_set_start_folder(Q4_RUN_DIR);
    ASSERT_EQ(plug_add_from_file("echo.so"), 1) << plug_module_error();
    Plugin *echo = plug_at(1);
    // 100 ms at 44100 frames a second is 4410 frames. With feedback 0.5 and an echo level of 0.25,
    // an impulse of 16000 returns as 4000 at frame 4410 and as 2000 at frame 8820; the 40 blocks
    // of 256 give 10240 frames, enough to hold both.
    echo->set_param(echo, 0, 100.0f); // 4410 frames
    echo->set_param(echo, 1, 0.5f);
    echo->set_param(echo, 2, 0.25f);
    EXPECT_STREQ(echo->param_text(echo, 0), "100 ms");
    Source src;
    // The input is wired by hand because the source is not in the plugin list and has no index to
    // connect by.
    echo->inputs[0] = &src.rec;
    echo->input_volume[0] = 1.0f;
    echo->input_pan[0] = 1.0f;
    echo->input_count = 1;
    src.next = {16000.0f};
    std::vector<float> out = run_echo(echo, src, 40);
    const float s = Q4_SILENCE;
    EXPECT_FLOAT_EQ(out[0], 16000.0f + s);
    EXPECT_FLOAT_EQ(out[1], s); // the block is cleared to the silence value first
    EXPECT_NEAR(out[4410], 0.25f * 16000.0f, 0.01f);
    EXPECT_NEAR(out[8820], 0.25f * 0.5f * 16000.0f, 0.01f);
    EXPECT_NEAR(out[4409], 0.0f, 0.01f);
    EXPECT_NEAR(out[4411], 0.0f, 0.01f);
    // A disabled input is skipped entirely; pan 0 silences the right side.
    src.rec.disabled = 1;
    src.next = {9999.0f};
    src.rec.rendered = 0;
    echo->work(echo, echo->out_left, echo->out_right, 256);
    EXPECT_EQ(src.next.size(), 1u) << "a disabled input is not rendered";
    EXPECT_EQ(src.rec.rendered, 0);
    src.rec.disabled = 0;
    echo->input_pan[0] = 0.0f;
    src.next = {1000.0f};
    src.rec.rendered = 0;
    echo->work(echo, echo->out_left, echo->out_right, 16);
    EXPECT_NEAR(echo->out_left[0], 1000.0f, 0.5f);
    EXPECT_NEAR(echo->out_right[0], 0.0f, 0.5f);
    // Values beyond the descriptor's range are held to it.
    echo->set_param(echo, 1, 7.0f);
    EXPECT_FLOAT_EQ(echo->get_param(echo, 1), 0.95f);
    // NaN fails every ordered comparison, so a clamp made only of less-than and greater-than tests
    // could let it through; the expected result is 0.
    echo->set_param(echo, 1, NAN);
    EXPECT_FLOAT_EQ(echo->get_param(echo, 1), 0.0f);
}

// The echo is quiet only once nothing of half an output step or more is left in its line: it
// says so after its tail has died away, and stays silent from then on.
TEST(ExampleModules, EchoIsQuietOnlyOnceItsTailHasDiedAway) {
    test_engine_reset();
    plug_set_start_folder(Q4_RUN_DIR);
    ASSERT_EQ(plug_add_from_file("echo.so"), 1) << plug_module_error();
    Plugin *echo = plug_at(1);
    echo->set_param(echo, 0, 100.0f);
    echo->set_param(echo, 1, 0.5f);
    Source src;
    echo->inputs[0] = &src.rec;
    echo->input_volume[0] = 1.0f;
    echo->input_pan[0] = 1.0f;
    echo->input_count = 1;
    EXPECT_EQ(echo->command(echo, Q4_CMD_QUIET, 0), Q4_QUIET) << "a new echo's line is empty";
    src.next = {16000.0f};
    run_echo(echo, src, 1);
    EXPECT_NE(echo->command(echo, Q4_CMD_QUIET, 0), Q4_QUIET);
    int32_t last_loud = 0, quiet_at = -1;
    for (int32_t b = 1; b < 3000 && quiet_at < 0; b++) {
        std::vector<float> out = run_echo(echo, src, 1);
        for (float v : out)
            if (std::fabs(v) >= 0.5f) last_loud = b;
        if (echo->command(echo, Q4_CMD_QUIET, 0) == Q4_QUIET) quiet_at = b;
    }
    ASSERT_GT(quiet_at, 0);
    EXPECT_GT(last_loud, 10) << "the tail rings for many repeats";
    EXPECT_GT(quiet_at, last_loud);
    // the whole line (131072 frames) has been below the floor, and no longer than that
    EXPECT_LE(quiet_at, last_loud + 131072 / 256 + 40);
    for (int32_t b = 0; b < 600; b++) {
        std::vector<float> out = run_echo(echo, src, 1);
        for (float v : out) ASSERT_LT(std::fabs(v), 0.5f) << "block " << b;
        ASSERT_EQ(echo->command(echo, Q4_CMD_QUIET, 0), Q4_QUIET) << "block " << b;
    }
    // not-a-number in the line is never quiet
    src.next = {NAN};
    run_echo(echo, src, 1);
    EXPECT_NE(echo->command(echo, Q4_CMD_QUIET, 0), Q4_QUIET);
}

// A sine changes sign twice in each cycle, so half a second of it has as many crossings as its
// frequency in hertz. Zero counts as positive, and fewer than two samples give 0.
static int zero_crossings(const std::vector<float> &v) {
    int n = 0;
    for (size_t i = 1; i < v.size(); i++)
        if ((v[i - 1] < 0.0f) != (v[i] < 0.0f)) n++;
    return n;
}

static std::vector<float> render_synth(Plugin *p, int blocks) {
    std::vector<float> out;
    for (int b = 0; b < blocks; b++) {
        p->work(p, p->out_left, p->out_right, 256);
        out.insert(out.end(), p->out_left, p->out_left + 256);
        EXPECT_EQ(p->out_right[100], p->out_left[100]);
    }
    return out;
}

// The plugin list is quiet when every plugin says so; one that does not know the question (it
// answers 1) keeps it awake unless it is silenced, and the synth is quiet only once its voices
// have ended.
static int32_t answers_one(Plugin *, int32_t, int32_t) { return 1; }

TEST(ExampleModules, TheListIsQuietOnlyWhenEveryPluginIs) {
    test_engine_reset();
    plug_set_start_folder(Q4_RUN_DIR);
    EXPECT_EQ(plug_quiet(), 1) << "the Master alone";
    ASSERT_EQ(plug_add_from_file("synth.so"), 1) << plug_module_error();
    Plugin *s = plug_at(1);
    EXPECT_EQ(plug_quiet(), 1);
    s->command(s, Q4_CMD_NOTE_ON, (2 << 16) + 57);
    EXPECT_EQ(plug_quiet(), 0) << "a queued note sounds at the next block";
    render_synth(s, 4);
    EXPECT_EQ(plug_quiet(), 0);
    s->command(s, Q4_CMD_NOTE_OFF, 2 << 16);
    int32_t blocks = 0;
    while (!plug_quiet() && blocks < 1000) {
        render_synth(s, 1);
        blocks++;
    }
    EXPECT_EQ(plug_quiet(), 1);
    EXPECT_GE(blocks, 250 * 44100 / 1000 / 256) << "quiet before the release ended";
    std::vector<float> out = render_synth(s, 1);
    for (float v : out) ASSERT_EQ(v, Q4_SILENCE);
    Q4CommandFn own = s->command;
    s->command = answers_one;
    EXPECT_EQ(plug_quiet(), 0);
    s->disabled = 1;
    EXPECT_EQ(plug_quiet(), 1) << "a silenced plug-in is never called again";
    s->disabled = 0;
    s->command = own;
}

TEST(ExampleModules, SynthPlaysNotesPerVoice) {
    test_engine_reset();
    plug_set_start_folder(Q4_RUN_DIR);
    ASSERT_EQ(plug_add_from_file("synth.so"), 1) << plug_module_error();
    Plugin *s = plug_at(1);
    EXPECT_EQ(s->type, Q4_TYPE_GENERATOR);
    s->set_param(s, 0, 0.0f); // sine
    s->set_param(s, 5, 1.0f); // filter open
    s->set_param(s, 6, 0.0f); // no detune
    s->set_param(s, 1, 1.0f);
    s->set_param(s, 4, 10.0f); // 441-frame release
    EXPECT_STREQ(s->param_text(s, 0), "sine");

    std::vector<float> silent = render_synth(s, 4);
    // An idle synth is expected to give the silence constant itself, compared exactly.
    for (float v : silent) ASSERT_EQ(v, Q4_SILENCE);

    s->command(s, Q4_CMD_NOTE_ON, (0 << 16) + 57); // A-4 on voice 0
    std::vector<float> a = render_synth(s, 172);   // about one second
    std::vector<float> second(a.begin() + 44100 - 44100 / 2, a.begin() + 44100 - 44100 / 2 + 44100 / 2);
    EXPECT_NEAR(zero_crossings(second), 440, 3); // half a second of 440 Hz

    // Note off on another voice leaves voice 0 sounding; on voice 0 it fades out.
    s->command(s, Q4_CMD_NOTE_OFF, 1 << 16);
    std::vector<float> still = render_synth(s, 8);
    float peak = 0.0f;
    for (float v : still) peak = std::max(peak, std::fabs(v));
    EXPECT_GT(peak, 1000.0f);
    s->command(s, Q4_CMD_NOTE_OFF, 0 << 16);
    // Four blocks are 1024 frames, well past the 441-frame release, so the two blocks rendered
    // next must be exact silence.
    render_synth(s, 4);
    std::vector<float> after = render_synth(s, 2);
    for (float v : after) ASSERT_EQ(v, Q4_SILENCE);

    // Two voices sound together: an octave pair has the crossings of the upper note.
    s->command(s, Q4_CMD_NOTE_ON, (3 << 16) + 45);
    s->command(s, Q4_CMD_NOTE_ON, (4 << 16) + 57);
    std::vector<float> both = render_synth(s, 172);
    std::vector<float> tail(both.begin() + 22050, both.begin() + 44100);
    int zc = zero_crossings(tail);
    EXPECT_GE(zc, 430);
    EXPECT_LE(zc, 450);
}

TEST(ExampleModules, SynthKeepsItsPatchAsAChunk) {
    test_engine_reset();
    plug_set_start_folder(Q4_RUN_DIR);
    ASSERT_EQ(plug_add_from_file("synth.so"), 1);
    ASSERT_EQ(plug_add_from_file("synth.so"), 1);
    Plugin *a = plug_at(1), *b = plug_at(2);
    a->set_param(a, 3, 0.125f);
    a->command(a, Q4_CMD_CHUNK_SAVE, 0);
    ASSERT_EQ(a->has_chunk, 1);
    ASSERT_GT(a->chunk_size, 0);
    // The bytes are copied between the save and done commands, while the plugin still offers them.
    std::vector<unsigned char> copy(a->chunk, a->chunk + a->chunk_size);
    a->command(a, Q4_CMD_CHUNK_DONE, 0);
    b->chunk = copy.data();
    b->chunk_size = (int32_t)copy.size();
    b->command(b, Q4_CMD_CHUNK_LOADED, 0);
    EXPECT_EQ(b->get_param(b, 3), 0.125f);
    copy[0] = 'X'; // another tag is ignored
    // Parameter 3 is moved away from the saved 0.125 first; otherwise an ignored chunk and an
    // accepted one would leave the same value.
    b->set_param(b, 3, 0.5f);
    b->command(b, Q4_CMD_CHUNK_LOADED, 0);
    EXPECT_EQ(b->get_param(b, 3), 0.5f);
    // The bytes belong to the local vector, so the record must let go of them before the vector is
    // destroyed.
    b->chunk = nullptr;
    b->chunk_size = 0;
}

TEST(ExampleModules, SynthThroughEchoReachesTheMasterOutput) {
    test_engine_reset();
    plug_set_start_folder(Q4_RUN_DIR);
    ASSERT_EQ(plug_add_from_file("synth.so"), 1);
    ASSERT_EQ(plug_add_from_file("echo.so"), 1);
    plug_connect(1, 2);
    plug_connect(2, 0);
    Plugin *s = plug_at(1);
    s->command(s, Q4_CMD_NOTE_ON, 60);
    // One 32-bit word holds one stereo frame; the count below reads the low 16 bits as a signed
    // sample of one channel.
    std::vector<uint32_t> pcm(4096);
    mix_render(pcm.data(), 4096);
    int loud = 0;
    for (uint32_t w : pcm)
        if (std::abs((int16_t)(w & 0xFFFF)) > 500) loud++;
    EXPECT_GT(loud, 1000);
    // The higher index goes first, so index 1 still means the synth in the next call.
    EXPECT_EQ(plug_delete(2), 1);
    EXPECT_EQ(plug_delete(1), 1);
    EXPECT_EQ(plug_get_count(), 1);
}
