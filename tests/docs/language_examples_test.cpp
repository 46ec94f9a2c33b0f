// The examples of the language page run as the page shows them. An example is a ```js
// block followed by a ```text block (blank lines between are allowed): the script and
// what KRO_exe prints after its banner. The page leaves out the closing
// "Total result: Ok"; any other closing line is shown. "\n" in a script writes CR LF,
// which the page cannot show, so CR LF counts as LF.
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
std::vector<Example> ReadExamples() {
    std::vector<Example> examples;
    std::ifstream page(KRO_LANGUAGE_PAGE, std::ios::binary);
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

// What KRO_exe prints for the script after its four banner lines, CR LF made LF.
std::string RunDemo(const Example& e) {
    const std::string base = std::string(KRO_SCRATCH_DIR) + "/example_" + std::to_string(e.line);
    const std::string scriptPath = base + ".kro";
    const std::string outputPath = base + ".out";
    {
        std::ofstream script(scriptPath, std::ios::binary);
        script << e.script;
    }
    std::string command = "\"" + std::string(KRO_DEMO_EXE) + "\" \"" + scriptPath + "\" > \"" + outputPath + "\"";
#ifdef _WIN32
    command = "\"" + command + "\"";  // cmd.exe drops the outer pair of quotes
#endif
    if (std::system(command.c_str()) != 0) return "(KRO_exe failed)";
    std::string out = ReadFile(outputPath);
    for (int n = 0; n < 4; n++) {
        const size_t end = out.find('\n');
        if (end == std::string::npos) return "(banner missing)\n" + out;
        out.erase(0, end + 1);
    }
    std::string lf;
    for (size_t i = 0; i < out.size(); i++)
        if (!(out[i] == '\r' && i + 1 < out.size() && out[i + 1] == '\n')) lf += out[i];
    return lf;
}

// One test for the whole page, read when it runs: a list of tests made when the suite was
// built would miss examples added to the page since.
TEST(LanguagePage, EveryExamplePrintsWhatThePageShows) {
    const std::vector<Example> examples = ReadExamples();
    ASSERT_FALSE(examples.empty()) << "no ```js block in " << KRO_LANGUAGE_PAGE;
    for (const Example& e : examples) {
        SCOPED_TRACE("the example at line " + std::to_string(e.line) + " of " KRO_LANGUAGE_PAGE);
        if (!e.hasOutput) {
            ADD_FAILURE() << "no ```text block after the script";
            continue;
        }
        std::string expected = e.output;
        if (expected.find("Total result: ") == std::string::npos) expected += "Total result: Ok\n";
        EXPECT_EQ(RunDemo(e), expected) << e.script;
    }
}

}  // namespace
