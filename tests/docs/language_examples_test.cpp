// The examples of the language page and of the page for JavaScript programmers run as the
// pages show them. An example is a ```js block followed by a ```text block (blank lines
// between are allowed): the script and what it prints. The language page shows what
// KRO_exe prints after its banner and leaves out the closing "Total result: Ok"; any other
// closing line is shown. The page for JavaScript programmers shows what kro prints, its
// standard error after its standard output, with the script read from standard input.
// "\n" in a script writes CR LF, which the pages cannot show, so CR LF counts as LF.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Example {
    int line = 0;  // of the ```js fence
    std::string script;
    std::string output;
    bool hasOutput = false;
};

// Reads the page's examples; an unreadable page gives none.
std::vector<Example> ReadExamples(const char* szPage) {
    std::vector<Example> examples;
    std::ifstream page(szPage, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string s; std::getline(page, s);) {
        if (!s.empty() && s.back() == '\r') s.pop_back();
        lines.push_back(s);
    }
    // The block that starts at lines[i] (a fence line); i ends past its closing fence.
    auto block = [&lines](size_t& i) {
        std::string text;
        for (i++; i < lines.size() && lines[i].rfind("```", 0) != 0; i++) text += lines[i] + "\n";
        i++;
        return text;
    };
    for (size_t i = 0; i < lines.size();) {
        if (lines[i] != "```js") {
            i++;
            continue;
        }
        Example e;
        e.line = static_cast<int>(i) + 1;
        e.script = block(i);
        size_t j = i;
        while (j < lines.size() && lines[j].empty()) j++;
        if (j < lines.size() && lines[j] == "```text") {
            e.output = block(j);
            e.hasOutput = true;
            i = j;
        }
        examples.push_back(e);
    }
    return examples;
}

std::string ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// The file's text with CR LF made LF.
std::string ReadOutput(const std::string& path) {
    const std::string out = ReadFile(path);
    std::string lf;
    for (size_t i = 0; i < out.size(); i++)
        if (!(out[i] == '\r' && i + 1 < out.size() && out[i + 1] == '\n')) lf += out[i];
    return lf;
}

// Runs the shell command; true when it exits with status 0.
bool RunCommand(std::string command) {
#ifdef _WIN32
    command = "\"" + command + "\"";  // cmd.exe drops the outer pair of quotes
#endif
    return std::system(command.c_str()) == 0;
}

// Writes the example's script into the scratch folder; returns the path without ".kro".
std::string WriteScript(const Example& e, const char* szPrefix) {
    const std::string base = std::string(KRO_SCRATCH_DIR) + "/" + szPrefix + std::to_string(e.line);
    std::ofstream script(base + ".kro", std::ios::binary);
    script << e.script;
    return base;
}

// What KRO_exe prints for the script after its four banner lines.
std::string RunDemo(const Example& e) {
    const std::string base = WriteScript(e, "example_");
    if (!RunCommand("\"" + std::string(KRO_DEMO_EXE) + "\" \"" + base + ".kro\" > \"" + base + ".out\""))
        return "(KRO_exe failed)";
    std::string out = ReadOutput(base + ".out");
    for (int n = 0; n < 4; n++) {
        const size_t end = out.find('\n');
        if (end == std::string::npos) return "(banner missing)\n" + out;
        out.erase(0, end + 1);
    }
    return out;
}

// What kro prints for the script read from standard input, standard error last. Its exit
// status must say whether there was an error.
std::string RunTool(const Example& e) {
    const std::string base = WriteScript(e, "js_example_");
    const bool bOk = RunCommand("\"" + std::string(KRO_TOOL_EXE) + "\" - < \"" + base + ".kro\" > \"" + base +
                                ".out\" 2> \"" + base + ".err\"");
    const std::string err = ReadOutput(base + ".err");
    if (bOk != err.empty()) return "(exit status " + std::string(bOk ? "0" : "not 0") + " with standard error [" + err + "])";
    return ReadOutput(base + ".out") + err;
}

// Runs every example of a page with run and compares what it prints with the output the
// page shows, as expected makes it from the page's text.
template <typename Run, typename Expected>
void CheckEveryExample(const char* szPage, Run run, Expected expected) {
    const std::vector<Example> examples = ReadExamples(szPage);
    ASSERT_FALSE(examples.empty()) << "no ```js block in " << szPage;
    for (const Example& e : examples) {
        SCOPED_TRACE("the example at line " + std::to_string(e.line) + " of " + szPage);
        if (!e.hasOutput) {
            ADD_FAILURE() << "no ```text block after the script";
            continue;
        }
        EXPECT_EQ(run(e), expected(e.output)) << e.script;
    }
}

// One test for the whole page, read when it runs: a list of tests made when the suite was
// built would miss examples added to the page since.
TEST(LanguagePage, EveryExamplePrintsWhatThePageShows) {
    CheckEveryExample(KRO_LANGUAGE_PAGE, RunDemo, [](std::string output) {
        if (output.find("Total result: ") == std::string::npos) output += "Total result: Ok\n";
        return output;
    });
}

TEST(JavaScriptPage, EveryExamplePrintsWhatThePageShows) {
    CheckEveryExample(KRO_JS_PAGE, RunTool, [](const std::string& output) { return output; });
}

}  // namespace
