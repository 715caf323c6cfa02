// The main job through the command-line host: the example scripts run with
// the real bundle, and the written sound files are read back.
#include "fixture.h"

#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string env_or(const char* name, const char* fallback) {
    const char* v = std::getenv(name);
    return v ? v : fallback;
}

struct job_run {
    int rc;
    std::string out;
    std::string err;
};

std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs orvo-host with the real bundle on a script, from the top of the source
// tree (where the examples name their files) into a scratch directory.
job_run run_host(const std::string& script_path, const std::string& dir) {
    std::string bin = env_or("ORVO_BINARY_DIR", ".");
    std::string src = env_or("ORVO_SOURCE_DIR", ".");
    std::string cmd =
        "cd '" + src + "' && '" + bin + "/orvo-host' '" + script_path + "' >'" + dir + "/out' 2>'" + dir + "/err'";
    int status = std::system(cmd.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(dir + "/out"), slurp(dir + "/err")};
}

struct sound_info {
    long frames = -1;
    int channels = 0;
    int rate = 0;
    double peak = 0;
};

sound_info read_sound(const std::string& path) {
    sound_info info;
    SF_INFO sf{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &sf);
    if (!f) return info;
    info.frames = (long)sf.frames;
    info.channels = sf.channels;
    info.rate = sf.samplerate;
    std::vector<float> block(4096 * sf.channels);
    sf_count_t n;
    while ((n = sf_readf_float(f, block.data(), 4096)) > 0)
        for (sf_count_t i = 0; i < n * sf.channels; i++) info.peak = std::max(info.peak, (double)std::fabs(block[i]));
    sf_close(f);
    return info;
}

// The examples write into the current directory: run them on copies whose
// output goes into a scratch directory.
std::string copy_with_output(const std::string& example, const std::string& dir, const std::string& out_name) {
    std::string text = slurp(env_or("ORVO_SOURCE_DIR", ".") + "/examples/" + example);
    size_t at = text.find("writewave ");
    if (at == std::string::npos) return "";
    size_t end = text.find('\n', at);
    text = text.substr(0, at) + "writewave " + dir + "/" + out_name + text.substr(end);
    std::string path = dir + "/" + example;
    std::ofstream(path) << text;
    return path;
}

struct job_result {
    job_run run;
    sound_info in;
    sound_info out;
};

// Runs one example with its output in a scratch directory; reads both sounds.
job_result run_example(const std::string& example, const std::string& out_name) {
    char tmpl[] = "/tmp/orvo-mainjob-XXXXXX";
    std::string dir = mkdtemp(tmpl);
    job_result r{{-1, "", ""}, {}, {}};
    std::string script = copy_with_output(example, dir, out_name);
    if (!script.empty()) {
        r.run = run_host(script, dir);
        r.in = read_sound(env_or("ORVO_SOURCE_DIR", ".") + "/examples/voice.wav");
        r.out = read_sound(dir + "/" + out_name);
    }
    std::system(("rm -rf '" + dir + "'").c_str());
    return r;
}

TEST(MainJob, StretchesTheExampleEightTimes) {
    job_result r = run_example("stretch.txt", "stretched.wav");
    EXPECT_EQ(r.run.rc, 0) << r.run.err;
    EXPECT_EQ(r.run.out, "names: stretched\n");
    ASSERT_GT(r.in.frames, 0);
    EXPECT_EQ(r.out.channels, r.in.channels);
    EXPECT_EQ(r.out.rate, r.in.rate);
    // 250 ms at the sound's rate, searched up to a size of factors 2, 3, 5
    long w = 5624;  // 5512.5 rounds to 5513, searched up to 5625, made even
    double step = w * 0.5 / 8;
    long n = (long)std::ceil(r.in.frames / step);
    EXPECT_EQ(r.out.frames, w + w / 2 * (n - 1));
    EXPECT_GT(r.out.peak, 0.01);
}

TEST(MainJob, StretchesAlongAnEnvelope) {
    job_result r = run_example("stretch-envelope.txt", "stretched-envelope.wav");
    EXPECT_EQ(r.run.rc, 0) << r.run.err;
    EXPECT_EQ(r.out.rate, r.in.rate);
    // between the factors 1 and 12 along the sound
    EXPECT_GT(r.out.frames, 2 * r.in.frames);
    EXPECT_LT(r.out.frames, 12 * r.in.frames);
    EXPECT_GT(r.out.peak, 0.01);
}

}  // namespace
