// The command-line host, run as a program on patch scripts with the small
// test bundle loaded in place of the real one.
#include "fixture.h"

#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Runs the orvo-host program through the shell and compares its exit status and its two output
// streams with expected text. host_run_script writes a script into a fresh folder, redirects both
// streams to files there, reads them into a host_run and removes the folder; tests that need other
// arguments build the command themselves. The program and the test bundle are looked for in
// ORVO_BINARY_DIR, or in the current folder when it is not set. The expected status is 0 for a
// script run to its end, 1 for a failed script or load and 2 for an unknown option.
struct host_run {
    int rc;
    std::string out;
    std::string err;
};

std::string host_binary_dir() {
    const char* dir = std::getenv("ORVO_BINARY_DIR");
    return dir ? dir : ".";
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string host_slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs orvo-host with the test bundle on a script text and extra arguments.
host_run host_run_script(const std::string& script, const std::string& args = "") {
    // mkdtemp replaces the X's in place, so the template must be a writable array and not a string
    // literal.
    char dir_tmpl[] = "/tmp/orvo-host-testXXXXXX";
    std::string dir = mkdtemp(dir_tmpl);
    std::string script_path = dir + "/script.txt";
    // The temporary stream closes at the end of this statement, so the whole script is on disk
    // before the host starts.
    std::ofstream(script_path) << script;
    std::string bin = host_binary_dir();
    // The paths are quoted for the shell but args is not, so it can carry several words.
    std::string cmd = "'" + bin + "/orvo-host' -b '" + bin + "/orvo-host-testbundle.so' " + args + " '" + script_path +
                      "' >'" + dir + "/out' 2>'" + dir + "/err'";
    int status = std::system(cmd.c_str());
    // The outputs are read here, before the files are removed; -1 stands for a host shell that did
    // not exit normally.
    host_run r{WIFEXITED(status) ? WEXITSTATUS(status) : -1, host_slurp(dir + "/out"), host_slurp(dir + "/err")};
    // rmdir removes only an empty folder, so the three files have to go first.
    std::remove((dir + "/out").c_str());
    std::remove((dir + "/err").c_str());
    std::remove(script_path.c_str());
    rmdir(dir.c_str());
    return r;
}

}  // namespace

TEST(Host, RunsAScriptAndPrintsOutlets) {
    // The label "inlet" belongs to outlet 1, which reports the inlet of arrival before outlet 0
    // sends the message on. A send without atoms prints the gain instead, first 0.5 from the box
    // and then 2. after the gain message, which itself prints nothing.
    host_run r = host_run_script(
        "# an echo object with two inlets and two outlets\n"
        "new e host.echo @gain 0.5\n"
        "print e\n"
        "print e:1 inlet\n"
        "send e 3\n"
        "send e:1 foo 1 2.5\n"
        "send e 1 2 3\n"
        "\n"
        "send e\n"
        "send e gain 2\n"
        "send e\n"
        "send e complain a b\n");
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.out,
              "inlet: 0\n"
              "e: 3\n"
              "inlet: 1\n"
              "e: foo 1 2.5\n"
              "inlet: 0\n"
              "e: 1 2 3\n"
              "e: gain 0.5\n"
              "e: gain 2.\n");
    // The object's own error goes to standard error without stopping the script, so the status
    // above is still 0.
    EXPECT_EQ(r.err,
              "host.echo loaded\n"
              "host.echo: error: complaint with 2 arguments\n");
}

TEST(Host, CordsBetweenObjects) {
    // The message to a leaves through its outlet 0 and reaches b at inlet 1. Only b's outlet 1 is
    // printed, so "hello" itself does not appear.
    host_run r = host_run_script(
        "new a host.echo\n"
        "new b host.echo\n"
        "connect a b:1\n"
        "print b:1 b-inlet\n"
        "send a hello\n"
        "free a\n");
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.out, "b-inlet: 1\n");
}

TEST(Host, BadLinesStopTheScriptWithTheirNumber) {
    struct bad_case {
        const char* line;
        const char* message;
    };
    const bad_case cases[] = {
        {"frobnicate", "unknown action \"frobnicate\""},
        {"send nobody 1", "no object named \"nobody\""},
        {"send e:7 1", "\"e\" has no inlet 7"},
        {"send e:x 1", "send needs NAME or NAME:INLET"},
        {"print e:5", "\"e\" has no outlet 5"},
        {"new f no.such.class", "cannot make an object of class \"no.such.class\""},
        {"new f", "new needs a name and a class"},
        {"free nobody", "no object named \"nobody\""},
        {"connect e e:9", "cannot connect e to e:9"},
        // A file name is one word or a name in double quotes: the words
        // after it would otherwise be dropped without a word.
        {"buffer b my take.wav",
         "words after the file: quote a name with blanks in double quotes, or begin a comment with #"},
        {"buffer b take.wav extra # more",
         "words after the file: quote a name with blanks in double quotes, or begin a comment with #"},
        {"buffer b \"my take.wav\" extra",
         "words after the file: quote a name with blanks in double quotes, or begin a comment with #"},
        {"buffer b \"my take.wav", "a double quote is not closed"},
        {"search \"a folder\" b",
         "words after the folder: quote a name with blanks in double quotes, or begin a comment with #"},
        {"load x.so y.so",
         "words after the bundle: quote a name with blanks in double quotes, or begin a comment with #"},
    };
    for (const auto& k : cases) {
        host_run r = host_run_script(std::string("new e host.echo\nprint e\n") + k.line + "\nsend e 1\n");
        EXPECT_EQ(r.rc, 1) << k.line;
        EXPECT_NE(r.err.find(std::string(":3: ") + k.message + "\n"), std::string::npos) << k.line << "\n" << r.err;
        EXPECT_EQ(r.out, "") << k.line;  // nothing after the bad line ran
    }
}

// A word that begins with "#" starts a comment on every line, unless it is
// quoted or escaped as a message box would send it.
TEST(Host, CommentsEndAnyLine) {
    host_run r = host_run_script(
        "new e host.echo @gain 0.5 # half\n"
        "print e # all of it\n"
        "send e foo # bar\n"
        "send e \"#\" a#b \\#c\n"
        "send e    #\n"
        "#send e dropped\n");
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.out,
              "e: foo\n"
              "e: # a#b #c\n"
              "e: gain 0.5\n");
}

// A host loads a bundle once: a second load of the same file, under any
// path, does not call its main again (which would register its classes
// anew), and the script goes on.
TEST(Host, ABundleLoadsOnce) {
    std::string bin = host_binary_dir();
    char dir_tmpl[] = "/tmp/orvo-host-linkXXXXXX";
    std::string dir = mkdtemp(dir_tmpl);
    std::string link = dir + "/again.so";
    // The link's target is absolute: a relative one would be read from the
    // link's own folder.
    char* target = realpath((bin + "/orvo-host-testbundle.so").c_str(), nullptr);
    ASSERT_NE(target, nullptr);
    ASSERT_EQ(symlink(target, link.c_str()), 0);
    std::free(target);
    const std::string loads[] = {bin + "/orvo-host-testbundle.so", bin + "/./orvo-host-testbundle.so", link};
    for (const std::string& path : loads) {
        host_run r = host_run_script("load " + path + "\nload \"" + path + "\"\nnew e host.echo\nprint e\nsend e 1\n");
        EXPECT_EQ(r.rc, 0) << path << "\n" << r.err;
        EXPECT_EQ(r.err, "host.echo loaded\n") << path;
        EXPECT_EQ(r.out, "e: 1\n") << path;
    }
    std::remove(link.c_str());
    rmdir(dir.c_str());
}

TEST(Host, MissingScriptAndBundle) {
    std::string bin = host_binary_dir();
    int status = std::system(("'" + bin + "/orvo-host' /nonexistent/script.txt 2>/dev/null").c_str());
    EXPECT_EQ(WEXITSTATUS(status), 1);
    // The script text comes from -e, so no script file is involved and the bundle is what fails to
    // load.
    status = std::system(("'" + bin + "/orvo-host' -b /nonexistent.so -e 'new e host.echo' 2>/dev/null").c_str());
    EXPECT_EQ(WEXITSTATUS(status), 1);
    status = std::system(("'" + bin + "/orvo-host' --bogus 2>/dev/null").c_str());
    EXPECT_EQ(WEXITSTATUS(status), 2);
}

TEST(Host, BuffersImportAndWriteSoundFiles) {
    char dir_tmpl[] = "/tmp/orvo-host-soundXXXXXX";
    std::string dir = mkdtemp(dir_tmpl);
    std::string first = dir + "/first.wav", second = dir + "/second.aif", spaced = dir + "/my take.wav";
    host_run r = host_run_script(
        "buffer b\n"
        "send b sizeinsamps 100 2\n"
        "send b sr 22050\n"
        "send b writewave " +
        first +
        "\n"
        "send b writewave \"" +
        spaced +
        "\"\n"
        "buffer c \"" +
        spaced +
        "\" # a name with a blank, quoted\n"
        "send c writeaiff " +
        second +
        "\n"
        "buffer d " +
        dir +
        "/missing.wav\n"
        "print d\n");
    // A file that cannot be imported ends the script at its line: what
    // follows would work on an empty buffer.
    EXPECT_EQ(r.rc, 1) << r.err;
    EXPECT_NE(r.err.find("buffer~: error: importreplace: can't open " + dir + "/missing.wav\n"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find(":8: cannot import \"" + dir + "/missing.wav\" into the buffer~ \"d\"\n"), std::string::npos)
        << r.err;
    SF_INFO info{};
    SNDFILE* f = sf_open(second.c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    EXPECT_EQ(info.frames, 100);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.samplerate, 22050);
    sf_close(f);
    std::remove(first.c_str());
    std::remove(second.c_str());
    std::remove(spaced.c_str());
    rmdir(dir.c_str());
}

TEST(Host, AScriptThatCannotBeReadWholeDoesNotRun) {
    std::string bin = host_binary_dir();
    char dir_tmpl[] = "/tmp/orvo-host-dirXXXXXX";
    std::string dir = mkdtemp(dir_tmpl);
    // A folder opens, but reading it fails: nothing runs, and the exit says so.
    std::string cmd = "'" + bin + "/orvo-host' -b '" + bin + "/orvo-host-testbundle.so' -e 'new e host.echo' '" + dir +
                      "' >'" + dir + ".out' 2>'" + dir + ".err'";
    // The folder stands in for the script, so the outputs are written beside it and not inside.
    int status = std::system(cmd.c_str());
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    // The match is exact: a "host.echo loaded" line here would show that the -e text had run
    // before the script was read.
    EXPECT_EQ(host_slurp(dir + ".err"), "orvo-host: cannot read the script \"" + dir + "\": Is a directory\n");
    std::remove((dir + ".out").c_str());
    std::remove((dir + ".err").c_str());
    rmdir(dir.c_str());
}

TEST(Host, LinesEndingInCrlfAreLines) {
    // A carriage return left on a line would become part of the class name or of the last atom,
    // and the line holding only "\r" would not count as blank.
    host_run r = host_run_script("new e host.echo\r\nprint e\r\nsend e foo bar\r\n\r\nsend e 2\r\n");
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.out, "e: foo bar\ne: 2\n");
}
